/*
 * Carries out the user's commands on a series: testing a signal file, the mean profile or a picked
 * point, and processing the whole map. The commands that need images go through LoadSeries, which
 * fills a TimeSerieMap and records in one shared report how far it got. Each command works on its
 * own copy of the parameters, so the caller's set stays unchanged.
 */
#include "maps/RunCommands.h"

#include "imagelist/ImageList.h"
#include "params/Path.h"
#include "platform/Popups.h"
#include "platform/Settings.h"
#include "progress/ProgDlg.h"
#include "season/Detection.h"
#include "season/SignalFile.h"
#include "trace/TraceStream.h"

#include <string>

namespace {

// There is one report for the whole program, and LastRunReport hands out a reference to it: the
// next load changes what a caller still holds.
RunReport& Report() {
    static RunReport report;
    return report;
}

// Clears CurrentProgDlg however the loading ends.
class CurrentDialogScope {
public:
    explicit CurrentDialogScope(CProgDlg& dialog) { CurrentProgDlg = &dialog; }
    // The dialog is a local of LoadSeries, so the global pointer must not outlive it, on the early
    // return after a cancel either.
    ~CurrentDialogScope() { CurrentProgDlg = nullptr; }
    CurrentDialogScope(const CurrentDialogScope&) = delete;
    CurrentDialogScope& operator=(const CurrentDialogScope&) = delete;
};

std::string FormatWarningText(const TimeSerieMap& series, const ImageList& list) {
    std::string text = kFormatWarningText;
    int reference = series.ReferenceIndex();
    // ReferenceIndex also gives 0 when nothing loaded, which is why the second branch asks map 0
    // itself. An empty series gives -1 and adds no text. Index 2 is shown as image 3.
    if (reference > 0) {
        text += "\nThe first image could not be loaded: the grid and the value coding of image " +
                std::to_string(reference + 1) + " (" + list.GetFileName(reference) +
                ") are used.";
    } else if (reference == 0 && !series.GetMap(0).IsLoaded()) {
        text += "\nNo image could be loaded.";
    }
    return text;
}

}  // namespace

const RunReport& LastRunReport() { return Report(); }

std::unique_ptr<TimeSerieMap> LoadSeries(const ParamSet& set, SeriesCommand command) {
    RunReport& report = Report();
    // RunWholeMap fills these two fields before the load starts, so they are carried over the
    // reset that clears everything else.
    const std::string paramFile = report.paramFile;
    const bool paramFileRead = report.paramFileRead;
    report = RunReport();
    report.paramFile = paramFile;
    report.paramFileRead = paramFileRead;
    report.listFile = set.ListFileName;

    ImageList list(set.ListFileName.c_str());
    const int n = list.GetCount();
    report.listCount = n;
    auto series = std::make_unique<TimeSerieMap>();
    series->params = set;

    // This counts the entries of the list, loaded or not. A list of one image is enough for the
    // mean and for a point, but ends a whole-map run here; an empty list passes only for the mean.
    const int minimum = command == SeriesCommand::Mean ? 0 : command == SeriesCommand::Point ? 1 : 2;
    if (n < minimum) {
        report.stage = RunReport::Stage::ListTooShort;
        if (command == SeriesCommand::Point) trace_out << "Cancel detect\n";
        return nullptr;
    }

    // The whole-map run counts from 1 to n + 1, the tests from 0 to n.
    const int shift = command == SeriesCommand::WholeMap ? 1 : 0;
    CProgDlg dialog("Loading IDAmap", shift, n + shift, "Map");
    {
        CurrentDialogScope current(dialog);
        dialog.Create();
        dialog.SetPos(0);
        for (int i = 0; i < n; ++i) {
            dialog.SetPos(i + shift);
            // An image that fails to load still takes its place in the series, so index i means
            // the same image in the list and in the series.
            series->AddMap(list.GetOpenName(i));
            dialog.CheckCancelButton();
            // Only the whole-map run stops on a cancel; the tests go on loading to the end of the
            // list.
            if (command == SeriesCommand::WholeMap && dialog.cancelled()) {
                dialog.Close();
                report.stage = RunReport::Stage::LoadCancelled;
                report.loadedCount = series->LoadedCount();
                return nullptr;
            }
        }
        // A difference in format is recorded and shown as a warning, but the series is still
        // returned.
        report.formatConsistent = series->CheckFormat() != 0;
        if (!report.formatConsistent) {
            orvi::platform::MessageBox(nullptr, FormatWarningText(*series, list), kFormatWarningTitle,
                                       orvi::platform::Buttons::OkCancel);
        }
        dialog.Close();
    }
    report.loadedCount = series->LoadedCount();
    report.referenceIndex = series->ReferenceIndex();
    report.stage = RunReport::Stage::Loaded;
    return series;
}

int TestFromFile(ParamSet* params) {
    orvi::platform::FileRequest request;
    request.kind = orvi::platform::FileRequest::Kind::Open;
    request.filter = "SIGNAL(*.sig)|*.SIG|All Files (*.*)|*.*||";
    request.fileMustExist = true;
    orvi::platform::FileChoice choice = orvi::platform::FileDialog(nullptr, request);
    if (!choice.ok || choice.paths.empty()) return 0;
    // The dialog made the file's folder the current one: the bare name opens it.
    const std::string name = Path(choice.paths.front()).GetNameExt();
    ParamSet set = *params;
    matrix signal;
    std::string reason;
    if (!ReadSignalFile(name, signal, &reason)) {
        // The reason is also on "stderr.txt", but that is read only later.
        const auto first = reason.find_first_not_of(" \n");
        const auto last = reason.find_last_not_of(" \n");
        // Cuts blanks and line ends off both ends: in "\n bad line \n" first is 2 and last is 9,
        // which leaves 8 characters. A reason of blanks only becomes empty, as substr would throw
        // on npos.
        reason = first == std::string::npos ? "" : reason.substr(first, last - first + 1);
        orvi::platform::MessageBox(nullptr, "Cannot test the signal file " + name + ":\n" + reason,
                                   "Test from File", orvi::platform::Buttons::Ok);
        return 0;
    }
    ProcessSignal(signal, set, 1, name);
    return 0;
}

int TestOnMean(ParamSet* params) {
    ParamSet set = *params;
    std::unique_ptr<TimeSerieMap> series = LoadSeries(set, SeriesCommand::Mean);
    // The mean accepts an empty list, so a series without images can arrive here and must be
    // passed over.
    if (series && series->GetCount() > 0) {
        // MeanSignal returns 0, so the profile is shown once.
        while (series->MeanSignal(&set) == 1) {
        }
    }
    return 0;
}

int TestOnXY(ParamSet* params) {
    ParamSet set = *params;
    std::unique_ptr<TimeSerieMap> series = LoadSeries(set, SeriesCommand::Point);
    if (series) {
        // Each round lets the user pick a point and tests its signal; SignalAtPoint returns 0 when
        // no point was picked, which ends the loop.
        while (series->SignalAtPoint(&set) != 0) {
        }
    }
    return 0;
}

int ProcessAllPoints(ParamSet* params) {
    ResetLastWholeMapStatistics();
    ParamSet set = *params;
    std::unique_ptr<TimeSerieMap> series = LoadSeries(set, SeriesCommand::WholeMap);
    if (!series) return 0;
    RunReport& report = Report();
    // With fewer than two images every profile would be missing: nothing to run.
    if (series->LoadedCount() < 2) {
        // LoadSeries only made sure that the list has two entries: with five listed and one
        // readable, the run gets past it and stops here.
        report.stage = RunReport::Stage::TooFewImages;
        trace_err << "Process all points: " << series->LoadedCount() << " of " << series->GetCount()
                  << " images could be loaded; the whole map needs at least 2\n";
        return 0;
    }
    series->ProcessAll();
    // Copied whatever the outcome, so the report also tells of a run that was cancelled or failed.
    report.wholeMap = series->GetStatistics();
    return 0;
}

int RunWholeMap(const char* paramFile) {
    ParamSet set;
    std::string name;
    if (paramFile) {
        name = paramFile;
    } else {
        name = orvi::platform::CurrentSettings().ReadString("Settings", "Recent", "New");
    }
    // The report is cleared before the name and the result of Load go in, since LoadSeries keeps
    // just these two.
    Report() = RunReport();
    Report().paramFile = name;
    Report().paramFileRead = set.Load(name.c_str()) != 0;
    ProcessAllPoints(&set);
    // Stored however the run ended; the next call with a null paramFile starts from this name.
    orvi::platform::CurrentSettings().WriteString("Settings", "Recent", set.FileName);
    return 0;
}
