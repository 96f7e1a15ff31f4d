#include "plot/Figure.h"
#include "plot/MapDisplay.h"
#include "plot/SignalDisplay.h"
#include "plot/WinGraph.h"
#include "PlotFixtures.h"
#include "platform/headless/ScriptedPopups.h"
#include "season/SignalFile.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using orvi::testing::InTempFolder;
using orvi::testing::ReadFile;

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
    EXPECT_EQ(a.marker_lines.back().x, 30);
    EXPECT_EQ(a.marker_lines.front().x, 300);
    EXPECT_EQ(a.marker_lines.front().colour, RGBColour(255, 128, 0));
    ASSERT_EQ(a.curves.size(), 3u);
    auto it = a.curves.begin();
    EXPECT_EQ(it->colour, RGBColour(255, 255, 255));  // column 2, added last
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
    for (int k = 0; k < 2; ++k) {
        GraphSession s;
        s.inspect = [&](CWinGraph& w) {
            const Axes& a = w.figure->current_axes();
            std::vector<std::string> l;
            for (const auto& e : a.legends) l.push_back(e.text);
            legends.push_back(l);
            std::vector<Colour> c;
            for (const auto& e : a.curves) c.push_back(e.colour);
            curves.push_back(c);
            std::vector<double> m;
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
    EXPECT_EQ(PendingGraphSessions(), 0);
    // Closing both figures without "&Save Signal" writes nothing.
    EXPECT_FALSE(std::filesystem::exists("signal.txt"));
    EXPECT_FALSE(std::filesystem::exists("detect.txt"));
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
        EXPECT_NEAR(figure.circles[1].second, before + (after - before) / 3, 1e-12);
        EXPECT_EQ(figure.circles[2].first, signal(21, 1));
        EXPECT_NEAR(figure.circles[2].second, before + 2 * (after - before) / 3, 1e-12);
    }
    EXPECT_EQ(PendingGraphSessions(), 0);
}

TEST_F(SignalDisplayTest, SaveFromThePreparationFigureWritesTheSignalFile) {
    orvi::platform::headless::ScriptedPopups popups;
    popups.ChooseFiles({"saved"});  // the dialog adds ".sig"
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
        EXPECT_NEAR(back(i, 1), before(i, 1), 1e-6 * std::fabs(before(i, 1)) + 1e-12);
        EXPECT_NEAR(back(i, 2), before(i, 2), 1e-6 * std::fabs(before(i, 2)));
    }
    EXPECT_FALSE(std::filesystem::exists("signal.txt"));
    EXPECT_FALSE(std::filesystem::exists("detect.txt"));
}

TEST_F(SignalDisplayTest, SaveFromTheResultFigureWritesDumpsEvenWhenCancelled) {
    orvi::platform::headless::ScriptedPopups popups;
    popups.CancelFileDialog();
    ScriptGraphSession(Ends(IDOK));
    ScriptGraphSession(Ends(GraphCommand::SaveSignal));
    matrix signal = plot_test::SeasonProfile();
    ProcessSignal(signal, ParamSet(), 1, "profile");
    EXPECT_EQ(popups.Calls().size(), 1u);
    const auto detect = Lines(ReadFile("detect.txt"));
    ASSERT_EQ(detect.size(), 4u);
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
struct ByteColour {
    int byte;
    Colour plot;
    Colour pick;
};

TEST(MapColours, PlotAndPickMapsOfTheDefaultRange) {
    const matrix plot = PlotColourMap();
    const matrix pick = PickColourMap(1, 254);
    const ByteColour table[] = {
        {0, RGBColour(20, 20, 150), RGBColour(255, 255, 255)},
        {1, RGBColour(40, 1, 10), RGBColour(40, 1, 10)},
        {128, RGBColour(40, 128, 10), RGBColour(40, 128, 10)},
        {253, RGBColour(40, 253, 10), RGBColour(40, 253, 10)},
        {254, RGBColour(40, 254, 10), RGBColour(255, 0, 0)},
        {255, RGBColour(40, 255, 10), RGBColour(20, 20, 150)},
    };
    ASSERT_EQ(plot.rows(), 256);
    ASSERT_EQ(pick.cols(), 1);
    for (const ByteColour& c : table) {
        EXPECT_EQ(plot(c.byte + 1, 1), c.plot) << c.byte;
        EXPECT_EQ(pick(c.byte + 1, 1), c.pick) << c.byte;
    }
}

TEST(MapColours, PickMapWithLowerZeroAndANarrowRange) {
    const matrix zero = PickColourMap(0, 100);
    EXPECT_EQ(zero(1, 1), RGBColour(40, 0, 10));  // byte 0 green
    EXPECT_EQ(zero(100, 1), RGBColour(40, 99, 10));
    EXPECT_EQ(zero(101, 1), RGBColour(255, 0, 0));  // byte Upper is red
    EXPECT_EQ(zero(256, 1), RGBColour(20, 20, 150));
    const matrix narrow = PickColourMap(50, 60);
    EXPECT_EQ(narrow(50, 1), RGBColour(255, 255, 255));  // byte 49
    EXPECT_EQ(narrow(51, 1), RGBColour(40, 50, 10));
}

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
    // 20 x 10 in 636 x 335: f = 20 / 636; columns are 31.8 pixels wide.
    const double f = 20.0 / kGraphClientWidth;
    const int x3 = static_cast<int>(2.5 / f), x5 = static_cast<int>(4.5 / f);
    std::string caption3, caption5;
    int menu = 0, zoom = 0;
    GraphSession s;
    s.clicks = {{x5, 5}, {x3, 5}};
    s.inspect = [&](CWinGraph& w) {
        caption3 = w.caption;
        caption5 = w.StatusCaption(x5, 5);
        menu = w.menu_id;
        zoom = w.maxzoom;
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
    // Closed without a pick.
    ScriptGraphSession(GraphSession{});
    EXPECT_EQ(map.PickPoint(&x, &y), 0);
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
    EXPECT_EQ(map.plot(), IDCANCEL);
    EXPECT_EQ(menu, 131);
}

}  // namespace
