// The distributed block pipeline. The same program runs alone (one process:
// the blocks are worked on its threads) and under mpirun with several processes (see
// CMakeLists.txt); every process runs every test, and process 0 checks what
// it took.
#include "cluster/BlockPipeline.h"
#include "cluster/Cluster.h"
#include "cluster/LinePipeline.h"
#include "cluster/RunOrders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the work of one block leaves in its slot: a value per line, made from
// the line number, and the process that did it.
struct Slot {
    // One slot serves many blocks in turn, so these are the lines of the last block worked or
    // unpacked here.
    std::vector<long> values;
    // Starts at -1, which is no rank, so a slot that was never filled cannot pass for the work of
    // process 0.
    int process = -1;
};

long ValueOf(int line) { return 1000003L * line + 17; }

// Runs the lines first..last in blocks of blockLines; records the blocks
// process 0 took, in the order taken, and checks the work of each.
struct PipelineRun {
    PipelineRun(int first, int last, int blockLines, int threads)
        : first(first), last(last), blockLines(blockLines), threads(threads) {}
    int first, last, blockLines, threads;
    int stopAfter = -1;  // Take returns false at this block
    long long blockBytes = 0;
    bool coordinatorWorks = true;
    int slots = 0;
    std::vector<int> taken;
    std::vector<int> takenFrom;  // the process that worked each taken block
    bool complete = false;

    void Run() {
        orvi::cluster::BlockPipeline pipeline(first, last, blockLines, threads, blockBytes, coordinatorWorks);
        this->slots = pipeline.SlotCount();
        std::vector<Slot> slots(static_cast<size_t>(pipeline.SlotCount()));
        auto work = [&](int, int block) {
            Slot& slot = slots[static_cast<size_t>(pipeline.SlotOf(block))];
            slot.values.clear();
            for (int l = 0; l < pipeline.LineCount(block); ++l)
                slot.values.push_back(ValueOf(pipeline.FirstLine(block) + l));
            slot.process = orvi::cluster::Rank();
            // Uneven costs, so blocks finish out of order.
            std::this_thread::sleep_for(std::chrono::microseconds(300 * ((block * 7) % 5)));
        };
        auto pack = [&](int block, std::vector<char>& bytes) {
            const Slot& slot = slots[static_cast<size_t>(pipeline.SlotOf(block))];
            const size_t at = bytes.size();
            bytes.resize(at + sizeof(int) + slot.values.size() * sizeof(long));
            std::memcpy(bytes.data() + at, &slot.process, sizeof(int));
            std::memcpy(bytes.data() + at + sizeof(int), slot.values.data(), slot.values.size() * sizeof(long));
        };
        auto unpack = [&](int block, const char* bytes, size_t size) {
            Slot& slot = slots[static_cast<size_t>(pipeline.SlotOf(block))];
            std::memcpy(&slot.process, bytes, sizeof(int));
            slot.values.resize((size - sizeof(int)) / sizeof(long));
            std::memcpy(slot.values.data(), bytes + sizeof(int), slot.values.size() * sizeof(long));
        };
        auto take = [&](int block) {
            const Slot& slot = slots[static_cast<size_t>(pipeline.SlotOf(block))];
            std::vector<long> expected;
            for (int l = 0; l < pipeline.LineCount(block); ++l)
                expected.push_back(ValueOf(pipeline.FirstLine(block) + l));
            EXPECT_EQ(slot.values, expected) << "block " << block;
            taken.push_back(block);
            takenFrom.push_back(slot.process);
            return block != stopAfter;
        };
        complete = pipeline.Run(work, pack, unpack, take);
    }
};

// The block numbers 0 to count - 1, which is the order in which blocks have to be taken.
std::vector<int> Iota(int count) {
    std::vector<int> values;
    for (int i = 0; i < count; ++i) values.push_back(i);
    return values;
}

TEST(BlockPipeline, TakesEveryBlockOnceInOrderWhoeverWorkedIt) {
    struct Case {
        int first, last, blockLines, threads, blocks;
    };
    for (const Case c : {Case{1, 100, 3, 2, 34}, Case{1, 7, 7, 1, 1}, Case{40, 61, 1, 3, 22},
                         Case{1, 1000, 4, 2, 250}}) {
        PipelineRun run{c.first, c.last, c.blockLines, c.threads};
        run.Run();
        EXPECT_TRUE(run.complete);
        if (orvi::cluster::Rank() != 0) continue;
        EXPECT_EQ(run.taken, Iota(c.blocks)) << c.first << ".." << c.last;
        // With more blocks than processes, every process did some of them.
        if (c.blocks >= 34) {
            for (int p = 0; p < orvi::cluster::Size(); ++p)
                EXPECT_NE(std::count(run.takenFrom.begin(), run.takenFrom.end(), p), 0) << "process " << p;
        }
    }
}

// Alone, the slots are those of the process's line pipeline (the run's memory
// budget sets its threads); shared, process 0's slots fit the budget.
TEST(BlockPipeline, BlocksTooLargeForMemoryLeaveProcess0FewSlotsAndStillGoThrough) {
    PipelineRun run{1, 120, 2, 2};
    run.blockBytes = orvi::cluster::BlockPipeline::kSlotBudget / 2;
    run.Run();
    EXPECT_TRUE(run.complete);
    if (orvi::cluster::Rank() != 0) return;
    if (orvi::cluster::Distributed()) {
        EXPECT_LE(run.slots, std::max(orvi::cluster::Size(), 2));
    } else {
        EXPECT_EQ(run.slots, orvi::cluster::LinePipeline(1, 120, 2, 2).SlotCount());
    }
    EXPECT_EQ(run.taken, Iota(60));
}

TEST(BlockPipeline, NoLinesTakesNothingAndEnds) {
    // A last line just before the first is an empty range: 9 - 10 + 1 = 0 lines.
    PipelineRun run{10, 9, 4, 2};
    run.Run();
    EXPECT_TRUE(run.complete);
    EXPECT_TRUE(run.taken.empty());
}

TEST(BlockPipeline, AStopEndsEveryProcessAndTheNextRunStartsClean) {
    PipelineRun stopped{1, 200, 2, 2};
    stopped.stopAfter = 5;
    stopped.Run();
    EXPECT_FALSE(stopped.complete);
    if (orvi::cluster::Rank() == 0) {
        EXPECT_EQ(stopped.taken, Iota(6));
    }
    // Nothing of the stopped run is left in flight to confuse the next one.
    PipelineRun next{1, 60, 3, 2};
    next.Run();
    EXPECT_TRUE(next.complete);
    if (orvi::cluster::Rank() == 0) {
        EXPECT_EQ(next.taken, Iota(20));
    }
}

// An allocation refused in the work of a block, on whichever process works
// it, stops the pipeline on every process; process 0 takes no block from the
// refused one on and says why it stopped; the next run starts clean.
TEST(BlockPipeline, RefusedAllocationOnAnyProcessStopsTheRun) {
    constexpr int kRefusedBlock = 7;
    orvi::cluster::BlockPipeline pipeline(1, 100, 2, 2);
    std::vector<int> taken;
    const bool complete = pipeline.Run(
        [&](int, int block) {
            if (block == kRefusedBlock) throw std::bad_alloc();
        },
        [](int, std::vector<char>&) {}, [](int, const char*, size_t) {},
        [&](int block) {
            taken.push_back(block);
            return true;
        });
    EXPECT_FALSE(complete);
    if (orvi::cluster::Rank() == 0) {
        EXPECT_TRUE(pipeline.OutOfMemory());
        // Alone, every block before the refused one is taken; shared, those
        // that arrived before the refusal was heard of.
        ASSERT_LE(taken.size(), static_cast<size_t>(kRefusedBlock));
        EXPECT_EQ(taken, Iota(static_cast<int>(taken.size())));
        if (!orvi::cluster::Distributed()) {
            EXPECT_EQ(taken, Iota(kRefusedBlock));
        }
    }
    PipelineRun next{1, 30, 3, 2};
    next.Run();
    EXPECT_TRUE(next.complete);
    if (orvi::cluster::Rank() == 0) {
        EXPECT_EQ(next.taken, Iota(10));
    }
}

TEST(BlockPipeline, CoordinatorThatOnlyHandsOutStillTakesEverything) {
    if (!orvi::cluster::Distributed()) GTEST_SKIP() << "needs several processes";
    PipelineRun run{1, 90, 3, 2};
    run.coordinatorWorks = false;
    run.Run();
    EXPECT_TRUE(run.complete);
    if (orvi::cluster::Rank() != 0) return;
    EXPECT_EQ(run.taken, Iota(30));
    EXPECT_EQ(std::count(run.takenFrom.begin(), run.takenFrom.end(), 0), 0);
}

TEST(Cluster, BroadcastAndGatherCarryTexts) {
    const std::string mine = "text of " + std::to_string(orvi::cluster::Rank()) + std::string(5000, 'x');
    EXPECT_EQ(orvi::cluster::Broadcast(mine), "text of 0" + std::string(5000, 'x'));
    EXPECT_EQ(orvi::cluster::Broadcast(""), "");
    const std::vector<std::string> all = orvi::cluster::Gather(orvi::cluster::Rank() == 1 ? "" : mine);
    if (orvi::cluster::Rank() != 0) {
        EXPECT_TRUE(all.empty());
        return;
    }
    ASSERT_EQ(all.size(), static_cast<size_t>(orvi::cluster::Size()));
    for (int p = 0; p < orvi::cluster::Size(); ++p)
        EXPECT_EQ(all[static_cast<size_t>(p)],
                  p == 1 ? "" : "text of " + std::to_string(p) + std::string(5000, 'x'));
}

TEST(RunOrders, OrdersNameTheirPhase) {
    using Kind = orvi::cluster::PhaseOrder::Kind;
    struct Case {
        std::string order;
        Kind kind;
        int firstLine;
    };
    for (const Case& c : {Case{orvi::cluster::TempFileOrder(), Kind::TempFile, 0},
                          Case{orvi::cluster::LinesOrder(37), Kind::Lines, 37},
                          Case{orvi::cluster::LinesOrder(1), Kind::Lines, 1}, Case{"end", Kind::Other, 0},
                          Case{"lines", Kind::Other, 0}}) {
        const orvi::cluster::PhaseOrder parsed = orvi::cluster::ParseOrder(c.order);
        EXPECT_EQ(parsed.kind, c.kind) << c.order;
        EXPECT_EQ(parsed.firstLine, c.firstLine) << c.order;
    }
}

// A phase that one process complains about is worked by none, and process 0
// hears the first complaint; a phase nobody complains about is worked by all.
TEST(RunOrders, FollowersWorkAPhaseOnlyWhenNoneComplains) {
    if (orvi::cluster::Rank() == 0) {
        const std::string refused = orvi::cluster::OrderPhase(orvi::cluster::LinesOrder(5), "refuse");
        const std::string accepted = orvi::cluster::OrderPhase(orvi::cluster::TempFileOrder(), "same");
        orvi::cluster::EndFollowers();
        const std::vector<std::string> worked = orvi::cluster::Gather("");
        const int others = orvi::cluster::Size() - 2;  // complaints after the first
        std::string expected = orvi::cluster::Size() == 1 ? "" : "process 1 refuses";
        if (others > 0)
            expected += " (and " + std::to_string(others) + " other process" + (others == 1 ? "" : "es") +
                        " could not read the series either)";
        EXPECT_EQ(refused, expected);
        EXPECT_EQ(accepted, "");
        for (size_t p = 1; p < worked.size(); ++p) EXPECT_EQ(worked[p], "tmp;") << "process " << p;
    } else {
        std::string worked;
        orvi::cluster::FollowOrders(
            [](const std::string& fingerprint) {
                return fingerprint == "refuse" ? "process " + std::to_string(orvi::cluster::Rank()) + " refuses"
                                               : std::string();
            },
            [&worked](const orvi::cluster::PhaseOrder& order) {
                worked += order.kind == orvi::cluster::PhaseOrder::Kind::TempFile
                              ? std::string("tmp;")
                              : "lines " + std::to_string(order.firstLine) + ";";
            });
        orvi::cluster::Gather(worked);
    }
}

}  // namespace

int main(int argc, char** argv) {
    orvi::cluster::Session session(&argc, &argv);
    if (!session.ok()) {
        std::fprintf(stderr, "%s\n", session.message().c_str());
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    // One report, from process 0; the others say only what failed.
    if (orvi::cluster::Rank() != 0) {
        auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
        delete listeners.Release(listeners.default_result_printer());
    }
    const int failed = RUN_ALL_TESTS();
    // Every process's verdict counts.
    const std::vector<std::string> verdicts = orvi::cluster::Gather(std::to_string(failed));
    int anyFailed = failed;
    for (size_t p = 0; p < verdicts.size(); ++p)
        if (verdicts[p] != "0") {
            std::fprintf(stderr, "tests failed on %s\n", orvi::cluster::Describe(static_cast<int>(p)).c_str());
            anyFailed = 1;
        }
    return anyFailed;
}
