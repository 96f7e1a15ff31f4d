/*
 * Turns a SignalDisplay into a Figure, with either the preparation or the result content, and then
 * shows it or passes it on. InstallSignalDisplay registers ShowSignalFigure as the display hook,
 * so control arrives there. It builds the figure and hands it to the calling thread's renderer if
 * one is set, which ends the work. Otherwise the figure runs modally, and files are written only
 * after it closes with the save command.
 */
#include "plot/SignalDisplay.h"

#include "platform/Popups.h"
#include "plot/WinGraph.h"
#include "season/Preparation.h"
#include "season/QuantityText.h"
#include "season/SignalFile.h"

namespace {

// Held per thread, so a thread that renders into files leaves the displays of other threads as
// they were; while it is empty, figures are shown.
thread_local SignalFigureRenderer t_renderer;

constexpr int kSignalMenu = 3005;

// The save dialog of the two figures; true with the chosen path.
bool AskSignalFileName(std::string& path) {
    orvi::platform::FileRequest request;
    request.kind = orvi::platform::FileRequest::Kind::Save;
    request.filter = "Text(*.sig)|*.SIG|All Files (*.*)|*.*||";
    request.defaultExtension = "sig";
    request.initialName = "NewXY";
    const orvi::platform::FileChoice choice = orvi::platform::FileDialog(nullptr, request);
    // A confirmed dialog that returns no path counts as cancelled, so front() is not called on an
    // empty list.
    if (!choice.ok || choice.paths.empty()) return false;
    path = choice.paths.front();
    return true;
}

// The samples filled in place of missing dates, in their own mark.
void PlotFilledSamples(Figure& figure, const SignalDisplay& d) {
    if (d.filled_samples == nullptr) return;
    figure.AddLegend("(o) filled dates", kFilledColour);
    figure.PlotColumns(*d.filled_samples, 1, 2, kFilledColour, 'o');
}

}  // namespace

void BuildSignalFigure(Figure& figure, const SignalDisplay& d) {
    figure.SetContextMenu(kSignalMenu);
    figure.SetPlotTitle(d.title.c_str());
    if (d.figure == SignalDisplay::kPreparation) {
        const double rate = d.params.SampleRate;
        // The bounds are sample numbers and the axis is in days, so the rate converts them: at 10
        // days per sample, bound 9 is drawn at day 90.
        figure.AddMarkerLine(d.interval_first * rate, 0, kSearchIntervalColour, 0);
        figure.AddMarkerLine(d.interval_last * rate, 0, kSearchIntervalColour, 0);
        figure.AddLegend("search interval", kSearchIntervalColour);
        figure.AddLegend("smooth", kSmoothColour);
        figure.AddLegend("gaps", kGapsColour);
        figure.AddLegend("data after gaps elimination", kGapFreeColour);
        figure.PlotColumns(d.signal, kDayColumn, kSmoothColumn, kSmoothColour, '-');
        figure.PlotColumns(d.signal, kDayColumn, kGapFreeColumn, kGapFreeColour, '-');
        figure.PlotColumns(d.signal, kDayColumn, kRawColumn, kGapsColour, '-');
        PlotFilledSamples(figure, d);
        return;
    }
    figure.AddLegend("(+) Onset, Plateau1, Maximum, Plateau2", kDetectedPointsColour);
    figure.AddLegend("Gauss", kGaussColour);
    figure.AddLegend("Smooth", kSmoothColour);
    figure.AddLegend("data after gaps elimination", kGapFreeColour);
    figure.AddMarkerLine(d.onset_day, 0, kMarkerColour, 0);
    figure.AddMarkerLine(d.max_day, 0, kMarkerColour, 0);
    figure.AddMarkerLine(0, d.base_line, kMarkerColour, 0);
    // The opt-in times whose results are asked for (start and end of the
    // season), each a vertical line named in the legend; none otherwise.
    // (Added last row first: the legend reads the newest first, so in table
    // order.)
    if (d.result != nullptr) {
        for (int q = kSeasonQuantities - 1; q >= 0; --q) {
            const orvi::SeasonQuantity& row = orvi::kSeasonQuantityTable[q];
            // The table counts from 0 and the result from 1, so row q belongs to element q + 1.
            const double day = (*d.result)(q + 1);
            // The row's flag is a pointer to a member of the parameters, which tells whether this
            // quantity was asked for. A missing value is skipped because it would be drawn as a
            // line at a meaningless day.
            if (!row.optIn || !row.isTime || !(d.params.*row.flag) || day == MISSING_VALUE) continue;
            figure.AddLegend(row.label, kSeasonBoundsColour);
            figure.AddMarkerLine(day, 0, kSeasonBoundsColour, 0);
        }
    }
    if (d.detected_points != nullptr)
        figure.PlotColumns(*d.detected_points, 1, 2, kDetectedPointsColour, '+');
    figure.PlotColumns(d.signal, kDayColumn, kBellColumn, kGaussColour, '-');
    figure.PlotColumns(d.signal, kDayColumn, kSmoothColumn, kSmoothColour, '-');
    figure.PlotColumns(d.signal, kDayColumn, kGapFreeColumn, kGapFreeColour, '-');
    PlotFilledSamples(figure, d);
    if (d.result != nullptr) {
        std::vector<std::string> values;
        for (int q = 0; q < kSeasonQuantities; ++q)
            if (orvi::ShownQuantity(q, d.params)) values.push_back(QuantityValueLine(q, (*d.result)(q + 1)));
        figure.SetNotes(kSeasonValuesHeading, std::move(values));
    }
}

void ShowSignalFigure(const SignalDisplay& d) {
    Figure figure(nullptr, 1);
    BuildSignalFigure(figure, d);
    if (t_renderer) {
        t_renderer(figure, d);
        return;
    }
    // Closing with another command leaves no files behind, neither the signal file nor the dumps.
    if (ShowFigure(figure) != GraphCommand::SaveSignal) return;
    std::string path;
    if (AskSignalFileName(path)) SaveSignalFile(d.signal, path);
    if (d.figure == SignalDisplay::kResult && d.detected_points != nullptr)
        WriteSignalDumps(d.signal, *d.detected_points);
}

void SetSignalFigureRenderer(SignalFigureRenderer render) { t_renderer = std::move(render); }

void InstallSignalDisplay() { SetSignalDisplayHook(ShowSignalFigure); }
