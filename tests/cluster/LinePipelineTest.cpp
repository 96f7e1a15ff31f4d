// The ordered block pipeline of one process: blocks cover the lines exactly
// once, are taken in order whatever the number of workers, a worker's slot is
// not reused before its block was taken, a stop ends the run early, and a
// watch runs on the calling thread while a long block is being worked.
#include "cluster/LinePipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

using orvi::cluster::LinePipeline;

struct Shape {
    int first, last, blockLines, threads;
};

class PipelineShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(PipelineShapes, TakesEveryLineOnceInOrder) {
    const Shape s = GetParam();
    // Plain, then with a watch (which puts even one thread's work on a worker).
    for (const bool watched : {false, true}) {
        LinePipeline pipeline(s.first, s.last, s.blockLines, s.threads);
        // What each slot holds: the block a worker wrote there last.
        std::vector<int> slots(static_cast<size_t>(pipeline.SlotCount()), -1);
        std::vector<int> taken;
        const auto work = [&](int worker, int block) {
            EXPECT_GE(worker, 0);
            EXPECT_LT(worker, pipeline.WorkerCount());
            // Uneven work, so later blocks often finish first.
            std::this_thread::sleep_for(std::chrono::microseconds((block * 7919) % 300));
            slots[static_cast<size_t>(pipeline.SlotOf(block))] = block;
        };
        const auto take = [&](int block) {
            EXPECT_EQ(slots[static_cast<size_t>(pipeline.SlotOf(block))], block);
            for (int line = pipeline.FirstLine(block);
                 line < pipeline.FirstLine(block) + pipeline.LineCount(block); ++line)
                taken.push_back(line);
            return true;
        };
        const bool ok = watched ? pipeline.Run(work, take, [] { return true; }, std::chrono::milliseconds(0))
                                : pipeline.Run(work, take);
        EXPECT_TRUE(ok) << "watched " << watched;
        std::vector<int> expected;
        for (int line = s.first; line <= s.last; ++line) expected.push_back(line);
        EXPECT_EQ(taken, expected) << "watched " << watched;
    }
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

// An allocation refused in a block's work, in its taking or in the watch
// stops the run without ending the process: the blocks before are taken in
// order, none after, and the pipeline says why it stopped.
TEST(LinePipeline, RefusedAllocationStopsTheRunInOrder) {
    enum class Where { Work, Take, Watch };
    struct Case {
        int threads;
        Where where;
    } cases[] = {{1, Where::Work}, {1, Where::Take}, {1, Where::Watch},
                 {4, Where::Work}, {4, Where::Take}, {4, Where::Watch}};
    constexpr int kRefusedBlock = 6;
    for (const Case c : cases) {
        const int label = 10 * c.threads + static_cast<int>(c.where);
        LinePipeline pipeline(1, 40, 2, c.threads);
        std::vector<int> taken;
        const auto work = [&](int, int block) {
            if (c.where == Where::Work && block == kRefusedBlock) throw std::bad_alloc();
        };
        const auto take = [&](int block) {
            if (c.where == Where::Take && block == kRefusedBlock) throw std::bad_alloc();
            taken.push_back(block);
            return true;
        };
        // Due at every turn: it runs between every two takes.
        const auto watch = [&] {
            if (c.where == Where::Watch && taken.size() == kRefusedBlock) throw std::bad_alloc();
            return true;
        };
        const bool complete = c.where == Where::Watch ? pipeline.Run(work, take, watch, std::chrono::milliseconds(0))
                                                      : pipeline.Run(work, take);
        EXPECT_FALSE(complete) << label;
        EXPECT_TRUE(pipeline.OutOfMemory()) << label;
        std::vector<int> before;
        for (int b = 0; b < kRefusedBlock; ++b) before.push_back(b);
        EXPECT_EQ(taken, before) << label;
        // The next run starts clean.
        EXPECT_TRUE(pipeline.Run([](int, int) {}, [](int) { return true; }));
        EXPECT_FALSE(pipeline.OutOfMemory());
    }
}

// Something a worker waits for and the calling thread's watch gives.
class Signal {
public:
    void Give() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            given_ = true;
        }
        changed_.notify_all();
    }
    // False when nothing came for a long while (the test then fails instead
    // of hanging).
    bool WaitGiven() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return given_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool given_ = false;
};

// A block that only ends once the watch has run several times: the watch runs
// while the calling thread waits for it, even on one thread.
TEST(LinePipeline, WatchRunsWhileALongBlockIsWorked) {
    for (int threads : {1, 3}) {
        LinePipeline pipeline(1, 12, 3, threads);
        Signal watchedEnough;
        std::atomic<bool> inSlowBlock{false};
        std::atomic<int> watches{0};  // while the slow block is worked
        std::atomic<bool> slowBlockEnded{false};
        std::vector<int> taken;
        const bool complete = pipeline.Run(
            [&](int, int block) {
                if (block != 1) return;
                inSlowBlock = true;
                EXPECT_TRUE(watchedEnough.WaitGiven()) << threads;
                slowBlockEnded = true;
            },
            [&](int block) {
                taken.push_back(block);
                return true;
            },
            [&] {
                if (inSlowBlock && !slowBlockEnded && ++watches == 3) watchedEnough.Give();
                return true;
            },
            std::chrono::milliseconds(1));
        EXPECT_TRUE(complete) << threads;
        EXPECT_TRUE(slowBlockEnded) << threads;
        EXPECT_GE(watches.load(), 3) << threads;
        EXPECT_EQ(taken, (std::vector<int>{0, 1, 2, 3})) << threads;
        EXPECT_FALSE(pipeline.OutOfMemory());
    }
}

// A watch that returns false stops the run while the calling thread waits for
// a block: that block and the ones after are not taken.
TEST(LinePipeline, WatchStopsTheRunWhileABlockIsWorked) {
    constexpr int kSlowBlock = 3;
    for (int threads : {1, 2}) {
        LinePipeline pipeline(1, 40, 4, threads);
        Signal stopped;
        std::atomic<bool> inSlowBlock{false};
        std::vector<int> taken;
        const bool complete = pipeline.Run(
            [&](int, int block) {
                if (block != kSlowBlock) return;
                inSlowBlock = true;
                EXPECT_TRUE(stopped.WaitGiven()) << threads;
            },
            [&](int block) {
                taken.push_back(block);
                return true;
            },
            [&] {
                if (!inSlowBlock || taken.size() != kSlowBlock) return true;
                stopped.Give();
                return false;
            },
            std::chrono::milliseconds(1));
        EXPECT_FALSE(complete) << threads;
        EXPECT_FALSE(pipeline.OutOfMemory()) << threads;
        EXPECT_EQ(taken, (std::vector<int>{0, 1, 2})) << threads;
    }
}

}  // namespace
