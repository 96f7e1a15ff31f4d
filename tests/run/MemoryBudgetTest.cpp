// The threads a memory limit leaves room for: what the process already
// takes and the reserve come first, then whole threads, at least one, never
// more than asked; without a limit the threads asked.
#include "run/MemoryBudget.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

using orvi::run::MemoryLimit;
using orvi::run::ThreadBytes;
using orvi::run::ThreadsWithin;

namespace {

constexpr long long kMiB = 1LL << 20;

MemoryLimit Limit(MemoryLimit::Kind kind, long long limitMiB, long long usedMiB) {
    MemoryLimit limit;
    limit.kind = kind;
    limit.limitBytes = limitMiB * kMiB;
    limit.usedBytes = usedMiB * kMiB;
    return limit;
}

TEST(MemoryBudget, ThreadsWithinTheLimit) {
    using Kind = MemoryLimit::Kind;
    struct Case {
        MemoryLimit limit;
        long long threadMiB, reserveMiB;
        int wanted, expected;
    } cases[] = {
        {Limit(Kind::None, 0, 0), 20, 48, 8, 8},                // no limit
        {Limit(Kind::AddressSpace, 256, 100), 20, 48, 8, 5},    // 108 MiB left: 5 threads
        {Limit(Kind::AddressSpace, 256, 100), 20, 48, 4, 4},    // room for more than asked
        {Limit(Kind::ControlGroup, 512, 500), 20, 48, 8, 1},    // no room: still one
        {Limit(Kind::ControlGroup, 1024, 0), 20, 48, 0, 1},     // 0 asked counts as 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThreadsWithin(c.limit, c.threadMiB * kMiB, c.reserveMiB * kMiB, c.wanted), c.expected)
            << c.limit.Describe() << " " << c.wanted;
}

// Against an address-space limit a thread's stack counts, reserved whole.
TEST(MemoryBudget, AStackCountsOnlyAgainstAddressSpace) {
    rlimit stack{};
    ASSERT_EQ(::getrlimit(RLIMIT_STACK, &stack), 0);
    const long long block = 3 * kMiB;
    const long long group = ThreadBytes(Limit(MemoryLimit::Kind::ControlGroup, 512, 0), block);
    const long long space = ThreadBytes(Limit(MemoryLimit::Kind::AddressSpace, 512, 0), block);
    EXPECT_GE(group, 3 * block);
    const long long stackBytes =
        stack.rlim_cur == RLIM_INFINITY ? 8 * kMiB : static_cast<long long>(stack.rlim_cur);
    EXPECT_EQ(space - group, stackBytes);
}

TEST(MemoryBudget, DescribesTheLimit) {
    EXPECT_EQ(Limit(MemoryLimit::Kind::AddressSpace, 256, 0).Describe(), "256 MiB of address space");
    EXPECT_EQ(Limit(MemoryLimit::Kind::ControlGroup, 512, 0).Describe(),
              "512 MiB (the control group's memory limit)");
    EXPECT_EQ(Limit(MemoryLimit::Kind::None, 0, 0).Describe(), "");
}

}  // namespace
