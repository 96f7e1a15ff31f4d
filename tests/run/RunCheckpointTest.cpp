// The checkpoint of a whole-map run: its text, its file, and what it tells
// of the files that changed since.
#include "run/RunCheckpoint.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using orvi::run::FileStamp;
using orvi::run::RunCheckpoint;
using orvi::run::DescribeChange;

namespace {

TEST(RunCheckpoint, TextRoundTripsAndGarbageIsRefused) {
    RunCheckpoint c;
    c.files = {{"parameter", "a b.ini", 120, 0, 987654321ULL},
               {"image", "d 01.img", 6000, 17, 0, 1700000000123456789LL, 4242},
               {"image", "NETCDF:\"d 02.nc\":Band1", -1, 0, 0},
               {"source", "/data/d 02.nc", 9000, 18, 0, 19, 77}};
    c.tmpComplete = true;
    c.tmpSize = 4321;
    c.tmpMtimeNs = 99;
    c.tmpCtimeNs = 101;
    c.tmpInode = 5;
    c.linesDone = 12;
    c.stdoutBytes = 3000;
    c.stderrBytes = 41;
    c.processed = 5;
    c.found = 3;
    c.failed = 2;
    c.skipped = 1;
    c.unstored = {0, 4};
    c.detected = {3, 4};
    c.saving = true;
    RunCheckpoint back;
    ASSERT_TRUE(back.Parse(c.Text()));
    EXPECT_EQ(back.Text(), c.Text());
    EXPECT_EQ(back.files, c.files);
    EXPECT_EQ(back.tmpCtimeNs, 101);
    EXPECT_EQ(back.tmpInode, 5u);
    EXPECT_EQ(back.linesDone, 12);
    EXPECT_TRUE(back.saving);
    EXPECT_FALSE(back.loading);
    // Cut short (a torn write) or not a checkpoint at all.
    const std::string text = c.Text();
    EXPECT_FALSE(back.Parse(text.substr(0, text.size() - 4)));
    EXPECT_FALSE(back.Parse("hello\n"));
    EXPECT_FALSE(back.Parse(""));
}

// A checkpoint that cannot be used says why: absent, damaged (cut short,
// overwritten) or written by an earlier version, which stamped less.
class RunCheckpointFile : public orvi::testing::InTempFolder {};

TEST_F(RunCheckpointFile, ReadTellsAMissingFromADamagedCheckpoint) {
    using orvi::testing::ReadFile;
    using orvi::testing::WriteFile;
    RunCheckpoint c;
    c.files = {{"parameter", "p.ini", 120, 0, 1}, {"list", "p.lst", 40, 0, 2}};
    c.linesDone = 3;
    std::string error;
    ASSERT_TRUE(c.Save("whole.cp", error)) << error;
    const std::string text = ReadFile("whole.cp");
    WriteFile("cut.cp", text.substr(0, text.size() / 2));
    WriteFile("garbage.cp", "\x7f\x01 not a checkpoint");
    WriteFile("earlier.cp",
              "orvi-checkpoint 1\nfile parameter 120 0 1 p.ini\nfile list 40 0 2 p.lst\n"
              "tmp 0 0 0\nlines 3\ntrace 0 0\ncounts 0 0 0 0\nunstored\ndetected\nsaving 0\n"
              "loading 0\nend\n");
    using Read = RunCheckpoint::ReadResult;
    const struct {
        const char* name;
        Read read;
        const char* said;
    } cases[] = {
        {"whole.cp", Read::Read, ""},
        {"absent.cp", Read::Missing, "there is no checkpoint of an interrupted run (absent.cp)"},
        {"cut.cp", Read::Damaged, "the checkpoint cut.cp is damaged"},
        {"garbage.cp", Read::Damaged, "the checkpoint garbage.cp is damaged"},
        {"earlier.cp", Read::EarlierVersion, "the checkpoint earlier.cp was written by an earlier version"},
    };
    for (const auto& expected : cases) {
        RunCheckpoint read;
        EXPECT_EQ(read.Read(expected.name), expected.read) << expected.name;
        if (expected.read == Read::Read) {
            EXPECT_EQ(read.linesDone, 3);
            continue;
        }
        EXPECT_EQ(read.files.size(), 0u) << expected.name;
        EXPECT_EQ(RunCheckpoint::DescribeUnusable(expected.read, expected.name).rfind(expected.said, 0), 0u)
            << RunCheckpoint::DescribeUnusable(expected.read, expected.name);
    }
}

// The hash a checkpoint keeps of the parameter file and the list is read
// by pieces (a list may be a cube of gigabytes): the same value as over the
// whole content, across the pieces' boundaries, as earlier checkpoints hold.
TEST_F(RunCheckpointFile, ContentHashIsTheSameReadByPieces) {
    std::string content(3 * (1 << 20) + 17, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 2654435761u) >> 13);
    orvi::testing::WriteFile("big.lst", content);
    unsigned long long expected = 1469598103934665603ULL;
    for (unsigned char c : content) expected = (expected ^ c) * 1099511628211ULL;
    EXPECT_EQ(orvi::run::StampFile("list", "big.lst", true).hash, expected);
    orvi::testing::WriteFile("small.lst", "Files, A\n1, a.img\n");
    expected = 1469598103934665603ULL;
    for (unsigned char c : std::string("Files, A\n1, a.img\n")) expected = (expected ^ c) * 1099511628211ULL;
    EXPECT_EQ(orvi::run::StampFile("list", "small.lst", true).hash, expected);
    EXPECT_EQ(orvi::run::StampFile("list", "big.lst", false).hash, 0u);
}

TEST(RunCheckpoint, DescribesTheFirstChange) {
    const std::vector<FileStamp> then = {{"list", "s.lst", 10, 0, 1}, {"image", "a.img", 600, 5, 0}};
    EXPECT_EQ(DescribeChange(then, then), "");
    auto now = then;
    now[1].size = 601;
    EXPECT_NE(DescribeChange(then, now).find("a.img changed size"), std::string::npos);
    now = then;
    now[1].size = -1;
    EXPECT_NE(DescribeChange(then, now).find("a.img is gone"), std::string::npos);
    now = then;
    now[0].hash = 2;
    EXPECT_NE(DescribeChange(then, now).find("list file s.lst was modified"), std::string::npos);
}

// Every stamp counts: a file rewritten with its modification time set back
// still has a new change time; one replaced under its name a new inode; an
// image read from other files (a VRT's sources, a sidecar file) differs in
// its list of sources.
TEST(RunCheckpoint, ChangeTimeInodeAndSourcesCount) {
    const std::vector<FileStamp> then = {{"list", "s.lst", 10, 0, 1},
                                         {"image", "a.vrt", 600, 5, 0, 7, 100},
                                         {"source", "/d/a.tif", 900, 5, 0, 7, 101},
                                         {"image", "b.img", 600, 5, 0, 7, 102}};
    const struct {
        const char* what;
        std::function<void(std::vector<FileStamp>&)> change;
        const char* said;
    } cases[] = {
        {"change time", [](auto& now) { now[3].ctimeNs = 8; }, "the image file b.img was modified"},
        {"inode", [](auto& now) { now[3].inode = 103; }, "the image file b.img was replaced"},
        {"source rewritten", [](auto& now) { now[2].ctimeNs = 9; }, "the source file /d/a.tif was modified"},
        {"source renamed", [](auto& now) { now[2].name = "/d/c.tif"; }, "the files image a.vrt is read from changed"},
        {"source added",
         [](auto& now) { now.insert(now.begin() + 3, FileStamp{"source", "/d/a.tif.aux.xml", 80, 5, 0, 7, 104}); },
         "the files image a.vrt is read from changed"},
        {"source dropped", [](auto& now) { now.erase(now.begin() + 2); }, "the files image a.vrt is read from changed"},
        {"image dropped", [](auto& now) { now.pop_back(); }, "the image list now names 1 images instead of 2"},
    };
    for (const auto& c : cases) {
        std::vector<FileStamp> now = then;
        c.change(now);
        EXPECT_EQ(DescribeChange(then, now), c.said) << c.what;
    }
}

}  // namespace
