#include "run/RunOptions.h"

#include <algorithm>
#include <thread>

namespace orvi::run {

int RunOptions::ThreadCount() const {
    if (threads > 0) return threads;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

int BlockLinesFor(int width, int dates, int setting) {
    if (setting > 0) return setting;
    // About a mebibyte of records per block: large reads, small memory.
    constexpr long kBlockBytes = 1L << 20;
    const long lineBytes = std::max(1L, static_cast<long>(width) * std::max(dates, 1));
    return static_cast<int>(std::clamp(kBlockBytes / lineBytes, 1L, 64L));
}

}  // namespace orvi::run
