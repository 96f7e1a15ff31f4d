// The exchange of the distributed pipeline. Process 0 sends a block number
// (kAssign) to a process that has room for it; that process sends back the
// block's packed work (kResult: the block number, then the bytes), or
// kRefused (the block number) when its work ran out of memory. At the end
// process 0 sends kStopped or kFinished in place of a block number, and each
// process answers kDone once its threads have stopped: nothing of this Run
// is left in flight when it returns.
#include "cluster/BlockPipeline.h"

#include "cluster/Cluster.h"
#include "cluster/LocalPool.h"
#include "cluster/Transport.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

namespace orvi::cluster {
namespace {

enum Tag : int { kAssign = 101, kResult = 102, kDone = 103, kRefused = 104 };
constexpr int kFinished = -1;  // every block was taken
constexpr int kStopped = -2;   // process 0 stopped the pipeline
constexpr auto kIdleWait = std::chrono::microseconds(200);

// CPU time of the calling thread: what process 0's exchange costs, not the
// time it waited for a core.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

}  // namespace

bool BlockPipeline::Run(const Work& work, const Pack& pack, const Unpack& unpack, const Take& take) {
    figures_ = PipelineFigures();
    outOfMemory_ = false;
    if (!Distributed()) return RunAlone(work, take);
    return Rank() == 0 ? RunCoordinator(work, unpack, take) : RunFollower(work, pack);
}

bool BlockPipeline::RunCoordinator(const Work& work, const Unpack& unpack, const Take& take) {
    const MPI_Comm comm = Communicator();
    const int processes = Size();
    std::vector<int> credits = aheadOf_;
    std::vector<char> done(static_cast<size_t>(slots_), 0);
    std::vector<char> buffer;
    LocalPool pool(aheadOf_[0] > 0 ? threads_ : 0, work);
    int nextBlock = 0;
    int taken = 0;
    int nextProcess = 0;
    bool complete = true;

    // Hands out blocks while a process has room and the block's slot is free.
    auto assign = [&] {
        bool any = false;
        while (nextBlock < blocks_ && nextBlock < taken + slots_) {
            int chosen = -1;
            for (int i = 0; i < processes && chosen < 0; ++i) {
                const int p = (nextProcess + i) % processes;
                if (credits[static_cast<size_t>(p)] > 0) chosen = p;
            }
            if (chosen < 0) break;
            nextProcess = (chosen + 1) % processes;
            --credits[static_cast<size_t>(chosen)];
            if (chosen == 0) {
                pool.Push(nextBlock);
            } else {
                MPI_Send(&nextBlock, 1, MPI_INT, chosen, kAssign, comm);
            }
            ++nextBlock;
            any = true;
        }
        return any;
    };

    while (taken < blocks_) {
        const double exchangeStart = ThreadSeconds();
        bool progress = false;
        for (;;) {
            int arrived = 0;
            MPI_Status status;
            MPI_Iprobe(MPI_ANY_SOURCE, kResult, comm, &arrived, &status);
            if (!arrived) break;
            int size = 0;
            MPI_Get_count(&status, MPI_BYTE, &size);
            buffer.resize(static_cast<size_t>(size));
            MPI_Recv(buffer.data(), size, MPI_BYTE, status.MPI_SOURCE, kResult, comm, MPI_STATUS_IGNORE);
            int block = 0;
            std::memcpy(&block, buffer.data(), sizeof block);
            unpack(block, buffer.data() + sizeof block, buffer.size() - sizeof block);
            done[static_cast<size_t>(SlotOf(block))] = 1;
            ++credits[static_cast<size_t>(status.MPI_SOURCE)];
            ++figures_.remoteBlocks;
            figures_.bytesReceived += size;
            progress = true;
        }
        for (;;) {
            int arrived = 0;
            MPI_Iprobe(MPI_ANY_SOURCE, kRefused, comm, &arrived, MPI_STATUS_IGNORE);
            if (!arrived) break;
            int block = 0;
            MPI_Recv(&block, sizeof block, MPI_BYTE, MPI_ANY_SOURCE, kRefused, comm, MPI_STATUS_IGNORE);
            outOfMemory_ = true;
        }
        for (LocalPool::Finished finished; pool.PopFinished(finished);) {
            if (finished.refused) {
                outOfMemory_ = true;
                continue;
            }
            done[static_cast<size_t>(SlotOf(finished.block))] = 1;
            ++credits[0];
            progress = true;
        }
        figures_.coordinatorSeconds += ThreadSeconds() - exchangeStart;
        // A block some process could not work stops the pipeline: it would
        // never be taken.
        if (outOfMemory_) {
            complete = false;
            break;
        }
        const double assignStart = ThreadSeconds();
        if (assign()) progress = true;
        figures_.coordinatorSeconds += ThreadSeconds() - assignStart;

        bool stop = false;
        while (taken < blocks_ && done[static_cast<size_t>(SlotOf(taken))]) {
            done[static_cast<size_t>(SlotOf(taken))] = 0;
            const bool goOn = take(taken);
            ++taken;
            ++figures_.blocks;
            progress = true;
            if (!goOn) {
                stop = true;
                break;
            }
        }
        if (stop) {
            complete = false;
            break;
        }
        if (!progress) pool.WaitFinished(kIdleWait);
    }

    pool.Stop();
    const int end = complete ? kFinished : kStopped;
    for (int p = 1; p < processes; ++p) MPI_Send(&end, 1, MPI_INT, p, kAssign, comm);
    // Work sent before a process heard of the end is dropped.
    for (int waiting = processes - 1; waiting > 0;) {
        int arrived = 0;
        MPI_Status status;
        MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, comm, &arrived, &status);
        if (!arrived) {
            std::this_thread::sleep_for(kIdleWait);
            continue;
        }
        int size = 0;
        MPI_Get_count(&status, MPI_BYTE, &size);
        buffer.resize(static_cast<size_t>(std::max(size, 1)));
        MPI_Recv(buffer.data(), size, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, comm,
                 MPI_STATUS_IGNORE);
        if (status.MPI_TAG == kDone) --waiting;
    }
    return complete;
}

bool BlockPipeline::RunFollower(const Work& work, const Pack& pack) {
    const MPI_Comm comm = Communicator();
    std::vector<int> freeSlots;
    for (int s = slots_ - 1; s >= 0; --s) freeSlots.push_back(s);
    std::vector<char> bytes;
    LocalPool pool(threads_, work);
    int end = 0;
    while (end == 0) {
        bool progress = false;
        for (;;) {
            int arrived = 0;
            MPI_Iprobe(0, kAssign, comm, &arrived, MPI_STATUS_IGNORE);
            if (!arrived) break;
            int block = 0;
            MPI_Recv(&block, 1, MPI_INT, 0, kAssign, comm, MPI_STATUS_IGNORE);
            if (block < 0) {
                end = block;
                break;
            }
            // Process 0 never gives more blocks than this process holds.
            slotOf_[static_cast<size_t>(block)] = freeSlots.back();
            freeSlots.pop_back();
            pool.Push(block);
            progress = true;
        }
        if (end != 0) break;
        for (LocalPool::Finished finished; pool.PopFinished(finished);) {
            const int block = finished.block;
            progress = true;
            if (finished.refused) {
                // Process 0 stops the run; this process waits for its word.
                MPI_Send(&block, sizeof block, MPI_BYTE, 0, kRefused, comm);
                continue;
            }
            bytes.resize(sizeof block);
            std::memcpy(bytes.data(), &block, sizeof block);
            pack(block, bytes);
            MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, 0, kResult, comm);
            freeSlots.push_back(slotOf_[static_cast<size_t>(block)]);
            progress = true;
        }
        if (!progress) pool.WaitFinished(kIdleWait);
    }
    pool.Stop();
    MPI_Send(nullptr, 0, MPI_BYTE, 0, kDone, comm);
    return end == kFinished;
}

}  // namespace orvi::cluster
