// The ordered block pipeline: blocks cover the lines exactly once, are taken
// in order whatever the number of workers, a worker's slot is not reused
// before its block was taken, and a stop ends the run early.
#include "run/LinePipeline.h"
#include "run/RunCheckpoint.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Shape {
    int first, last, blockLines, threads;
};

class PipelineShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(PipelineShapes, TakesEveryLineOnceInOrder) {
    const Shape s = GetParam();
    LinePipeline pipeline(s.first, s.last, s.blockLines, s.threads);
    // What each slot holds: the block a worker wrote there last.
    std::vector<int> slots(static_cast<size_t>(pipeline.SlotCount()), -1);
    std::vector<int> taken;
    std::atomic<int> busyWorkers{0};
    bool ok = pipeline.Run(
        [&](int worker, int block) {
            EXPECT_GE(worker, 0);
            EXPECT_LT(worker, pipeline.WorkerCount());
            ++busyWorkers;
            // Uneven work, so later blocks often finish first.
            std::this_thread::sleep_for(std::chrono::microseconds((block * 7919) % 300));
            slots[static_cast<size_t>(pipeline.SlotOf(block))] = block;
            --busyWorkers;
        },
        [&](int block) {
            EXPECT_EQ(slots[static_cast<size_t>(pipeline.SlotOf(block))], block);
            for (int line = pipeline.FirstLine(block);
                 line < pipeline.FirstLine(block) + pipeline.LineCount(block); ++line)
                taken.push_back(line);
            return true;
        });
    EXPECT_TRUE(ok);
    std::vector<int> expected;
    for (int line = s.first; line <= s.last; ++line) expected.push_back(line);
    EXPECT_EQ(taken, expected);
}

INSTANTIATE_TEST_SUITE_P(Shapes, PipelineShapes,
                         ::testing::Values(Shape{1, 14, 1, 1}, Shape{1, 14, 3, 1}, Shape{1, 14, 3, 4},
                                           Shape{1, 100, 7, 3}, Shape{6, 14, 4, 2},
                                           Shape{1, 1, 64, 8}, Shape{1, 0, 5, 2},
                                           Shape{15, 14, 5, 2}));

TEST(LinePipeline, StopEndsTheRunAndStartsNoFurtherBlock) {
    for (int threads : {1, 3}) {
        LinePipeline pipeline(1, 200, 2, threads);
        std::atomic<int> highest{-1};
        int takenBlocks = 0;
        bool ok = pipeline.Run(
            [&](int, int block) {
                int seen = highest.load();
                while (block > seen && !highest.compare_exchange_weak(seen, block)) {
                }
            },
            [&](int block) {
                ++takenBlocks;
                return block < 4;  // stop after taking block 4
            });
        EXPECT_FALSE(ok);
        EXPECT_EQ(takenBlocks, 5);
        // Workers run ahead at most by the slots.
        EXPECT_LT(highest.load(), 5 + pipeline.SlotCount());
    }
}

// An allocation refused in a block's work or in its taking stops the run
// without ending the process: the blocks before are taken in order, none
// after, and the pipeline says why it stopped.
TEST(LinePipeline, RefusedAllocationStopsTheRunInOrder) {
    struct Case {
        int threads;
        bool inWork;  // refused in Work (on a worker), else in Take
    } cases[] = {{1, true}, {1, false}, {4, true}, {4, false}};
    constexpr int kRefusedBlock = 6;
    for (const Case c : cases) {
        LinePipeline pipeline(1, 40, 2, c.threads);
        std::vector<int> taken;
        const bool complete = pipeline.Run(
            [&](int, int block) {
                if (c.inWork && block == kRefusedBlock) throw std::bad_alloc();
            },
            [&](int block) {
                if (!c.inWork && block == kRefusedBlock) throw std::bad_alloc();
                taken.push_back(block);
                return true;
            });
        EXPECT_FALSE(complete) << c.threads << c.inWork;
        EXPECT_TRUE(pipeline.OutOfMemory()) << c.threads << c.inWork;
        std::vector<int> before;
        for (int b = 0; b < kRefusedBlock; ++b) before.push_back(b);
        EXPECT_EQ(taken, before) << c.threads << c.inWork;
        // The next run starts clean.
        EXPECT_TRUE(pipeline.Run([](int, int) {}, [](int) { return true; }));
        EXPECT_FALSE(pipeline.OutOfMemory());
    }
}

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
