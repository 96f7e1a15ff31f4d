/*
 * Finds which memory limit binds the process and turns it into a thread count. CurrentMemoryLimit
 * reads the address-space limit and the control group's from the kernel and returns the one with
 * less left. That result goes to ThreadBytes for the cost of one thread, which ThreadsWithin then
 * divides into the room left. A limit that is absent or cannot be read counts as none.
 */
#include "run/MemoryBudget.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

namespace orvi::run {

namespace {

constexpr long long kMiB = 1LL << 20;

// A field of /proc/self/status in bytes ("VmSize"); 0 when absent.
long long StatusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    // The colon keeps a longer field name from matching; the kernel gives kibibytes, so "VmSize:
    // 2048 kB" is 2097152 bytes.
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::atoll(line.c_str() + field.size() + 1) * 1024;
    return 0;
}

// The first number in a file, or -1 ("max", absent, unreadable).
long long NumberIn(const std::string& path) {
    std::ifstream file(path);
    std::string text;
    if (!(file >> text) || text.empty() || text[0] < '0' || text[0] > '9') return -1;
    return std::atoll(text.c_str());
}

// The folder of this process's control group under /sys/fs/cgroup (v2:
// "0::/PATH"; v1: the memory controller's "N:memory:/PATH").
std::string ControlGroupFolder(bool& v2) {
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        if (line.rfind("0::", 0) == 0) {
            v2 = true;
            return "/sys/fs/cgroup" + line.substr(3);
        }
        // ":memory:" is 8 characters long, so "4:memory:/job" leaves "/job".
        const size_t memory = line.find(":memory:");
        if (memory != std::string::npos) {
            v2 = false;
            return "/sys/fs/cgroup/memory" + line.substr(memory + 8);
        }
    }
    return "";
}

MemoryLimit ControlGroupLimit() {
    MemoryLimit limit;
    bool v2 = true;
    const std::string folder = ControlGroupFolder(v2);
    if (folder.empty()) return limit;
    const long long max = NumberIn(folder + (v2 ? "/memory.max" : "/memory.limit_in_bytes"));
    // cgroup v1 says "no limit" with a number near the largest one.
    if (max <= 0 || max >= (LLONG_MAX / 4096) * 4096 / 2) return limit;
    limit.kind = MemoryLimit::Kind::ControlGroup;
    limit.limitBytes = max;
    // A use that cannot be read comes back as -1 and is taken as 0.
    limit.usedBytes = std::max(0LL, NumberIn(folder + (v2 ? "/memory.current" : "/memory.usage_in_bytes")));
    return limit;
}

MemoryLimit AddressSpaceLimit() {
    MemoryLimit limit;
    rlimit as{};
    if (::getrlimit(RLIMIT_AS, &as) != 0 || as.rlim_cur == RLIM_INFINITY) return limit;
    limit.kind = MemoryLimit::Kind::AddressSpace;
    limit.limitBytes = static_cast<long long>(as.rlim_cur);
    limit.usedBytes = StatusBytes("VmSize");
    return limit;
}

long long Left(const MemoryLimit& limit) { return limit.limitBytes - limit.usedBytes; }

}  // namespace

std::string MemoryLimit::Describe() const {
    const std::string mib = std::to_string(limitBytes / kMiB) + " MiB";
    switch (kind) {
        case Kind::AddressSpace: return mib + " of address space";
        case Kind::ControlGroup: return mib + " (the control group's memory limit)";
        case Kind::None: break;
    }
    return "";
}

MemoryLimit CurrentMemoryLimit() {
    const MemoryLimit space = AddressSpaceLimit();
    const MemoryLimit group = ControlGroupLimit();
    if (space.kind == MemoryLimit::Kind::None) return group;
    if (group.kind == MemoryLimit::Kind::None) return space;
    // What is left decides, not the size of the limit: 4096 MiB with 3000 used (1096 left) is
    // tighter than 2048 MiB with 500 used (1548 left).
    return Left(group) < Left(space) ? group : space;
}

long long ThreadBytes(const MemoryLimit& limit, long long blockBytes) {
    // Blocks of 10 MiB give 3 * 10 + 2 = 32 MiB, or 40 MiB with an 8 MiB stack under an
    // address-space limit.
    long long bytes = 3 * std::max(blockBytes, 0LL) + 2 * kMiB;  // blocks in flight, the worker's own buffers
    if (limit.kind == MemoryLimit::Kind::AddressSpace) {
        rlimit stack{};
        const bool known = ::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY;
        bytes += known ? static_cast<long long>(stack.rlim_cur) : 8 * kMiB;
    }
    return bytes;
}

int ThreadsWithin(const MemoryLimit& limit, long long threadBytes, long long reserveBytes, int wanted) {
    // At least 1, which also keeps the bounds of the clamp below in order.
    wanted = std::max(wanted, 1);
    if (limit.kind == MemoryLimit::Kind::None || threadBytes <= 0) return wanted;
    // With 300 MiB left, 100 reserved and 40 a thread, 200 / 40 gives 5 threads; a negative room
    // still gives 1.
    const long long room = Left(limit) - reserveBytes;
    return static_cast<int>(std::clamp(room / threadBytes, 1LL, static_cast<long long>(wanted)));
}

void ShareHeapsUnder(const MemoryLimit& limit) {
    // The cap binds only arenas made later, so this call belongs before the threads start.
    if (limit.kind == MemoryLimit::Kind::AddressSpace) ::mallopt(M_ARENA_MAX, 2);
}

}  // namespace orvi::run
