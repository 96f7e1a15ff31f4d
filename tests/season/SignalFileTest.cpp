#include "season/Detection.h"
#include "season/SeasonFixtures.h"
#include "season/SignalFile.h"
#include "support/TestFolder.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using orvi::testing::InTempFolder;
using orvi::testing::ReadFile;
using orvi::testing::WriteFile;
using namespace season_test;

namespace {

class SignalFileTest : public InTempFolder {
protected:
    void TearDown() override {
        SetSignalDisplayHook(nullptr);
        InTempFolder::TearDown();
    }
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(SignalFileTest, HandMadeTwoColumnFileIsWidenedToFifteenColumns) {
    WriteFile("hand.sig", "5 0.2\n15\t0.25\r\n  25   -9999\n\n35 0.5\n");
    matrix signal;
    ASSERT_TRUE(ReadSignalFile("hand.sig", signal));
    ASSERT_EQ(signal.rows(), 4);
    ASSERT_EQ(signal.cols(), 15);
    const double expected[4][2] = {{5, 0.2}, {15, 0.25}, {25, -9999}, {35, 0.5}};
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(signal(i, 1), expected[i - 1][0]);
        EXPECT_EQ(signal(i, 2), expected[i - 1][1]);
        for (int j = 3; j <= 15; ++j) EXPECT_EQ(signal(i, j), 0.0);
    }
    EXPECT_EQ(TraceErr(), "");
}

TEST_F(SignalFileTest, FilesOfTwelveColumnsOrMoreKeepTheirWidth) {
    for (int columns : {12, 15, 17}) {
        std::string line;
        for (int j = 1; j <= columns; ++j) line += std::to_string(j) + " ";
        WriteFile("wide.sig", line + "\n" + line + "\n");
        matrix signal;
        ASSERT_TRUE(ReadSignalFile("wide.sig", signal));
        EXPECT_EQ(signal.rows(), 2);
        EXPECT_EQ(signal.cols(), columns);
        EXPECT_EQ(signal(2, columns), columns);
    }
}

TEST_F(SignalFileTest, UnreadableFilesAreRefusedWithoutEndingTheProcess) {
    struct Case {
        const char* name;
        const char* content;  // null: no file
        std::string message;
    };
    const Case cases[] = {
        {"missing.sig", nullptr, "\nFile error : missing.sig\n"},
        {"empty.sig", "", "\nFile error : empty.sig\n"},
        {"one.sig", "5\n15\n25\n",
         "Signal file one.sig : 1 column(s), at least 2 (day and value) are needed\n"},
        {"blank.sig", "\n5 0.2\n",
         "Signal file blank.sig : 0 column(s), at least 2 (day and value) are needed\n"},
    };
    std::string all;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.content) WriteFile(c.name, c.content);
        matrix signal(2, 2);
        signal(1, 1) = 3;
        std::string message;
        EXPECT_FALSE(ReadSignalFile(c.name, signal, &message));
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(signal.rows(), 2);
        EXPECT_EQ(signal(1, 1), 3);
        all += c.message;
    }
    EXPECT_EQ(TraceErr(), all);
}

TEST_F(SignalFileTest, SavedSignalFileReloadsToSevenSignificantDigits) {
    matrix signal = RealisticSignal();
    ProcessSignal(signal, ParamSet(), 0, "");
    SaveSignalFile(signal, "saved.sig");
    const std::vector<std::string> lines = Lines(ReadFile("saved.sig"));
    ASSERT_EQ(lines.size(), 36u);
    for (const std::string& line : lines) ASSERT_EQ(line.size(), 15u * 15u);
    EXPECT_EQ(lines[0].substr(0, 30), " 5.000000E+000  1.981020E-001 ");

    matrix back;
    ASSERT_TRUE(ReadSignalFile("saved.sig", back));
    ASSERT_EQ(back.rows(), 36);
    ASSERT_EQ(back.cols(), 15);
    for (int i = 1; i <= 36; ++i)
        for (int j = 1; j <= 15; ++j)
            EXPECT_NEAR(back(i, j), signal(i, j), std::fabs(signal(i, j)) * 5e-7) << i << "," << j;
}

TEST_F(SignalFileTest, DetectedPointsAreTheFourMeasuredPointsOfTheFirstSeason) {
    matrix table(2, 14);
    for (int k = 0; k < 28; ++k) table[k] = k + 1;
    matrix points = DetectedPoints(table);
    ASSERT_EQ(points.rows(), 4);
    ASSERT_EQ(points.cols(), 2);
    const double expected[4][2] = {{9, 7}, {11, 7}, {5, 6}, {2, 3}};
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 2; ++j) EXPECT_EQ(points(i, j), expected[i - 1][j - 1]);
}

// The result figure's "Save Signal" writes the two dumps from what the display
// hook receives; "detect.txt" of the realistic profile is kept as a golden file.
TEST_F(SignalFileTest, DumpsOfTheRealisticProfile) {
    SetSignalDisplayHook([](const SignalDisplay& d) {
        if (d.figure == SignalDisplay::kResult) WriteSignalDumps(d.signal, *d.detected_points);
    });
    matrix signal = RealisticSignal();
    ProcessSignal(signal, ParamSet(), 1, "realistic");

    const std::string detect = ReadFile("detect.txt");
    EXPECT_EQ(detect, ReadFile(std::string(SEASON_GOLDEN_DIR) + "/detect.txt"));
    const std::vector<std::string> detect_lines = Lines(detect);
    ASSERT_EQ(detect_lines.size(), 4u);
    for (const std::string& line : detect_lines) {
        EXPECT_EQ(line.size(), 30u);
        EXPECT_EQ(line.find('.'), std::string::npos);
        EXPECT_EQ(line[2], ',');
    }

    const std::vector<std::string> signal_lines = Lines(ReadFile("signal.txt"));
    ASSERT_EQ(signal_lines.size(), 36u);
    for (const std::string& line : signal_lines) {
        EXPECT_EQ(line.size(), 225u);
        EXPECT_EQ(line.find('.'), std::string::npos);
    }
    // Column 8 carries the marks of the detection.
    EXPECT_NE(ReadFile("signal.txt").find(" 3,000000E+000 "), std::string::npos);
}

}  // namespace
