/*
 * Runs numbered blocks on worker threads and queues their outcomes for the calling thread. Push
 * feeds queue_, Serve takes blocks from it, and WorkOne puts each result in finished_ for
 * PopFinished; one mutex guards both queues and the stop flag.
 */
#include "cluster/LocalPool.h"

#include <new>
#include <system_error>

namespace orvi::cluster {

// Only a reference to work is kept, so the callable must outlive the pool.
LocalPool::LocalPool(int threads, const Work& work) : work_(work) {
    for (int t = 0; t < threads; ++t) {
        try {
            threads_.emplace_back(&LocalPool::Serve, this, t);
        } catch (const std::system_error&) {
            break;  // work with the threads that could be started
        }
    }
}

LocalPool::~LocalPool() { Stop(); }

void LocalPool::WorkOne(int worker, int block) {
    bool refused = false;
    try {
        work_(worker, block);
    } catch (const std::bad_alloc&) {
        refused = true;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_.push_back({block, refused});
    }
    finishedSignal_.notify_all();
}

void LocalPool::Serve(int worker) {
    for (;;) {
        int block;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            queued_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            // Tested before the queue, so a stopping worker takes no further block.
            if (stop_) return;
            block = queue_.front();
            queue_.pop_front();
        }
        WorkOne(worker, block);
    }
}

void LocalPool::Push(int block) {
    if (threads_.empty()) {
        // The block is finished before Push returns, and its result is collected through
        // PopFinished as usual.
        WorkOne(0, block);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(block);
    }
    queued_.notify_one();
}

bool LocalPool::PopFinished(Finished& finished) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_.empty()) return false;
    finished = finished_.front();
    finished_.pop_front();
    return true;
}

void LocalPool::WaitFinished(std::chrono::microseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns at once when a result is already queued, so a signal sent before the wait is not
    // missed.
    finishedSignal_.wait_for(lock, timeout, [this] { return !finished_.empty(); });
}

void LocalPool::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    queued_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    // With no threads left to join, a second Stop, such as the destructor's, does no harm.
    threads_.clear();
}

}  // namespace orvi::cluster
