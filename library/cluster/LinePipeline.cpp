#include "cluster/LinePipeline.h"

#include "cluster/LocalPool.h"

#include <algorithm>
#include <new>
#include <vector>

namespace orvi::cluster {

LinePipeline::LinePipeline(int firstLine, int lastLine, int blockLines, int threads)
    : firstLine_(firstLine), blockLines_(std::max(blockLines, 1)) {
    const long lines = std::max(0L, static_cast<long>(lastLine) - firstLine + 1);
    blocks_ = static_cast<int>((lines + blockLines_ - 1) / blockLines_);
    threads_ = std::max(1, std::min(threads, std::max(blocks_, 1)));
    // Enough blocks ahead to keep every worker busy while the calling thread
    // takes one, and no more: the slots bound the memory of the run.
    slots_ = threads_ == 1 ? 1 : 2 * threads_ + 1;
    lastLine_ = lastLine;
}

int LinePipeline::LineCount(int block) const {
    const int first = FirstLine(block);
    return std::min(blockLines_, lastLine_ - first + 1);
}

bool LinePipeline::Run(const Work& work, const Take& take) {
    return Run(work, take, Watch(), std::chrono::milliseconds(0));
}

bool LinePipeline::Run(const Work& work, const Take& take, const Watch& watch,
                       std::chrono::milliseconds interval) {
    using Clock = std::chrono::steady_clock;
    outOfMemory_ = false;
    // One thread without a watch: no thread is started, the pool works each
    // block on the calling thread as it is pushed.
    LocalPool pool(threads_ > 1 || watch ? threads_ : 0, work);
    std::vector<char> done(static_cast<size_t>(slots_), 0);
    int pushed = 0;               // blocks handed to the pool
    int refusedBlock = blocks_;   // the first block whose work was refused
    Clock::time_point nextWatch = Clock::now() + interval;

    // Hands out the blocks whose slot is free, in order.
    auto push = [&](int taken) {
        while (pushed < blocks_ && pushed < taken + slots_ && refusedBlock == blocks_) pool.Push(pushed++);
    };
    auto collect = [&] {
        for (LocalPool::Finished finished; pool.PopFinished(finished);) {
            if (finished.refused)
                refusedBlock = std::min(refusedBlock, finished.block);
            else
                done[static_cast<size_t>(SlotOf(finished.block))] = 1;
        }
    };
    // Runs the watch when it is due; false to stop.
    auto watchGoesOn = [&] {
        if (!watch || Clock::now() < nextWatch) return true;
        bool goOn = false;
        try {
            goOn = watch();
        } catch (const std::bad_alloc&) {
            outOfMemory_ = true;
        }
        nextWatch = Clock::now() + interval;
        return goOn;
    };

    bool complete = true;
    push(0);
    for (int block = 0; block < blocks_ && complete; ++block) {
        char& slotDone = done[static_cast<size_t>(SlotOf(block))];
        for (;;) {
            collect();
            if (slotDone) break;
            // Every block before the refused one was handed out and finishes;
            // from the refused one on nothing is taken.
            if (block >= refusedBlock) {
                outOfMemory_ = true;
                complete = false;
                break;
            }
            if (!watchGoesOn()) {
                complete = false;
                break;
            }
            if (watch) {
                const auto left = std::chrono::duration_cast<std::chrono::microseconds>(nextWatch - Clock::now());
                pool.WaitFinished(std::max(left, std::chrono::microseconds(1)));
            } else {
                pool.WaitFinished(std::chrono::hours(1));
            }
        }
        if (!complete) break;
        slotDone = 0;
        bool goOn = false;
        try {
            goOn = take(block);
        } catch (const std::bad_alloc&) {
            outOfMemory_ = true;
        }
        // Between takes too: blocks that finish often never leave the
        // calling thread waiting.
        if (!goOn || (block + 1 < blocks_ && !watchGoesOn())) {
            complete = false;
            break;
        }
        push(block + 1);
    }
    pool.Stop();
    return complete;
}

}  // namespace orvi::cluster
