#include "cluster/BlockPipeline.h"

#include "cluster/Cluster.h"

#include <algorithm>
#include <string>

namespace orvi::cluster {

BlockPipeline::BlockPipeline(int firstLine, int lastLine, int blockLines, int threads,
                             long long blockBytes, bool coordinatorWorks)
    : firstLine_(firstLine), lastLine_(lastLine), blockLines_(std::max(blockLines, 1)) {
    const long lines = std::max(0L, static_cast<long>(lastLine) - firstLine + 1);
    blocks_ = static_cast<int>((lines + blockLines_ - 1) / blockLines_);
    threads_ = std::max(1, threads);
    if (!Distributed()) {
        alone_.emplace(firstLine, lastLine, blockLines, threads);
        ahead_ = 1;
        slots_ = alone_->SlotCount();
        return;
    }
    slotOf_.assign(static_cast<size_t>(blocks_), 0);
    // Enough blocks in hand to keep a process's threads busy while its
    // finished blocks travel to process 0.
    const bool coordinator = Rank() == 0;
    ahead_ = coordinator ? (coordinatorWorks ? threads_ + 1 : 0) : threads_ + 2;
    const std::vector<std::string> aheads = Gather(std::to_string(ahead_));
    if (!coordinator) {
        slots_ = ahead_;
        std::fill(slotOf_.begin(), slotOf_.end(), -1);  // given as blocks arrive
        return;
    }
    long window = 0;
    for (const std::string& text : aheads) {
        aheadOf_.push_back(std::stoi(text));
        window += aheadOf_.back();
    }
    // Twice the blocks in flight: a slow block does not stop the others while
    // process 0 waits to take it; within the memory budget, which then
    // leaves some processes waiting for work rather than process 0 without memory.
    long slots = 2 * window;
    if (blockBytes > 0)
        slots = std::min(slots, std::max(static_cast<long>(Size()),
                                         static_cast<long>(kSlotBudget / blockBytes)));
    slots_ = static_cast<int>(std::clamp(slots, 1L, std::max(1L, static_cast<long>(blocks_))));
    for (int b = 0; b < blocks_; ++b) slotOf_[static_cast<size_t>(b)] = b % slots_;
}

int BlockPipeline::LineCount(int block) const {
    return std::min(blockLines_, lastLine_ - FirstLine(block) + 1);
}

bool BlockPipeline::RunAlone(const Work& work, const Take& take) {
    const bool complete = alone_->Run(work, [&](int block) {
        ++figures_.blocks;
        return take(block);
    });
    outOfMemory_ = alone_->OutOfMemory();
    return complete;
}

}  // namespace orvi::cluster
