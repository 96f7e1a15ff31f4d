/*
 * Checks the figures and map windows, from the lists a figure is built of to the pixels drawn,
 * without a person at the window. The display functions are global hooks which the tests or their
 * fixtures install and TearDown removes. A test queues GraphSessions in advance; the windows take
 * them in the order they open, each applying its clicks and commands and calling inspect while the
 * window's figure still exists. What inspect sees is copied to locals and compared after
 * ProcessSignal, PickPoint or ShowResults has returned. A session left in the queue means that a
 * window did not open, which several tests check with PendingGraphSessions.
 */
#include "plot/Figure.h"
#include "plot/MapDisplay.h"
#include "plot/SignalDisplay.h"
#include "plot/WinGraph.h"
#include "PlotFixtures.h"
#include "entry/RunCommands.h"
#include "platform/headless/ScriptedPopups.h"
#include "plot/MapPicture.h"
#include "entry/ShowResults.h"
#include "season/QuantityText.h"
#include "season/SignalFile.h"
#include "GdalFixtures.h"
#include "RecordingContext.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using orvi::testing::InTempFolder;
using orvi::testing::ReadFile;

// A last line without its newline still counts, and a closing newline adds no empty line: "a\nb"
// and "a\nb\n" both give two.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Signal figures go through one global hook and one global queue of sessions. TearDown empties
// both, so that a failed test does not hand its leftover sessions to the next.
class SignalDisplayTest : public InTempFolder {
protected:
    void SetUp() override {
        InTempFolder::SetUp();
        InstallSignalDisplay();
    }
    void TearDown() override {
        SetSignalDisplayHook(nullptr);
        ClearGraphSessions();
        InTempFolder::TearDown();
    }
    static GraphSession Ends(int code) {
        GraphSession s;
        s.commands = {code};
        return s;
    }
};

// Builds the preparation figure directly, without a window or a session, and checks its lists.
// These grow at the front, so back() is what was added first: the legend of the search interval
// and the marker at 30.
TEST_F(SignalDisplayTest, PreparationFigureContentAndOrder) {
    matrix signal = plot_test::SeasonProfile();
    ParamSet params;
    params.SampleRate = 10;
    const std::string title = "Signal Moyen";
    SignalDisplay d{SignalDisplay::kPreparation, signal, title, params, 3, 30, nullptr, nullptr,
                    nullptr, 0, 0, 0};
    Figure fig(nullptr, 1);
    BuildSignalFigure(fig, d);
    const Axes& a = fig.current_axes();
    EXPECT_EQ(a.title, "Signal Moyen");
    // Lists are newest first.
    std::vector<std::string> legends;
    for (const auto& l : a.legends) legends.push_back(l.text);
    EXPECT_EQ(legends, (std::vector<std::string>{"data after gaps elimination", "gaps", "smooth",
                                                 "search interval"}));
    EXPECT_EQ(a.legends.back().colour, RGBColour(255, 128, 0));
    EXPECT_EQ(a.legends.front().colour, RGBColour(0, 255, 0));
    ASSERT_EQ(a.marker_lines.size(), 2u);
    // The search interval, given as 3 and 30, stands at 3 * 10 and 30 * 10 on the axis, with the
    // SampleRate of 10.
    EXPECT_EQ(a.marker_lines.back().x, 30);
    EXPECT_EQ(a.marker_lines.front().x, 300);
    EXPECT_EQ(a.marker_lines.front().colour, RGBColour(255, 128, 0));
    ASSERT_EQ(a.curves.size(), 3u);
    auto it = a.curves.begin();
    EXPECT_EQ(it->colour, RGBColour(255, 255, 255));  // column 2, added last
    // cmin is the column of the signal matrix a curve takes its values from. Read from the back,
    // column 11 was added first, then 9, then 2; x comes from column 1 for each.
    EXPECT_EQ(it->y.cmin, 2);
    ++it;
    EXPECT_EQ(it->colour, RGBColour(0, 255, 0));
    EXPECT_EQ(it->y.cmin, 9);
    ++it;
    EXPECT_EQ(it->colour, RGBColour(255, 0, 0));
    EXPECT_EQ(it->y.cmin, 11);
    for (const auto& c : a.curves) {
        EXPECT_EQ(c.mark, '-');
        EXPECT_EQ(c.x.cmin, 1);
    }
    // Limits from the raw data (the last curve), missing sample skipped.
    EXPECT_LE(a.ymin, 0.18);
    EXPECT_GT(a.ymin, 0);
}

TEST_F(SignalDisplayTest, ShownFiguresOfAProfileWithASeason) {
    std::vector<Axes*> seen;
    std::vector<std::vector<std::string>> legends;
    std::vector<std::vector<Colour>> curves;
    std::vector<std::vector<double>> markers;
    std::vector<std::vector<std::string>> notes;
    std::vector<std::string> headings;
    // The first session goes to the preparation figure and the second to the result figure, so
    // index 0 and 1 of the vectors stand for these two. The sessions are played after the loop,
    // and inspect therefore captures variables declared outside it.
    for (int k = 0; k < 2; ++k) {
        GraphSession s;
        s.inspect = [&](CWinGraph& w) {
            const Axes& a = w.figure->current_axes();
            notes.push_back(a.notes);
            headings.push_back(a.notes_heading);
            std::vector<std::string> l;
            for (const auto& e : a.legends) l.push_back(e.text);
            legends.push_back(l);
            std::vector<Colour> c;
            for (const auto& e : a.curves) c.push_back(e.colour);
            curves.push_back(c);
            std::vector<double> m;
            // A marker line is vertical at x or horizontal at y, the other being 0, so this takes
            // whichever is set.
            for (const auto& e : a.marker_lines) m.push_back(e.x != 0 ? e.x : e.y);
            markers.push_back(m);
            EXPECT_EQ(w.menu_id, 3005);
        };
        ScriptGraphSession(s);
    }
    matrix signal = plot_test::SeasonProfile();
    matrix result = ProcessSignal(signal, ParamSet(), 1, "profile");
    ASSERT_NE(result(1), MISSING_VALUE);
    ASSERT_EQ(legends.size(), 2u);
    EXPECT_EQ(legends[1], (std::vector<std::string>{"data after gaps elimination", "Smooth",
                                                    "Gauss",
                                                    "(+) Onset, Plateau1, Maximum, Plateau2"}));
    EXPECT_EQ(curves[1], (std::vector<Colour>{RGBColour(0, 255, 0), RGBColour(255, 0, 0),
                                              RGBColour(255, 255, 0), RGBColour(255, 128, 0)}));
    ASSERT_EQ(markers[1].size(), 3u);
    EXPECT_DOUBLE_EQ(markers[1][0], result(1));  // base line, the newest marker
    // The result figure lists the eight values with their units; the
    // preparation figure lists none.
    EXPECT_TRUE(notes[0].empty());
    ASSERT_EQ(notes[1].size(), 8u);
    // Quantities count from 0 and the entries of result from 1: note 2 is the onset time,
    // result(3).
    for (int q = 0; q < 8; ++q)
        EXPECT_EQ(notes[1][static_cast<size_t>(q)], QuantityValueLine(q, result(q + 1)));
    // rfind at position 0 asks whether the line starts with this text; what follows the unit is
    // left open.
    EXPECT_EQ(notes[1][2].rfind("OnsetTime = " + QuantityNumberText(result(3)) + " days", 0), 0u);
    EXPECT_EQ(notes[1][1].rfind("OnsetLevel = " + QuantityNumberText(result(2)) + " index", 0), 0u);
    EXPECT_EQ(headings[1], kSeasonValuesHeading);
    EXPECT_EQ(PendingGraphSessions(), 0);
    // Closing both figures without "&Save Signal" writes nothing.
    EXPECT_FALSE(std::filesystem::exists("signal.txt"));
    EXPECT_FALSE(std::filesystem::exists("detect.txt"));
}

// The start and the end of the season, when their results are asked for,
// are vertical lines of their own colour at their days, named in the legend,
// and their values join the list; another opt-in quantity adds its value
// only. Nothing of it without the flags (the test above).
TEST_F(SignalDisplayTest, ResultFigureMarksTheStartAndEndOfSeasonAskedFor) {
    const struct {
        bool start, end, amplitude;
    } cases[] = {{true, true, false}, {true, false, false}, {false, true, true}, {false, false, true}};
    for (const auto& c : cases) {
        ParamSet params;
        params.ProcStartOfSeason = c.start;
        params.ProcEndOfSeason = c.end;
        params.ProcAmplitude = c.amplitude;
        std::vector<std::string> legends, notes;
        std::vector<std::pair<double, Colour>> verticals;
        // No session is queued here: the renderer receives the figures as they are made, and the
        // preparation figure is skipped.
        SetSignalFigureRenderer([&](Figure& figure, const SignalDisplay& d) {
            if (d.figure != SignalDisplay::kResult) return;
            const Axes& a = figure.current_axes();
            for (const auto& l : a.legends) legends.push_back(l.text);
            for (const auto& m : a.marker_lines)
                if (m.x != 0) verticals.emplace_back(m.x, m.colour);
            notes = a.notes;
        });
        matrix signal = plot_test::SeasonProfile();
        const matrix result = ProcessSignal(signal, params, 1, "profile");
        // The renderer holds references to variables of this pass and must be gone before they
        // are.
        SetSignalFigureRenderer(nullptr);
        // Both days are in the result whatever the flags, which the case that asks for neither
        // relies on; the flags decide what the figure shows.
        const double start = result(orvi::SeasonResultEntry("StartOfSeason"));
        const double end = result(orvi::SeasonResultEntry("EndOfSeason"));
        ASSERT_NE(start, MISSING_VALUE);
        ASSERT_NE(end, MISSING_VALUE);
        // Lists are newest first: the asked ones in table order (the legend
        // reads "Start of season", "End of season", then the others), then
        // the maximum and the onset.
        std::vector<std::pair<double, Colour>> expected;
        std::vector<std::string> names;
        if (c.start) expected.emplace_back(start, kSeasonBoundsColour), names.push_back("Start of season");
        if (c.end) expected.emplace_back(end, kSeasonBoundsColour), names.push_back("End of season");
        // The maximum and the onset are drawn in each case, so asking for both bounds gives four
        // vertical lines and asking for none gives two.
        ASSERT_EQ(verticals.size(), 2 + expected.size());
        for (size_t k = 0; k < expected.size(); ++k) {
            EXPECT_DOUBLE_EQ(verticals[k].first, expected[k].first);
            EXPECT_EQ(verticals[k].second, expected[k].second);
            EXPECT_EQ(legends[k], names[k]);
        }
        EXPECT_EQ(verticals[expected.size()].second, kMarkerColour);
        EXPECT_EQ(legends[names.size()], "data after gaps elimination");
        // Eight values are listed without asking. With the end and the amplitude asked for, asked
        // is 2 and the list has ten lines, the amplitude last.
        const size_t asked = (c.start ? 1 : 0) + (c.end ? 1 : 0) + (c.amplitude ? 1 : 0);
        ASSERT_EQ(notes.size(), 8 + asked);
        if (c.start) {
            // SeasonResultEntry counts from 1, as result does, and QuantityValueLine from 0.
            EXPECT_EQ(notes[8], QuantityValueLine(orvi::SeasonResultEntry("StartOfSeason") - 1, start));
        }
        if (c.amplitude) {
            EXPECT_EQ(notes.back(), QuantityValueLine(orvi::SeasonResultEntry("Amplitude") - 1,
                                                      result(orvi::SeasonResultEntry("Amplitude"))));
        }
    }
}

// Two adjacent missing dates are filled before the profile is smoothed: both
// figures show the filled samples as circles of their own colour, at their
// days and interpolated values.
TEST_F(SignalDisplayTest, FiguresMarkTheFilledDates) {
    struct Seen {
        std::vector<std::string> legends;
        std::vector<std::pair<double, double>> circles;
        Colour colour = 0;
    };
    std::vector<Seen> seen;
    for (int k = 0; k < 2; ++k) {
        GraphSession s;
        s.inspect = [&](CWinGraph& w) {
            const Axes& a = w.figure->current_axes();
            Seen one;
            for (const auto& e : a.legends) one.legends.push_back(e.text);
            for (const auto& c : a.curves) {
                if (c.mark != 'o') continue;
                one.colour = c.colour;
                for (int i = 1; i <= c.x.rows(); ++i) one.circles.emplace_back(c.x(i, 1), c.y(i, 1));
            }
            seen.push_back(one);
        };
        ScriptGraphSession(s);
    }
    matrix signal = plot_test::SeasonProfile();
    signal(20, 2) = signal(21, 2) = MISSING_VALUE;
    // The neighbours of the gap are read before ProcessSignal gets the signal to work on.
    const double before = signal(19, 2), after = signal(22, 2);
    ProcessSignal(signal, ParamSet(), 1, "profile");
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& figure : seen) {
        EXPECT_EQ(figure.legends.front(), "(o) filled dates");
        EXPECT_EQ(figure.colour, kFilledColour);
        // The profile's isolated missing date (day 55) is filled with the others.
        ASSERT_EQ(figure.circles.size(), 3u);
        EXPECT_EQ(figure.circles[0].first, 55);
        EXPECT_EQ(figure.circles[1].first, signal(20, 1));
        // Filling is linear between rows 19 and 22, so the two gaps lie a third and two thirds of
        // the way: between 0.3 and 0.6 they would become 0.4 and 0.5.
        EXPECT_NEAR(figure.circles[1].second, before + (after - before) / 3, 1e-12);
        EXPECT_EQ(figure.circles[2].first, signal(21, 1));
        EXPECT_NEAR(figure.circles[2].second, before + 2 * (after - before) / 3, 1e-12);
    }
    EXPECT_EQ(PendingGraphSessions(), 0);
}

TEST_F(SignalDisplayTest, SaveFromThePreparationFigureWritesTheSignalFile) {
    orvi::platform::headless::ScriptedPopups popups;
    popups.ChooseFiles({"saved"});  // the dialog adds ".sig"
    // The preparation figure ends with the save command, the result figure with a plain close. One
    // dialog is thus expected, and no dump files, which belong to the save of the result figure.
    ScriptGraphSession(Ends(GraphCommand::SaveSignal));
    ScriptGraphSession(Ends(IDCANCEL));
    matrix signal = plot_test::SeasonProfile();
    const matrix before = signal;
    ProcessSignal(signal, ParamSet(), 1, "profile");
    ASSERT_EQ(popups.Calls().size(), 1u);
    const auto& request = popups.Calls()[0].request;
    EXPECT_EQ(request.kind, orvi::platform::FileRequest::Kind::Save);
    EXPECT_EQ(request.initialName, "NewXY");
    EXPECT_EQ(request.defaultExtension, "sig");
    EXPECT_EQ(request.filter, "Text(*.sig)|*.SIG|All Files (*.*)|*.*||");
    const auto lines = Lines(ReadFile("saved.sig"));
    ASSERT_EQ(lines.size(), 36u);
    EXPECT_EQ(lines[0].size(), 15u * 15);  // 15 values of "%14.6E "
    // It reads back to the same days and values.
    matrix back;
    ASSERT_TRUE(ReadSignalFile("saved.sig", back));
    for (int i = 1; i <= 36; ++i) {
        // Six decimals in exponent form are seven significant digits, so rounding costs at most 5
        // parts in ten million, within the 1e-6 allowed. The added 1e-12 keeps the tolerance above
        // zero for a day of 0.
        EXPECT_NEAR(back(i, 1), before(i, 1), 1e-6 * std::fabs(before(i, 1)) + 1e-12);
        EXPECT_NEAR(back(i, 2), before(i, 2), 1e-6 * std::fabs(before(i, 2)));
    }
    EXPECT_FALSE(std::filesystem::exists("signal.txt"));
    EXPECT_FALSE(std::filesystem::exists("detect.txt"));
}

TEST_F(SignalDisplayTest, SaveFromTheResultFigureWritesDumpsEvenWhenCancelled) {
    orvi::platform::headless::ScriptedPopups popups;
    popups.CancelFileDialog();
    // OK on the preparation figure saves nothing; the save comes from the result figure.
    // Cancelling its dialog drops the signal file, but signal.txt and detect.txt are written all
    // the same.
    ScriptGraphSession(Ends(IDOK));
    ScriptGraphSession(Ends(GraphCommand::SaveSignal));
    matrix signal = plot_test::SeasonProfile();
    ProcessSignal(signal, ParamSet(), 1, "profile");
    EXPECT_EQ(popups.Calls().size(), 1u);
    const auto detect = Lines(ReadFile("detect.txt"));
    ASSERT_EQ(detect.size(), 4u);
    // Each line holds two numbers of 15 characters, written with a decimal comma, hence no point
    // anywhere.
    for (const auto& line : detect) {
        EXPECT_EQ(line.size(), 2u * 15);
        EXPECT_EQ(line.find('.'), std::string::npos);
        EXPECT_NE(line.find(','), std::string::npos);
    }
    EXPECT_EQ(Lines(ReadFile("signal.txt")).size(), 36u);
    // Nothing else was saved.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.path().extension() == ".sig") ++files;
    EXPECT_EQ(files, 0);
}

// ---------------------------------------------------------------------------
// The result figure as drawn: the values right of the plot area, inside the
// cell, the plot narrowed to leave them room.
TEST_F(SignalDisplayTest, ResultFigureDrawsTheValuesBesideThePlot) {
    matrix signal = plot_test::SeasonProfile();
    // Draws the result figure into a context that records the texts, in a cell of 900 x 500. The
    // checks run inside the renderer, where the figure is at hand.
    SetSignalFigureRenderer([&](Figure& figure, const SignalDisplay& d) {
        if (d.figure != SignalDisplay::kResult) return;
        RecordingContext rc;
        figure.Resize(900, 500, 0, 0);
        figure.Draw(rc, 900, 500);
        const Axes& a = figure.current_axes();
        ASSERT_EQ(a.notes.size(), 8u);
        EXPECT_GT(a.notes_width, 0);
        // The plot gives up exactly the width of the list: its right edge is the cell's 900 less
        // the margin and notes_width.
        EXPECT_EQ(a.PlotRight(), 900 - a.right_margin - a.notes_width);
        for (const std::string& line : a.notes) {
            const auto drawn = rc.TextsNamed(line);
            ASSERT_EQ(drawn.size(), 1u) << line;
            EXPECT_GT(drawn[0].x, a.PlotRight()) << line;
            // A character is reckoned as 6 pixels wide, so a line of 30 characters may start at
            // 720 at the latest.
            EXPECT_LE(drawn[0].x + 6 * static_cast<int>(line.size()), 900) << line;
        }
        EXPECT_EQ(rc.TextsNamed(kSeasonValuesHeading).size(), 1u);
    });
    matrix result = ProcessSignal(signal, ParamSet(), 1, "profile");
    SetSignalFigureRenderer(nullptr);
    ASSERT_NE(result(3), MISSING_VALUE);
}

// ---------------------------------------------------------------------------
// The display's colours: values on the green ramp of their byte, every byte
// without a value in the one missing colour.
TEST(MapColours, ValuesOnTheRampAndMissingBytesInOneColour) {
    IDAmap map;
    // Lower and Upper are themselves valid, and row b + 1 of the colour map belongs to byte b.
    // With 1 to 254 just the bytes 0 and 255 are missing; with 50 to 60 the ramp fills rows 51 to
    // 61.
    map.Lower = 1, map.Upper = 254;
    const matrix colours = MapDisplayColourMap(map);
    ASSERT_EQ(colours.rows(), 256);
    ASSERT_EQ(colours.cols(), 1);
    const struct {
        int byte;
        Colour colour;
    } table[] = {{0, kMissingPixelColour},  {1, RGBColour(40, 1, 10)},
                 {128, RGBColour(40, 128, 10)}, {254, RGBColour(40, 254, 10)},
                 {255, kMissingPixelColour}};
    for (const auto& c : table) EXPECT_EQ(colours(c.byte + 1, 1), c.colour) << c.byte;
    map.Lower = 50, map.Upper = 60;
    const matrix narrow = MapDisplayColourMap(map);
    EXPECT_EQ(narrow(50, 1), kMissingPixelColour);  // byte 49
    EXPECT_EQ(narrow(51, 1), RGBColour(40, 50, 10));
    EXPECT_EQ(narrow(61, 1), RGBColour(40, 60, 10));
    EXPECT_EQ(narrow(62, 1), kMissingPixelColour);
}

// The display hook of IDAmap is static, so a test that installs it must not leave it to the next.
// There is no common set-up: each test calls InstallMapDisplay itself.
class MapDisplayTest : public InTempFolder {
protected:
    void TearDown() override {
        ClearGraphSessions();
        IDAmap::SetDisplay(nullptr, nullptr);
        InTempFolder::TearDown();
    }
};

TEST_F(MapDisplayTest, PickPointShowsGeographyAndAnswersTheClickedPixel) {
    IDAmap map;
    std::vector<unsigned char> bytes(10 * 20, 7);
    plot_test::MakeMap(map, 10, 20, bytes);
    ASSERT_EQ(map.GetWidth(), 20);
    map.xref = 10, map.dx = 0.5, map.xcenter = 3;
    map.yref = 45, map.dy = 0.25, map.ycenter = 1;
    InstallMapDisplay();
    // 20 x 10 in 636 x 335 less the colour bar: f = 20 / 506; columns are
    // 25.3 pixels wide.
    const double f = 20.0 / (kGraphClientWidth - kColourBarPanelWidth);
    // f is map columns per window pixel. The centre of column 3 is 2.5 columns from the left, 2.5
    // * 25.3, cut to 63; that of column 5 is at 113.
    const int x3 = static_cast<int>(2.5 / f), x5 = static_cast<int>(4.5 / f);
    std::string caption3, caption5, hint;
    int menu = 0, zoom = 0;
    bool marked = false;
    double mark_x = 0, mark_y = 0;
    GraphSession s;
    // Two picks, column 5 and then column 3: the last one wins, in the answer as in the mark and
    // the hint.
    s.clicks = {{x5, 5}, {x3, 5}};
    s.inspect = [&](CWinGraph& w) {
        caption3 = w.caption;
        caption5 = w.StatusCaption(x5, 5);
        menu = w.menu_id;
        zoom = w.maxzoom;
        hint = w.status_hint;
        const Axes& a = w.figure->current_axes();
        marked = a.pixel_mark;
        mark_x = a.mark_column, mark_y = a.mark_line;
    };
    ScriptGraphSession(s);
    double x = 0, y = 0;
    EXPECT_EQ(map.PickPoint(&x, &y), 1);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 1);
    EXPECT_NE(caption3.find("x=3, y=1, Long= 10.00, lat= 45.00, z=7.000000"), std::string::npos)
        << caption3;
    EXPECT_NE(caption5.find("Long= 11.00"), std::string::npos) << caption5;
    EXPECT_EQ(menu, 3006);
    EXPECT_EQ(zoom, 5000);
    // The last pixel picked is marked and named in the status line.
    EXPECT_TRUE(marked);
    EXPECT_EQ(mark_x, 3);
    EXPECT_EQ(mark_y, 1);
    EXPECT_EQ(hint, PickedHint(3, 1));
    // Closed without a pick: the status line still says how to pick.
    GraphSession closed;
    // This overwrites hint and marked, so the checks after it speak of the window without a pick,
    // for which PickPoint answers 0.
    closed.inspect = [&](CWinGraph& w) {
        hint = w.status_hint;
        marked = w.figure->current_axes().pixel_mark;
    };
    ScriptGraphSession(closed);
    EXPECT_EQ(map.PickPoint(&x, &y), 0);
    EXPECT_EQ(hint, kPickHint);
    EXPECT_NE(hint.find("Left-click"), std::string::npos);
    EXPECT_NE(hint.find("Process point"), std::string::npos);
    EXPECT_FALSE(marked);
    EXPECT_NE(TraceOut().find("hauteur: 10 largeur: 20\n"), std::string::npos);
}

TEST_F(MapDisplayTest, PlotShowsTheMapUntilClosed) {
    IDAmap map;
    plot_test::MakeMap(map, 4, 4, std::vector<unsigned char>(16, 0));
    InstallMapDisplay();
    int menu = 0;
    GraphSession s;
    s.inspect = [&](CWinGraph& w) { menu = w.menu_id; };
    ScriptGraphSession(s);
    // The session has neither clicks nor commands, so the window just closes and plot answers
    // IDCANCEL. It has another menu than the window of PickPoint, 131 instead of 3006.
    EXPECT_EQ(map.plot(), IDCANCEL);
    EXPECT_EQ(menu, 131);
}

// What the window draws: the figure at the window's size.
RecordingContext DrawnWindow(CWinGraph& w) {
    RecordingContext rc;
    w.figure->Draw(rc, w.winx, w.winy);
    return rc;
}

// The drawing position of the centre of pixel (column, line) of a map of
// columns x rows in a window of the default size, beside the colour bar.
DrawPoint PixelCentre(int columns, int rows, int column, int line) {
    // The larger ratio wins, so that the map fits in both directions. For 6 x 4 pixels in 506 x
    // 335 the height decides, 4 / 335, and pixel (4, 2) has its centre at 3.5 * 83.75 = 293 and
    // 1.5 * 83.75 = 126, rounded.
    const double f = std::max(static_cast<double>(columns) / (kGraphClientWidth - kColourBarPanelWidth),
                              static_cast<double>(rows) / kGraphClientHeight);
    return {static_cast<int>(std::lround((column - 0.5) / f)), static_cast<int>(std::lround((line - 0.5) / f))};
}

// A result map of 8 x 4 pixels: OnsetTime stored as byte + 40 (bytes 10 ..
// 200), pixels (1, 1) and (2, 1) without a value (bytes 0 and 255).
void MakeOnsetTimeResult(IDAmap& map) {
    std::vector<unsigned char> bytes(32, 100);
    bytes[0] = 0;
    bytes[1] = 255;
    bytes[2] = 10;
    bytes[3] = 200;
    plot_test::MakeMap(map, 4, 8, bytes, "r_OnsetTime.img");
    map.SetScale(1.0, 40.0);
    map.SetTitle("Orvi Result r_:OnsetTime");
}

TEST_F(MapDisplayTest, MapHasAColourBarOfItsRangeAndUnit) {
    IDAmap map;
    MakeOnsetTimeResult(map);
    InstallMapDisplay();
    RecordingContext rc;
    int image_width = 0;
    GraphSession s;
    s.inspect = [&](CWinGraph& w) {
        rc = DrawnWindow(w);
        const Axes& a = w.figure->current_axes();
        // ImageFactor is in map pixels per window pixel, so 8 columns divided by it give the drawn
        // width; what lies right of that belongs to the colour bar.
        image_width = static_cast<int>(8 / a.ImageFactor(a.images.front()));
    };
    ScriptGraphSession(s);
    map.plot();
    ASSERT_GT(image_width, 0);
    EXPECT_LE(image_width, kGraphClientWidth - kColourBarPanelWidth);
    // The quantity and its unit over the bar, the decoded ends of the range
    // (bytes 10 and 200 are days 50 and 240), and the missing swatch.
    for (const char* text : {"OnsetTime", "(days)", "50", "240", "missing"}) {
        const auto drawn = rc.TextsNamed(text);
        ASSERT_EQ(drawn.size(), 1u) << text;
        EXPECT_GT(drawn[0].x, image_width) << text;
    }
    // The bar's colours: the brightest value at its top, the darkest at its
    // bottom.
    int top = 100000, bottom = -1;
    Colour top_colour = 0, bottom_colour = 0;
    // The start values lie outside the window, so the first pixel of the bar replaces both. y
    // grows downwards, so the smallest y is the top.
    for (const auto& [at, colour] : rc.pixels) {
        if (at.first <= image_width) continue;
        if (at.second < top) top = at.second, top_colour = colour;
        if (at.second > bottom) bottom = at.second, bottom_colour = colour;
    }
    EXPECT_EQ(top_colour, MapGreen(200));
    EXPECT_EQ(bottom_colour, MapGreen(10));

    // An input image: values of the vegetation index.
    IDAmap input;
    // This map has neither the title nor the file name of a result, so the bar shows the general
    // name "value" and the index as its unit.
    plot_test::MakeMap(input, 2, 2, {10, 20, 30, 40}, "d01.img");
    GraphSession plain;
    plain.inspect = [&](CWinGraph& w) { rc = DrawnWindow(w); };
    ScriptGraphSession(plain);
    double x = 0, y = 0;
    input.PickPoint(&x, &y);
    EXPECT_EQ(rc.TextsNamed("value").size(), 1u);
    EXPECT_EQ(rc.TextsNamed("(index)").size(), 1u);
}

// Pixels without a value show in one colour, whatever the format they come
// from: an IDA image codes them below Lower or above Upper (bytes 0 and 255
// here), a GeoTIFF as its nodata value.
TEST_F(MapDisplayTest, MissingPixelsHaveOneColourForIdaAndGeoTiff) {
    IDAmap ida;
    plot_test::MakeMap(ida, 2, 3, {0, 255, 90, 120, 150, 180}, "ida.img");
    orvi::testing::GdalFixture tiff;
    tiff.type = "Float32";
    tiff.width = 3, tiff.height = 2;
    tiff.raw = {0.2, -1, 0.35, 0.5, 0.65, -1};
    tiff.hasNodata = true, tiff.nodata = -1;
    orvi::testing::WriteGdalFixture("series.tif", tiff);
    IDAmap geotiff;
    std::string error;
    ASSERT_TRUE(LoadResultImage("series.tif", geotiff, &error)) << error;
    InstallMapDisplay();

    struct Case {
        IDAmap* map;
        std::vector<std::pair<int, int>> missing;  // (column, line)
        std::vector<std::pair<int, int>> valued;
    } cases[] = {{&ida, {{1, 1}, {2, 1}}, {{3, 1}, {1, 2}}},
                 {&geotiff, {{2, 1}, {3, 2}}, {{1, 1}, {3, 1}}}};
    for (const Case& c : cases) {
        RecordingContext rc;
        GraphSession s;
        s.inspect = [&](CWinGraph& w) { rc = DrawnWindow(w); };
        ScriptGraphSession(s);
        double x = 0, y = 0;
        c.map->PickPoint(&x, &y);
        for (const auto& [column, line] : c.missing) {
            const DrawPoint at = PixelCentre(3, 2, column, line);
            // at() throws where nothing was drawn, so a position off the image fails the test as
            // well.
            EXPECT_EQ(rc.pixels.at({at.x, at.y}), kMissingPixelColour) << column << "," << line;
        }
        for (const auto& [column, line] : c.valued) {
            const DrawPoint at = PixelCentre(3, 2, column, line);
            const Colour colour = rc.pixels.at({at.x, at.y});
            EXPECT_NE(colour, kMissingPixelColour) << column << "," << line;
            // The ramp's red is 40 for any value and its green is the byte, so this holds without
            // knowing which byte a GeoTIFF value was turned into.
            EXPECT_EQ(RedOf(colour), 40) << column << "," << line;  // the green ramp
        }
        EXPECT_EQ(rc.TextsNamed("missing").size(), 1u);
    }
}

// ---------------------------------------------------------------------------
// A series of 36 dates, 6 x 4 pixels, whose season comes later from one
// column to the next, its parameter file and its list.
class ShowResultsTest : public InTempFolder {
protected:
    void SetUp() override {
        InTempFolder::SetUp();
        InstallSignalDisplay();
        InstallMapDisplay();
        popups_ = std::make_unique<orvi::platform::headless::ScriptedPopups>();
        std::string list = "Files, A\n";
        for (int k = 1; k <= 36; ++k) {
            // Days run from 5 to 355, ten apart, in keeping with SampleRate and DayOfImage in
            // s.ini.
            const double day = 5 + 10.0 * (k - 1);
            IDAmap map;
            map.Create(4, 6);
            map.SetScale(0.004, 0);
            for (int line = 1; line <= 4; ++line)
                for (int column = 1; column <= 6; ++column) {
                    // The day of the maximum: 165 for pixel (1, 1), 234 for (6, 4). No two pixels
                    // share one, so a pick that lands on the wrong pixel meets another profile.
                    const double centre = 150 + 12.0 * column + 3.0 * line;
                    const double v = 0.18 + 0.5 * std::exp(-(day - centre) * (day - centre) / 4000.0);
                    // Rounded to the steps of 0.004 that the scale can store: the peak of 0.68 is
                    // 170 steps, the base of 0.18 is 45.
                    map.SetValue(column, line, v / 0.004 < 1 ? MISSING_VALUE : std::round(v / 0.004) * 0.004);
                }
            const std::string name = "d" + std::to_string(k) + ".img";
            map.SaveMap(name.c_str());
            list += std::to_string(k) + ", " + name + "\n";
        }
        orvi::testing::WriteFile("s.lst", list);
        orvi::testing::WriteFile("s.ini",
                                 "GenericFileName  = \"results/s_\"\nListFileName     = \"s.lst\"\n"
                                 "SmoothWin        = 5\nPlateauCutOff    = 20\nSeasonBeginMin   = 40\n"
                                 "SeasonEndMax     = 350\nGrowthTimeMin    = 15\nGrowthTimeMax    = 200\n"
                                 "ThresholdBegin   = 0.12\nThresholdEnd     = 0.25\nHumpampMin       = 0.3\n"
                                 "SampleRate       = 10\nDayOfImage       = 5\n");
        std::filesystem::create_directory("results");
        ASSERT_EQ(set.Load("s.ini"), 1);
    }
    void TearDown() override {
        ClearGraphSessions();
        SetSignalDisplayHook(nullptr);
        IDAmap::SetDisplay(nullptr, nullptr);
        popups_.reset();
        InTempFolder::TearDown();
    }
    orvi::platform::headless::ScriptedPopups& Popups() { return *popups_; }
    ParamSet set;

private:
    // Held by pointer because it installs itself when made and steps back when destroyed: its life
    // must run from SetUp to TearDown, not as long as the fixture object.
    std::unique_ptr<orvi::platform::headless::ScriptedPopups> popups_;
};

TEST_F(ShowResultsTest, PickOnAResultImageRunsThePointTestOfThatPixel) {
    // Writes the eight result images which ExistingResultImages then finds, in the order of the
    // quantities: index 2 is OnsetTime, index 4 is MaxTime.
    ProcessAllPoints(&set);
    const std::vector<std::string> found = ExistingResultImages(set);
    ASSERT_EQ(found.size(), 8u);
    EXPECT_EQ(found[2], (std::filesystem::current_path() / "results" / "s_OnsetTime.img").string());

    // What the point test of pixel (4, 2) finds, without display.
    std::unique_ptr<TimeSerieMap> series = LoadSeries(set, SeriesCommand::Point);
    ASSERT_TRUE(series);
    matrix profile = series->GetSignal(4, 2);
    const matrix expected = ProcessSignal(profile, set, 0, "");
    ASSERT_NE(expected(3), MISSING_VALUE);

    Popups().ChooseFiles({found[4]});  // MaxTime
    std::string caption_top, hint;
    GraphSession map;
    map.clicks = {PixelCentre(6, 4, 4, 2)};
    map.inspect = [&](CWinGraph& w) {
        const RecordingContext rc = DrawnWindow(w);
        caption_top = rc.TextsNamed("MaxTime").empty() ? "" : "MaxTime";
        hint = w.status_hint;
    };
    // The order of these four calls is the order of the windows: the map with its click, the
    // preparation figure, the result figure, and the map again with the picked pixel still marked.
    ScriptGraphSession(map);
    ScriptGraphSession(GraphSession{});  // the preparation figure
    std::string title;
    std::vector<std::string> notes;
    GraphSession result;
    result.inspect = [&](CWinGraph& w) {
        title = w.figure->current_axes().title;
        notes = w.figure->current_axes().notes;
    };
    ScriptGraphSession(result);
    bool marked = false;
    double mark_x = 0, mark_y = 0;
    GraphSession again;  // the map again, closed without a pick
    again.inspect = [&](CWinGraph& w) {
        const Axes& a = w.figure->current_axes();
        marked = a.pixel_mark, mark_x = a.mark_column, mark_y = a.mark_line;
    };
    ScriptGraphSession(again);

    // Calls made by ProcessAllPoints, if any, are already recorded, so ShowResults is measured
    // from here.
    const std::size_t before = Popups().Calls().size();
    ShowResults(&set);
    EXPECT_EQ(PendingGraphSessions(), 0);
    ASSERT_EQ(Popups().Calls().size(), before + 1);  // the file dialog, no message
    const auto& request = Popups().Calls()[before].request;
    EXPECT_EQ(request.initialName, found[2]);  // the onset time is offered first
    EXPECT_EQ(request.filter, kResultImageFilter);
    EXPECT_EQ(caption_top, "MaxTime");
    EXPECT_EQ(hint, PickedHint(4, 2));
    EXPECT_EQ(title, "Signal au coord (4,2)");
    ASSERT_EQ(notes.size(), 8u);
    for (int q = 0; q < 8; ++q)
        EXPECT_EQ(notes[static_cast<size_t>(q)], QuantityValueLine(q, expected(q + 1)));
    EXPECT_TRUE(marked);
    EXPECT_EQ(mark_x, 4);
    EXPECT_EQ(mark_y, 2);
}

TEST_F(ShowResultsTest, ImagesThatCannotBeShownOrPickedAreNamed) {
    // A result of another series (2 x 2 pixels) and a file that is no image.
    IDAmap other;
    plot_test::MakeMap(other, 2, 2, {10, 20, 30, 40}, "results/other_OnsetTime.img");
    orvi::testing::WriteFile("results/broken_MaxTime.img", "not an image");
    struct Case {
        const char* file;
        int sessions;  // graph windows scripted
        const char* said;
    } cases[] = {
        {"results/other_OnsetTime.img", 1, "has 2 x 2 pixels, the images of the list"},
        {"results/broken_MaxTime.img", 0, "cannot be read"},
    };
    // (The file dialog leaves its folder as the current one: names are absolute.)
    const std::filesystem::path here = std::filesystem::current_path();
    // The first file is a readable image of the wrong size, so its map opens and the pick is
    // refused. The second cannot be read, so no window opens, and a session queued for it would
    // stay pending.
    for (const Case& c : cases) {
        Popups().ChooseFiles({(here / c.file).string()});
        if (c.sessions > 0) {
            GraphSession pick;
            pick.clicks = {PixelCentre(2, 2, 1, 1)};
            ScriptGraphSession(pick);
        }
        ShowResults(&set);
        EXPECT_EQ(PendingGraphSessions(), 0) << c.file;
        const auto messages = Popups().MessageCalls();
        // The list of messages grows over both cases, so the latest is at the back; it must not be
        // empty before back() is used.
        ASSERT_FALSE(messages.empty()) << c.file;
        EXPECT_EQ(messages.back().title, kShowResultsTitle);
        EXPECT_NE(messages.back().text.find(c.said), std::string::npos) << messages.back().text;
        EXPECT_NE(messages.back().text.find(std::filesystem::path(c.file).filename().string()),
                  std::string::npos)
            << messages.back().text;
    }
}

}  // namespace
