// The pipeline of one phase of the whole-map run (orvi::cluster::BlockPipeline):
// the blocks of lines are worked on this process's threads, and in a
// distributed run shared among the processes too, which then pack the work
// of a block done elsewhere into bytes for process 0. The blocks are taken
// in line order on the calling thread of process 0.
#pragma once

#include "cluster/BlockPipeline.h"

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace orvi::run {

class PhasePipeline {
public:
    // blockBytes: about what a block's slot holds (see orvi::cluster::BlockPipeline).
    PhasePipeline(int firstLine, int lastLine, int blockLines, int threads, long long blockBytes);

    // True when other processes work blocks of this phase too.
    bool Shared() const { return shared_; }
    int SlotCount() const { return blocks_.SlotCount(); }
    int SlotOf(int block) const { return blocks_.SlotOf(block); }
    int WorkerCount() const { return blocks_.WorkerCount(); }
    int FirstLine(int block) const { return blocks_.FirstLine(block); }
    int LineCount(int block) const { return blocks_.LineCount(block); }

    // As orvi::cluster::BlockPipeline::Run; alone, Pack and Unpack are not called.
    bool Run(const orvi::cluster::BlockPipeline::Work& work, const orvi::cluster::BlockPipeline::Pack& pack,
             const orvi::cluster::BlockPipeline::Unpack& unpack, const orvi::cluster::BlockPipeline::Take& take);
    // True when Run stopped for an allocation that failed.
    bool OutOfMemory() const { return blocks_.OutOfMemory(); }
    // Process 0's figures of a shared phase (all zero alone).
    orvi::cluster::PipelineFigures Figures() const;

private:
    bool shared_;
    orvi::cluster::BlockPipeline blocks_;
};

// A phase's pipeline with what its blocks and threads work in, made the same
// way for every phase: one Slot per block in flight (block b uses
// SlotFor(b)), one Worker per thread (made by makeWorker, used by one thread
// at a time).
template <typename Slot, typename Worker>
struct PhaseWork {
    template <typename MakeWorker>
    PhaseWork(int firstLine, int lastLine, int blockLines, int threads, long long blockBytes,
              MakeWorker makeWorker)
        : pipeline(firstLine, lastLine, blockLines, threads, blockBytes),
          slots(static_cast<size_t>(pipeline.SlotCount())) {
        workers.reserve(static_cast<size_t>(pipeline.WorkerCount()));
        for (int w = 0; w < pipeline.WorkerCount(); ++w) workers.push_back(makeWorker());
    }
    Slot& SlotFor(int block) { return slots[static_cast<size_t>(pipeline.SlotOf(block))]; }
    Worker& WorkerAt(int worker) { return workers[static_cast<size_t>(worker)]; }

    PhasePipeline pipeline;
    std::vector<Slot> slots;
    std::vector<Worker> workers;
};

// Appends values to the packed bytes of a block.
class BytePacker {
public:
    explicit BytePacker(std::vector<char>& bytes) : bytes_(bytes) {}
    template <typename T>
    void Put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        PutBytes(&value, sizeof value);
    }
    void PutBytes(const void* data, size_t size) {
        const size_t at = bytes_.size();
        bytes_.resize(at + size);
        if (size > 0) std::memcpy(bytes_.data() + at, data, size);
    }
    void PutText(const std::string& text) {
        Put(static_cast<unsigned long long>(text.size()));
        PutBytes(text.data(), text.size());
    }

private:
    std::vector<char>& bytes_;
};

// Reads them back in the same order; reading past the end gives zeros and
// makes ok() false.
class ByteUnpacker {
public:
    ByteUnpacker(const char* bytes, size_t size) : at_(bytes), end_(bytes + size) {}
    template <typename T>
    T Get() {
        static_assert(std::is_trivially_copyable_v<T>);
        T value{};
        GetBytes(&value, sizeof value);
        return value;
    }
    void GetBytes(void* data, size_t size) {
        if (static_cast<size_t>(end_ - at_) < size) {
            ok_ = false;
            std::memset(data, 0, size);
            at_ = end_;
            return;
        }
        if (size > 0) std::memcpy(data, at_, size);
        at_ += size;
    }
    std::string GetText() {
        const auto size = Get<unsigned long long>();
        if (static_cast<unsigned long long>(end_ - at_) < size) {
            ok_ = false;
            at_ = end_;
            return {};
        }
        std::string text(at_, static_cast<size_t>(size));
        at_ += size;
        return text;
    }
    bool ok() const { return ok_ && at_ == end_; }

private:
    const char* at_;
    const char* end_;
    bool ok_ = true;
};

}  // namespace orvi::run
