// The threads of one process that work the blocks it holds; used by the
// pipeline only. The calling thread pushes blocks and collects finished ones.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace cluster {

class LocalPool {
public:
    using Work = std::function<void(int worker, int block)>;

    // Starts up to `threads` threads (when none can be started, Push works the
    // block on the calling thread).
    LocalPool(int threads, const Work& work);
    ~LocalPool();
    LocalPool(const LocalPool&) = delete;
    LocalPool& operator=(const LocalPool&) = delete;

    void Push(int block);
    // A finished block, if any; never waits.
    bool PopFinished(int& block);
    // Waits until a block is finished, or at most `timeout`.
    void WaitFinished(std::chrono::microseconds timeout);
    // The threads finish the block they work and end; queued blocks are dropped.
    void Stop();

private:
    void Serve(int worker);

    const Work& work_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable finishedSignal_;
    std::deque<int> queue_;
    std::deque<int> finished_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace cluster
