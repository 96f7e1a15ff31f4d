// The memory the whole-map run may take, and the number of threads that fit
// in it. A run started under an address-space limit (ulimit -v, RLIMIT_AS)
// or in a control group with a memory limit (a container, a batch job)
// lowers its threads in flight to what the limit holds, instead of failing
// when an allocation is refused.
#pragma once

#include <string>

namespace orvi::run {

struct MemoryLimit {
    enum class Kind { None, AddressSpace, ControlGroup };
    Kind kind = Kind::None;
    long long limitBytes = 0;  // the limit itself
    long long usedBytes = 0;   // what the process already takes of it
    // "256 MiB of address space", "512 MiB (control group)"; empty for None.
    std::string Describe() const;
};

// The tighter of the process's address-space limit (against its virtual
// size) and its control group's memory limit (against the group's current
// use, cgroup v2 or v1). Kind None when neither limits the process.
MemoryLimit CurrentMemoryLimit();

// What one thread of the run takes: its block buffers (the pipeline keeps
// about three blocks a thread) and, against an address-space limit, its
// stack, which is reserved whole.
long long ThreadBytes(const MemoryLimit& limit, long long blockBytes);

// The threads, from 1 to `wanted`, whose buffers fit in what the limit
// leaves after `reserveBytes` (results, GDAL's cache, the libraries' own
// needs). `wanted` when there is no limit; at least 1.
int ThreadsWithin(const MemoryLimit& limit, long long threadBytes, long long reserveBytes, int wanted);

// Under an address-space limit glibc's per-thread heaps each reserve 64 MiB
// of addresses: the threads then share a few heaps. Nothing changes without
// a limit.
void ShareHeapsUnder(const MemoryLimit& limit);

}  // namespace orvi::run
