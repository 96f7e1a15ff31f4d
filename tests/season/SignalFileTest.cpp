/*
 * Checks how signal text files are read, saved and dumped, by writing small files into a temporary
 * folder and comparing the resulting matrix with the expected one. Reads are also judged by what
 * they say: a refusal gives its message to the caller and to the error trace, a skipped header
 * gives a notice to the caller and to the output trace, and a plain file says nothing. The saving
 * and dumping tests run the detection on a generated profile first, then inspect the text line by
 * line. File names are relative, so each test depends on the fixture's folder.
 */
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
    // The display hook is set through a free function and outlives the fixture object, so it is
    // cleared here; otherwise the hook set by the dump test would still be called by later tests
    // that process a signal.
    void TearDown() override {
        SetSignalDisplayHook(nullptr);
        InTempFolder::TearDown();
    }
};

// Splits at line feeds and drops them, so the lengths checked below count the fields alone. A
// final line feed adds no empty last line, which keeps the line counts equal to the row counts.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(SignalFileTest, HandMadeTwoColumnFileIsWidenedToFifteenColumns) {
    // Mixes blanks, a tab, a CRLF ending, leading blanks and an empty line between data lines; the
    // empty line gives no row, hence four rows from five lines.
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
    // 12 is the narrowest width kept as it is, 15 is the width narrower files are widened to, and
    // 17 shows that wider files are not cut.
    for (int columns : {12, 15, 17}) {
        std::string line;
        for (int j = 1; j <= columns; ++j) line += std::to_string(j) + " ";
        WriteFile("wide.sig", line + "\n" + line + "\n");
        matrix signal;
        ASSERT_TRUE(ReadSignalFile("wide.sig", signal));
        EXPECT_EQ(signal.rows(), 2);
        EXPECT_EQ(signal.cols(), columns);
        // Column j holds the value j, so the last column of the second row equals the width only
        // if no value was lost or shifted between rows.
        EXPECT_EQ(signal(2, columns), columns);
    }
}

TEST_F(SignalFileTest, UnreadableFilesAreRefusedWithoutEndingTheProcess) {
    struct Case {
        const char* name;
        const char* content;  // null: no file
        std::string message;
    };
    // An empty first line counts as zero columns and refuses the file, although an empty line
    // further down is passed over.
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
        // A small matrix with a known value stands in for the caller's data: a refused read must
        // leave both its size and its contents alone.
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

// Files of numbers only read exactly as the matrix text reader reads them,
// widened to 15 columns when narrower.
TEST_F(SignalFileTest, FilesOfNumbersReadAsTheTableReaderReadsThem) {
    // Covers signs, bare decimal points, both exponent letters, mixed separators and uneven rows.
    const char* const contents[] = {
        "5 0.2\n15 0.25\n",
        "+5 .5\n15. -9999\n2.5e1 1E-3\n",
        "5\t0.2\r\n\n 15   0.25  \r\n",
        "5 0.2 1\n15 0.25\n25 0.3 7 8\n",  // ragged: the reader fills row by row
        " 5.000000E+000  1.981020E-001 \n",
    };
    for (const char* content : contents) {
        SCOPED_TRACE(content);
        WriteFile("plain.sig", content);
        matrix expected("plain.sig", 0);
        // The table reader keeps the file's own width, so the expectation is widened by hand under
        // the same below-12 rule before the two are compared.
        if (expected.cols() < 12) expected.resize(expected.rows(), 15);
        matrix signal;
        // The notice starts with a text of its own, which shows that a file without a header
        // leaves the string unwritten rather than emptied.
        std::string notice = "untouched";
        ASSERT_TRUE(ReadSignalFile("plain.sig", signal, nullptr, &notice));
        EXPECT_EQ(notice, "untouched");
        EXPECT_TRUE(signal == expected);
    }
    EXPECT_EQ(TraceOut(), "");
    EXPECT_EQ(TraceErr(), "");
}

// A first line of words is a header: skipped, and said once; the rest reads
// as the same file without it.
TEST_F(SignalFileTest, FirstLineOfWordsIsAHeaderThatIsSkipped) {
    struct Case {
        std::string header;
        std::string quoted;
    };
    // The quoted header loses its line ending but keeps inner tabs, and is cut after 40
    // characters: "day value " is 10, so 30 of the 50 x's remain before the dots.
    const Case cases[] = {
        {"day value\n", "day value"},
        {"# DOY\tNDVI\r\n", "# DOY\tNDVI"},
        {"day value quality\n", "day value quality"},  // the data lines give the width
        {"day value " + std::string(50, 'x') + "\n", "day value " + std::string(30, 'x') + "..."},
    };
    const std::string body = "5 0.2\n15 0.25\n25 -9999\n";
    WriteFile("body.sig", body);
    matrix expected;
    ASSERT_TRUE(ReadSignalFile("body.sig", expected));
    std::string said;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        WriteFile("head.sig", c.header + body);
        matrix signal;
        std::string notice;
        ASSERT_TRUE(ReadSignalFile("head.sig", signal, nullptr, &notice));
        EXPECT_TRUE(signal == expected);
        EXPECT_EQ(signal.cols(), 15);
        EXPECT_EQ(notice, "Signal file head.sig : line 1 (\"" + c.quoted + "\") is a header, skipped\n");
        said += notice;
    }
    // Each notice appears once in the output trace, in reading order; reading the file without a
    // header added nothing to it.
    EXPECT_EQ(TraceOut(), said);
    EXPECT_EQ(TraceErr(), "");
}

// A field that is not a number is refused with its line and position, the
// header line aside; the matrix is left as it was.
TEST_F(SignalFileTest, FieldsThatAreNotNumbersAreRefusedWithTheirLine) {
    struct Case {
        std::string content;
        std::string reason;  // after "Signal file bad.sig : "
    };
    const Case cases[] = {
        {"5 0.2\n15 abc\n", "line 2, field 2 (\"abc\") is not a number"},
        {"day value\n5 0.2\n15 0,25\n", "line 3, field 2 (\"0,25\") is not a number"},
        {"5 0.2\n15 12abc\n", "line 2, field 2 (\"12abc\") is not a number"},
        {"5 0.2\n15 0.3 n/a\n", "line 2, field 3 (\"n/a\") is not a number"},
        {"5 nan\n15 0.2\n", "line 1, field 2 (\"nan\") is not a number"},
        {"5 1e400\n", "line 1, field 2 (\"1e400\") is not a number"},
        // Only a first line without any number is a header.
        {"day 5\n15 0.2\n", "line 1, field 1 (\"day\") is not a number"},
        {"5 0.2\nday value\n", "line 2, field 1 (\"day\") is not a number"},
        {"5 0.2\n15 " + std::string(45, 'y') + "\n",
         "line 2, field 2 (\"" + std::string(40, 'y') + "...\") is not a number"},
    };
    std::string all;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        WriteFile("bad.sig", c.content);
        matrix signal(2, 2);
        signal(1, 1) = 3;
        std::string message;
        EXPECT_FALSE(ReadSignalFile("bad.sig", signal, &message));
        EXPECT_EQ(message, "Signal file bad.sig : " + c.reason + "\n");
        EXPECT_EQ(signal.rows(), 2);
        EXPECT_EQ(signal(1, 1), 3);
        all += message;
    }
    // A header without data lines is a file without data.
    WriteFile("header.sig", "day value\n");
    matrix signal;
    std::string message;
    EXPECT_FALSE(ReadSignalFile("header.sig", signal, &message));
    EXPECT_EQ(message, "\nFile error : header.sig\n");
    EXPECT_EQ(TraceErr(), all + message);
}

TEST_F(SignalFileTest, SavedSignalFileReloadsToSevenSignificantDigits) {
    matrix signal = RealisticSignal();
    ProcessSignal(signal, ParamSet(), 0, "");
    SaveSignalFile(signal, "saved.sig");
    const std::vector<std::string> lines = Lines(ReadFile("saved.sig"));
    ASSERT_EQ(lines.size(), 36u);
    // Fifteen fields of 15 characters each: a sign or blank, eight characters of mantissa, five of
    // exponent and a closing blank.
    for (const std::string& line : lines) ASSERT_EQ(line.size(), 15u * 15u);
    EXPECT_EQ(lines[0].substr(0, 30), " 5.000000E+000  1.981020E-001 ");

    matrix back;
    ASSERT_TRUE(ReadSignalFile("saved.sig", back));
    ASSERT_EQ(back.rows(), 36);
    ASSERT_EQ(back.cols(), 15);
    // Six decimals after the leading digit round by at most 5e-7 of the power of ten, hence at
    // most 5e-7 of the value itself. For 0.198102 that allows about 1e-7, while a zero must come
    // back exactly.
    for (int i = 1; i <= 36; ++i)
        for (int j = 1; j <= 15; ++j)
            EXPECT_NEAR(back(i, j), signal(i, j), std::fabs(signal(i, j)) * 5e-7) << i << "," << j;
}

TEST_F(SignalFileTest, DetectedPointsAreTheFourMeasuredPointsOfTheFirstSeason) {
    matrix table(2, 14);
    // Element k holds k + 1, so each expected number tells which element it was taken from. All
    // are at most 14, whereas anything taken from the second half of the table would show as 15 or
    // more.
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
    // The hook has to be in place before the signal is processed, since the dumps are written from
    // inside that call. Other figures are ignored, and the detected points are dereferenced for
    // the result figure only.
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
        // Two fields of 15 characters, with a decimal comma instead of a point; it sits at index
        // 2, after the sign position and one digit.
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
