// The threads of one process that work the blocks it holds, for the
// pipelines of this unit and for other work split into numbered pieces (the
// whole-map run finishes its result files on them): the calling thread
// pushes blocks and collects finished ones, in whatever order they finish.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvi::cluster {

class LocalPool {
public:
    // Work(worker, block) must not throw, but for std::bad_alloc: a block
    // whose work is refused an allocation comes back finished and refused.
    using Work = std::function<void(int worker, int block)>;

    // A block whose work ended.
    struct Finished {
        int block = 0;
        bool refused = false;  // its work ran out of memory: the block is not done
    };

    // Starts up to `threads` threads (when none is started, Push works the
    // block on the calling thread, as worker 0).
    LocalPool(int threads, const Work& work);
    ~LocalPool();
    LocalPool(const LocalPool&) = delete;
    LocalPool& operator=(const LocalPool&) = delete;

    // The threads started.
    int ThreadCount() const { return static_cast<int>(threads_.size()); }
    void Push(int block);
    // A finished block, if any; never waits.
    bool PopFinished(Finished& finished);
    // Waits until a block is finished, or at most `timeout`.
    void WaitFinished(std::chrono::microseconds timeout);
    // The threads finish the block they work and end; queued blocks are dropped.
    void Stop();

private:
    void Serve(int worker);
    void WorkOne(int worker, int block);

    const Work& work_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable finishedSignal_;
    std::deque<int> queue_;
    std::deque<Finished> finished_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace orvi::cluster
