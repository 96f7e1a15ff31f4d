// Every kept input of the fuzz targets (fuzz/regressions/<target>/: inputs
// that once crashed or failed a check; fuzz/corpus/<target>/: the seeds) runs
// through the same one-input function as the libFuzzer program, and must pass.
// Then the bounds on hostile files: announced sizes far beyond the file, lines
// of any length, and writers that never truncate the file they replace.
#include "imagelist/ImageList.h"
#include "maps/IDAmap.h"
#include "maps/TimeSerieMap.h"
#include "matrix/Calcmat.h"
#include "params/ParamSet.h"
#include "support/TestFolder.h"
#include "targets/FuzzTargets.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using orvi::testing::InTempFolder;
using orvi::testing::ReadFile;
using orvi::testing::WriteFile;

namespace {

// The files of fuzz/<kind>/<target>/, listed when the test runs (so a newly
// kept input needs no rebuild).
std::vector<fs::path> KeptFiles(const std::string& kind, const std::string& target) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(ORVI_FUZZ_DIR) / kind / target, ec))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> TargetNames() {
    std::vector<std::string> names;
    for (const orvi::fuzz::FuzzTarget& target : orvi::fuzz::AllTargets()) names.push_back(target.name);
    return names;
}

class KeptInputTest : public InTempFolder, public ::testing::WithParamInterface<std::string> {
protected:
    // Runs every kept input of one kind through the target; returns how many.
    size_t RunAll(const std::string& kind) {
        set_program_exit_key_wait(false);
        const orvi::fuzz::FuzzTarget* target = orvi::fuzz::FindTarget(GetParam());
        EXPECT_NE(target, nullptr);
        if (!target) return 0;
        const std::vector<fs::path> files = KeptFiles(kind, GetParam());
        for (const fs::path& file : files) {
            const std::string bytes = ReadFile(file);
            orvi::fuzz::FuzzReport report;
            target->function(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), report);
            EXPECT_TRUE(report.ok()) << file.string() << "\n" << report.Text();
        }
        return files.size();
    }
};

TEST_P(KeptInputTest, RegressionsPass) { RunAll("regressions"); }

TEST_P(KeptInputTest, SeedsPass) { EXPECT_GT(RunAll("corpus"), 0u) << "no seeds for " << GetParam(); }

INSTANTIATE_TEST_SUITE_P(Targets, KeptInputTest, ::testing::ValuesIn(TargetNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// The table shape the text-table target expects, for the cases of the
// reader's documentation.
TEST(FuzzTargetsTest, TableShapeFollowsTheReader) {
    struct Case {
        std::string text;
        int64_t rows, cols;
    } cases[] = {
        {"1 2\n3 4\n5 6\n", 3, 2},   {"1 2\n3 4\n5 6\n\n", 3, 2}, {"1 2\n\n3 4\n5 6", 3, 2},
        {"  1\t 2 \r\n3\n", 2, 2},   {"\n", 1, 0},                {"", 0, 0},
        {"1 2\n \n", 2, 2},          {"1 2\r\n\r\n", 1, 2},
        {std::string(11999, 'x') + "y z\n", 2, 1},
    };
    for (const Case& c : cases) {
        const auto shape = orvi::fuzz::ScanTableShape(reinterpret_cast<const uint8_t*>(c.text.data()),
                                                      c.text.size());
        EXPECT_EQ(shape.rows, c.rows) << c.text.substr(0, 40);
        EXPECT_EQ(shape.cols, c.cols) << c.text.substr(0, 40);
    }
}

// ---------------------------------------------------------------------------
// Announced sizes far beyond the file.

class HostileFileTest : public InTempFolder {
protected:
    void SetUp() override {
        InTempFolder::SetUp();
        set_program_exit_key_wait(false);
    }
};

TEST_F(HostileFileTest, ImageAnnouncingMorePixelsThanItHoldsIsRefused) {
    // 32767 x 32767 pixels announced, 100 held: refused before the grid is made
    // (a grid of 1 GB would be allocated otherwise).
    std::string bytes(512 + 100, '\0');
    bytes[30] = '\xff', bytes[31] = '\x7f', bytes[32] = '\xff', bytes[33] = '\x7f';
    WriteFile("huge.img", bytes);
    IDAmap map;
    EXPECT_EQ(map.LoadMap("huge.img"), 0);
    EXPECT_EQ(map.IsLoaded(), 0);
    EXPECT_EQ(map.GetHeight(), 1);
    EXPECT_EQ(map.Pixels().size(), 1);
    EXPECT_NE(TraceErr().find("huge.img is truncated: 100 pixel bytes of 1073676289"),
              std::string::npos)
        << TraceErr();
}

TEST_F(HostileFileTest, BinaryMatrixAnnouncingMoreValuesThanItHoldsIsRefused) {
    struct Case {
        int32_t rows, cols;
    } cases[] = {{100000, 100000}, {-1, 5}, {5, -1}, {INT32_MAX, 2}, {2, 3}};
    for (const Case& c : cases) {
        std::string bytes = "PMBI";
        for (int32_t v : {c.rows, c.cols})
            for (int b = 0; b < 4; ++b)
                bytes.push_back(static_cast<char>(static_cast<uint32_t>(v) >> (8 * b)));
        bytes.append(40, '\0');  // 5 values: 2 x 3 lacks one
        WriteFile("big.bin", bytes);
        matrix m(2, 2);
        m.loadbin("big.bin");
        EXPECT_EQ(m.size(), 0) << c.rows << " x " << c.cols;
    }
    EXPECT_NE(TraceErr().find("matrix loadbin(big.bin) error : "), std::string::npos);
}

TEST_F(HostileFileTest, TextTableOfAbsurdShapeEndsWithTheFileError) {
    // A first line of 6000 fields and 400000 one-character lines: 2.4e9
    // elements announced by a file of 0.8 MB.
    std::string text;
    for (int k = 0; k < 6000; ++k) text += "1 ";
    text += "\n";
    for (int k = 0; k < 400000; ++k) text += "x\n";
    WriteFile("wide.txt", text);
    FlushTraces();
    EXPECT_EXIT(matrix("wide.txt", 0), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(TraceErr(), "\nFile error : wide.txt\n");
}

TEST_F(HostileFileTest, TextTableWithinItsBoundsKeepsItsShape) {
    // 1000 fields and 1000 lines: 1e6 elements, within the allowance of a
    // small file; the values the file does not give are 0.
    std::string text;
    for (int k = 0; k < 1000; ++k) text += "2 ";
    text += "\n";
    for (int k = 1; k < 1000; ++k) text += "3\n";
    WriteFile("padded.txt", text);
    matrix m("padded.txt", 0);
    EXPECT_EQ(m.rows(), 1000);
    EXPECT_EQ(m.cols(), 1000);
    EXPECT_EQ(m(1, 1000), 2.0);
    EXPECT_EQ(m(2, 1), 3.0);
    EXPECT_EQ(m(2, 2), 3.0);
    EXPECT_EQ(m(1000, 1000), 0.0);
}

TEST_F(HostileFileTest, LongLinesAreReadWhole) {
    // A parameter file whose folder is 200000 characters long, and a list file
    // with an entry of the same length: no fixed buffer in the way.
    const std::string folder = "/" + std::string(200000, 'd');
    WriteFile("long.ini", "SmoothWin = 7\nImageDir = \"" + folder + "\"\nSampleRate = 8\n");
    ParamSet set;
    ASSERT_EQ(set.Load("long.ini"), 1);
    EXPECT_EQ(set.ImageDir, folder);
    EXPECT_EQ(set.SmoothWin, 7);
    EXPECT_EQ(set.SampleRate, 8);

    WriteFile("long.lst", "Files, A\n1, " + folder + "\n2, b.img\n");
    ImageList list("long.lst");
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetFileName(0), folder);
    EXPECT_EQ(list.GetFileName(1), "b.img");
}

TEST_F(HostileFileTest, DateBeyondTheCalendarIsInvalid) {
    // 67536 would wrap round to the year 2000 in a 16-bit calendar year.
    EXPECT_FALSE(ParseParamDate("1/1/67536").ok());
    EXPECT_FALSE(ParseParamDate("67536/1/1").ok());
    EXPECT_TRUE(ParseParamDate("1/1/32767").ok());
}

TEST_F(HostileFileTest, SeriesDaysAtTheLimitsOfTheParameterFile) {
    // Days (k - 1) x SampleRate + DayOfImage of a parameter file's extreme
    // values: exact, without 32-bit overflow.
    IDAmap image;
    ASSERT_EQ(image.Create(1, 1, 10), 1);
    ASSERT_EQ(image.SaveMap("d.img"), 1);
    TimeSerieMap series;
    for (int k = 0; k < 3; ++k) series.AddMap("d.img");
    series.params.SampleRate = INT32_MAX;
    series.params.DayOfImage = INT32_MAX;
    const matrix signal = series.GetSignal(1, 1);
    EXPECT_EQ(signal(3, 1), 3.0 * INT32_MAX);
    ParamSet dates;
    dates.SampleRate = INT32_MAX;
    dates.DayOfImage = INT32_MIN;
    EXPECT_EQ(series.MeanProfile(dates)(3, 1), 2.0 * INT32_MAX + INT32_MIN);
}

// ---------------------------------------------------------------------------
// Nothing lost: a write that fails half-way (here the file size limit, as a
// full disk would) leaves the old file whole and no temporary file.

// In a child process: limits files to `limit` bytes, runs `write`, and ends
// with 0 when `path` still holds `old_content` and the folder holds nothing else.
void WriteBeyondLimitAndCheck(size_t limit, const std::string& path, const std::string& old_content,
                              const std::function<void()>& write) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit small{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) std::exit(3);
    write();
    if (ReadFile(path) != old_content) std::exit(1);
    for (const auto& entry : fs::directory_iterator("."))
        if (entry.path().filename() != path && entry.path().filename() != "stderr.txt" &&
            entry.path().filename() != "stdout.txt")
            std::exit(2);
    std::exit(0);
}

TEST_F(HostileFileTest, ParameterFileIsNotTruncatedByAFailedSave) {
    const std::string old_content = "SmoothWin = 3\n";
    WriteFile("run.ini", old_content);
    ParamSet set;
    set.ImageDir = std::string(300, 'i');
    EXPECT_EXIT(WriteBeyondLimitAndCheck(200, "run.ini", old_content,
                                         [&] { set.Save("run.ini"); }),
                ::testing::ExitedWithCode(0), "");
    // Without the limit the same save replaces the file.
    set.Save("run.ini");
    EXPECT_EQ(set.Modified, 0);
    ParamSet reread;
    ASSERT_EQ(reread.Load("run.ini"), 1);
    EXPECT_EQ(reread.ImageDir, set.ImageDir);
}

TEST_F(HostileFileTest, ListFileIsNotTruncatedByAFailedWrite) {
    const std::string old_content = "Files, A\n1, a.img\n";
    WriteFile("run.lst", old_content);
    ImageList list("run.lst");
    list.AddFiles({std::string(300, 'n') + ".img"});
    EXPECT_EXIT(WriteBeyondLimitAndCheck(200, "run.lst", old_content,
                                         [&] {
                                             if (list.WriteList() != 0) std::exit(4);
                                         }),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(HostileFileTest, ResultImageIsNotHalfWrittenByAFailedSave) {
    IDAmap old_map;
    ASSERT_EQ(old_map.Create(2, 2, 7), 1);
    ASSERT_EQ(old_map.SaveMap("result.img"), 1);
    const std::string old_content = ReadFile("result.img");
    IDAmap big;
    ASSERT_EQ(big.Create(100, 100, 9), 1);
    EXPECT_EXIT(WriteBeyondLimitAndCheck(4096, "result.img", old_content,
                                         [&] {
                                             if (big.SaveMap("result.img") != 0) std::exit(4);
                                         }),
                ::testing::ExitedWithCode(0), "");
}

}  // namespace
