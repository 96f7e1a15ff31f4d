// The ordered block pipeline of the whole-map run across the processes of a
// distributed run. Image lines are cut into blocks of consecutive lines.
// Process 0 hands the blocks out as processes ask for work (a cloudy block
// costs more than a bare one, so the share of each process is not fixed in
// advance), a few blocks ahead per process, and works blocks on its own
// threads too. Each process works the blocks it holds on its own threads;
// the work of a block done elsewhere is packed into bytes, sent to process 0
// and unpacked there into the block's slot. Process 0 takes the blocks in
// line order, so whatever it writes from there does not depend on the
// number of processes, of threads, or on timing.
//
// Every process of the run constructs the pipeline with the same lines and
// block size and calls Run; Run returns when process 0 has taken every block
// or stopped. A process that runs alone runs the blocks through its
// LinePipeline.
#pragma once

#include "cluster/LinePipeline.h"

#include <functional>
#include <optional>
#include <vector>

namespace orvi::cluster {

// What process 0 measured during one Run.
struct PipelineFigures {
    long blocks = 0;            // blocks taken
    long remoteBlocks = 0;      // of those, worked by another process
    long long bytesReceived = 0;  // packed bytes process 0 received
    double coordinatorSeconds = 0;  // CPU time process 0's calling thread spent on the exchange:
                                    // handing out, receiving, unpacking (not waiting, not Take)
};

class BlockPipeline {
public:
    // Lines firstLine..lastLine (from 1), in blocks of blockLines lines, on
    // `threads` threads of this process. blockBytes: about what the slot of a
    // block holds; process 0 keeps at most kSlotBudget bytes of slots (but
    // at least one slot a process), so that its memory does not grow with
    // the number of processes. coordinatorWorks: whether process 0 works
    // blocks on its threads besides handing them out; every process must
    // pass the same.
    BlockPipeline(int firstLine, int lastLine, int blockLines, int threads, long long blockBytes = 0,
                  bool coordinatorWorks = true);
    static constexpr long long kSlotBudget = 2LL << 30;

    int BlockCount() const { return blocks_; }
    int FirstLine(int block) const { return firstLine_ + block * blockLines_; }
    int LineCount(int block) const;
    // The slots a caller prepares: block b uses slot SlotOf(b) from the time
    // its work starts (or its bytes arrive) until it is packed (or taken).
    int SlotCount() const { return alone_ ? alone_->SlotCount() : slots_; }
    int SlotOf(int block) const { return alone_ ? alone_->SlotOf(block) : slotOf_[static_cast<size_t>(block)]; }
    // Threads that may work at once; each gets its own index in [0, WorkerCount()).
    int WorkerCount() const { return alone_ ? alone_->WorkerCount() : threads_; }

    // Work(worker, block): on any process, on a worker thread.
    // Pack(block, bytes): on the process that worked a block (not process 0),
    // on the calling thread; appends the block's work to bytes.
    // Unpack(block, bytes, size): on process 0, on the calling thread, for a
    // block worked elsewhere.
    // Take(block): on process 0, on the calling thread, in block order; false
    // stops the pipeline on every process (the blocks being worked are
    // finished and dropped).
    // Returns true when every block was taken. None of them may throw, but
    // for std::bad_alloc in Work (and, alone, in Take): an allocation refused
    // on any process stops the pipeline, and OutOfMemory() on process 0 tells so.
    using Work = std::function<void(int worker, int block)>;
    using Pack = std::function<void(int block, std::vector<char>& bytes)>;
    using Unpack = std::function<void(int block, const char* bytes, size_t size)>;
    using Take = std::function<bool(int block)>;
    bool Run(const Work& work, const Pack& pack, const Unpack& unpack, const Take& take);

    // Process 0's figures of the last Run.
    const PipelineFigures& Figures() const { return figures_; }
    // True when the last Run stopped for an allocation that failed.
    bool OutOfMemory() const { return outOfMemory_; }

private:
    bool RunCoordinator(const Work& work, const Unpack& unpack, const Take& take);
    bool RunFollower(const Work& work, const Pack& pack);
    bool RunAlone(const Work& work, const Take& take);

    int firstLine_;
    int lastLine_;
    int blockLines_;
    int blocks_;
    int threads_;
    int ahead_;   // blocks this process holds at once
    int slots_;
    std::vector<int> aheadOf_;  // process 0: blocks each process holds at once
    std::vector<int> slotOf_;
    std::optional<LinePipeline> alone_;  // when the process runs alone
    PipelineFigures figures_;
    bool outOfMemory_ = false;
};

}  // namespace orvi::cluster
