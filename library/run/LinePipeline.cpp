/*
 * Runs work on blocks of lines in parallel while handing the results over in line order. Workers
 * draw block numbers from a shared counter and mark the block's slot done; the calling thread
 * waits for each block in turn, takes it and frees the slot, which lets a waiting worker go on.
 * One mutex guards the counters, the flags and the stop state, but work and take run outside it.
 * With one thread, or when no thread can be started, RunSerial does both steps in turn.
 */
#include "run/LinePipeline.h"

#include <algorithm>
#include <condition_variable>
#include <new>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

LinePipeline::LinePipeline(int firstLine, int lastLine, int blockLines, int threads)
    : firstLine_(firstLine), blockLines_(std::max(blockLines, 1)) {
    const long lines = std::max(0L, static_cast<long>(lastLine) - firstLine + 1);
    // Rounds up so a partial block counts: 1000 lines in blocks of 64 give 16.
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

bool LinePipeline::RunSerial(const Work& work, const Take& take) {
    try {
        for (int block = 0; block < blocks_; ++block) {
            work(0, block);
            if (!take(block)) return false;
        }
    } catch (const std::bad_alloc&) {
        outOfMemory_ = true;
        return false;
    }
    return true;
}

bool LinePipeline::Run(const Work& work, const Take& take) {
    outOfMemory_ = false;
    if (threads_ <= 1) return RunSerial(work, take);

    std::mutex mutex;
    std::condition_variable blockTaken;  // a slot was freed, or stop
    std::condition_variable blockDone;
    // Chars rather than bools, because the loop below keeps a char& to one element.
    std::vector<char> done(static_cast<size_t>(slots_), 0);
    int nextBlock = 0;  // the next block a worker starts
    int taken = 0;      // blocks taken by the calling thread
    bool stop = false;
    bool refused = false;  // an allocation failed on a worker: its block is not done

    auto worker = [&](int index) {
        while (true) {
            int block;
            {
                std::unique_lock<std::mutex> lock(mutex);
                blockTaken.wait(lock, [&] {
                    // Keeps two unfinished blocks out of one slot. With 4 threads and 9 slots,
                    // block 9 shares slot 0 with block 0 and waits until block 0 is taken.
                    return stop || nextBlock >= blocks_ || nextBlock < taken + slots_;
                });
                if (stop || nextBlock >= blocks_) return;
                block = nextBlock++;
            }
            bool worked = true;
            try {
                work(index, block);
            } catch (const std::bad_alloc&) {
                worked = false;
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (worked) done[static_cast<size_t>(SlotOf(block))] = 1;
                else refused = stop = true;
            }
            // Both are notified, since this worker may have set stop, which the other workers wait
            // for on blockTaken.
            blockDone.notify_all();
            blockTaken.notify_all();
            if (!worked) return;
        }
    };

    std::vector<std::thread> workers;
    // Reserved before any thread starts: a failed growth later would destroy running threads,
    // which ends the process.
    workers.reserve(static_cast<size_t>(threads_));
    for (int t = 0; t < threads_; ++t) {
        try {
            workers.emplace_back(worker, t);
        } catch (const std::system_error&) {
            break;  // run with the workers that could be started
        }
    }
    if (workers.empty()) return RunSerial(work, take);

    bool complete = true;
    for (int block = 0; block < blocks_; ++block) {
        char& slotDone = done[static_cast<size_t>(SlotOf(block))];
        {
            std::unique_lock<std::mutex> lock(mutex);
            blockDone.wait(lock, [&] { return slotDone != 0 || refused; });
            // The flag is tested rather than refused, so a block finished before another worker's
            // failure is still taken.
            if (slotDone == 0) {
                complete = false;
                outOfMemory_ = true;
                break;
            }
        }
        bool goOn = false;
        try {
            // Runs unlocked, so workers carry on during a slow take. If it throws bad_alloc, goOn
            // stays false and the run stops.
            goOn = take(block);
        } catch (const std::bad_alloc&) {
            outOfMemory_ = true;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Cleared in the same locked step that advances taken; otherwise the next block in
            // this slot would look done before its work began.
            slotDone = 0;
            taken = block + 1;
            if (!goOn) stop = true;
        }
        blockTaken.notify_all();
        if (!goOn) {
            complete = false;
            break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    blockTaken.notify_all();
    // The workers use this function's locals by reference, so each must have ended before it
    // returns.
    for (std::thread& thread : workers) thread.join();
    return complete;
}
