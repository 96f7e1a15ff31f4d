// The desktop's "Test on X,Y" and `orvi point` on the same pixel of a copy of
// the bundled example: the result figure lists the eight values as the
// command line prints them, with their units.
#include "entry/RunCommands.h"
#include "plot/MapDisplay.h"
#include "plot/MapPicture.h"
#include "plot/SignalDisplay.h"
#include "plot/WinGraph.h"
#include "season/Detection.h"
#include "support/TestFolder.h"

#include "CliRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using orvi::testing::CliRun;
using orvi::testing::InTempFolder;
using orvi::testing::Orvi;
using orvi::testing::SourceDir;
namespace fs = std::filesystem;

namespace {

class DesktopFigure : public InTempFolder {
protected:
    void SetUp() override {
        InTempFolder::SetUp();
        const fs::path example = SourceDir() / "examples" / "sahel";
        ASSERT_TRUE(fs::exists(example / "sahel.ini")) << example;
        fs::create_directories(fs::path("ex") / "results");
        for (const auto& entry : fs::directory_iterator(example))
            if (entry.is_regular_file() && entry.path().extension() != ".txt" &&
                entry.path().filename() != "tmp")
                fs::copy_file(entry.path(), fs::path("ex") / entry.path().filename());
        InstallSignalDisplay();
        InstallMapDisplay();
    }
    void TearDown() override {
        ClearGraphSessions();
        SetSignalDisplayHook(nullptr);
        IDAmap::SetDisplay(nullptr, nullptr);
        InTempFolder::TearDown();
    }
};

// The lines of a text, without their ends.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST_F(DesktopFigure, ResultFigureOfTestOnXYListsWhatOrviPointPrints) {
    struct Pixel {
        int x, y;
    } pixels[] = {{100, 100}, {60, 200}};
    for (const Pixel& p : pixels) {
        const CliRun run = Orvi("point ex/sahel.ini " + std::to_string(p.x) + " " + std::to_string(p.y));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> printed = Lines(run.out);
        ASSERT_EQ(printed.size(), 8u) << run.out;

        // The map of the first image: a click on the pixel, then closed; the
        // preparation figure; the result figure; the map again, closed.
        const double f = std::max(256.0 / (kGraphClientWidth - kColourBarPanelWidth),
                                  256.0 / kGraphClientHeight);
        GraphSession pick;
        pick.clicks = {{static_cast<int>(std::lround((p.x - 0.5) / f)),
                        static_cast<int>(std::lround((p.y - 0.5) / f))}};
        ScriptGraphSession(pick);
        ScriptGraphSession(GraphSession{});
        std::vector<std::string> notes;
        std::string title;
        GraphSession result;
        result.inspect = [&](CWinGraph& w) {
            notes = w.figure->current_axes().notes;
            title = w.figure->current_axes().title;
        };
        ScriptGraphSession(result);
        ScriptGraphSession(GraphSession{});
        ParamSet set;
        ASSERT_EQ(set.Load("ex/sahel.ini"), 1);
        TestOnXY(&set);
        EXPECT_EQ(PendingGraphSessions(), 0);
        EXPECT_EQ(title, "Signal au coord (" + std::to_string(p.x) + "," + std::to_string(p.y) + ")");

        // "OnsetTime = 104.45859872653779" printed, "OnsetTime =
        // 104.45859872653779 days" listed; -9999 listed as missing.
        // (The eight: the example asks for no opt-in quantity.)
        ASSERT_EQ(notes.size(), 8u);
        ASSERT_EQ(printed.size(), notes.size());
        for (int q = 0; q < static_cast<int>(notes.size()); ++q) {
            const std::string& line = printed[static_cast<std::size_t>(q)];
            const std::string name = kSeasonQuantityNames[q];
            ASSERT_EQ(line.rfind(name + " = ", 0), 0u) << line;
            const std::string number = line.substr(name.size() + 3);
            const bool time = name.size() > 4 && name.compare(name.size() - 4, 4, "Time") == 0;
            const std::string listed =
                number == "-9999" ? name + " = missing" : line + (time ? " days" : " index");
            EXPECT_EQ(notes[static_cast<std::size_t>(q)], listed) << p.x << "," << p.y;
        }
    }
}

}  // namespace
