// The ordered block pipeline of one process: image lines are cut into blocks
// of consecutive lines; this process's threads do the work of the blocks in
// any order, at most a few blocks ahead, and the calling thread takes each
// finished block in line order. Whatever the workers write stays in the
// block's slot until the calling thread takes it, so the files written from
// there do not depend on the number of threads or on timing.
#pragma once

#include <chrono>
#include <functional>

namespace orvi::cluster {

class LinePipeline {
public:
    // Lines firstLine..lastLine (from 1; none when lastLine < firstLine), in
    // blocks of blockLines lines (at least 1), on `threads` workers (1: the
    // calling thread does everything, no thread is started, unless Run is
    // given a watch).
    LinePipeline(int firstLine, int lastLine, int blockLines, int threads);

    int BlockCount() const { return blocks_; }
    // The slots a caller prepares: block b uses slot SlotOf(b). A slot is
    // reused only after the calling thread has taken its previous block.
    int SlotCount() const { return slots_; }
    int SlotOf(int block) const { return block % slots_; }
    // Workers that may run at once; each gets its own index in [0, WorkerCount()).
    int WorkerCount() const { return threads_; }
    int FirstLine(int block) const { return firstLine_ + block * blockLines_; }
    int LineCount(int block) const;

    // Work(worker, block) runs on a worker; Take(block) runs on the calling
    // thread, in block order, once the block's work is done, and returns
    // false to stop the pipeline (the workers then finish the block they hold
    // and start no other). Returns true when every block was taken. Both
    // must not throw, but for std::bad_alloc: an allocation refused in
    // either stops the pipeline as a false Take does (the blocks before a
    // block whose work was refused are still taken), and OutOfMemory() tells so.
    using Work = std::function<void(int worker, int block)>;
    using Take = std::function<bool(int block)>;
    bool Run(const Work& work, const Take& take);

    // The same with a watch: Watch() runs on the calling thread about every
    // `interval` for as long as the run lasts, while it waits for the next
    // block as well as between takes, and returns false to stop the pipeline
    // as Take does. The work then always runs on worker threads, even with one
    // thread, so that a long block does not keep the watch waiting.
    using Watch = std::function<bool()>;
    bool Run(const Work& work, const Take& take, const Watch& watch, std::chrono::milliseconds interval);

    // True when the last Run stopped for an allocation that failed.
    bool OutOfMemory() const { return outOfMemory_; }

private:
    int firstLine_;
    int lastLine_;
    int blockLines_;
    int blocks_;
    int threads_;
    int slots_;
    bool outOfMemory_ = false;
};

}  // namespace orvi::cluster
