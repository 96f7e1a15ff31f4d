/*
 * Turns a series of maps, stored image by image, into one file where the bytes of a pixel lie
 * together. Run decides whether an earlier file can be kept and otherwise calls Write, which holds
 * the sources and hands blocks of lines to a pipeline. Worker threads fill a block's records and
 * write them in place, or pass them through the block's slot to process 0 when the pipeline is
 * shared. The take step then checks the slot, advances the progress and stops on a cancel or a
 * failure.
 */
#include "wholemap/TempFilePhase.h"

#include "wholemap/RunContext.h"

#include "cluster/Cluster.h"
#include "cluster/RunOrders.h"
#include "io/FileIo.h"
#include "maps/DateSource.h"
#include "run/PhasePipeline.h"
#include "trace/TraceStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace orvi::wholemap {
namespace {

using orvi::io::ErrnoText;
using orvi::io::WriteFully;

// Starts writing a part of a file to disk without waiting, so that the sync
// that makes the whole file durable at the end has little left to wait for.
void StartWriteback(int fd, long long offset, size_t bytes) {
    ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(bytes), SYNC_FILE_RANGE_WRITE);
}

// The outcome of one block, filled by the thread that worked on it and read by the take step. A
// shared pipeline sends it between processes as bytes, so a new field has to go into both PackSlot
// and UnpackSlot.
struct Slot {
    bool ok = true;
    std::string error;
    // Separates an image that could not be read from a failed write: Write picks InputError or
    // TempFileError by it.
    bool inputFailed = false;
    std::vector<unsigned char> records;  // shared pipeline: written by process 0
};

// Buffers a worker keeps from block to block, resized rather than allocated anew.
struct Worker {
    std::vector<unsigned char> lines;    // one map's lines of a block
    std::vector<unsigned char> records;  // the block's records
};

// Fills the records of lines first..first+count-1 from the sources: map k's
// byte at record offset k, the missing byte where a map does not cover the pixel.
bool FillRecords(const std::vector<const orvi::DateSource*>& sources, int first, int count, int width,
                 unsigned char missing, Worker& worker, std::string& error) {
    const size_t recordBytes = sources.size();
    const size_t lineBytes = static_cast<size_t>(width) * recordBytes;
    worker.records.resize(static_cast<size_t>(count) * lineBytes);
    for (size_t k = 0; k < sources.size(); ++k) {
        const orvi::DateSource* source = sources[k];
        // Lines and columns of the block this map covers.
        int lines = 0;
        int covered = 0;
        if (source) {
            lines = std::max(0, std::min(count, source->Height() - first + 1));
            covered = std::min(width, source->Width());
        }
        if (lines > 0) {
            worker.lines.resize(static_cast<size_t>(lines) * static_cast<size_t>(covered));
            if (!source->ReadBytes(first, lines, covered, worker.lines.data(), error)) return false;
        }
        for (int line = 0; line < count; ++line) {
            // Map k fills one byte in each record, starting at k. With 3 maps and a width of 4 a
            // line takes 12 bytes, and map 1 writes bytes 1, 4, 7 and 10 of it.
            unsigned char* out = worker.records.data() + static_cast<size_t>(line) * lineBytes + k;
            // Past the map's last line nothing was read: have is 0, row is not used, and the whole
            // line becomes missing.
            const int have = line < lines ? covered : 0;
            const unsigned char* row = worker.lines.data() + static_cast<size_t>(line) * static_cast<size_t>(covered);
            for (int j = 0; j < have; ++j) out[static_cast<size_t>(j) * recordBytes] = row[j];
            for (int j = have; j < width; ++j) out[static_cast<size_t>(j) * recordBytes] = missing;
        }
    }
    return true;
}

// A failed block sends a size of 0 and no records, since its error is all that process 0 needs.
// UnpackSlot reads the fields in this same order.
void PackSlot(const Slot& slot, std::vector<char>& bytes) {
    BytePacker packer(bytes);
    packer.Put(slot.ok);
    packer.Put(slot.inputFailed);
    packer.PutText(slot.error);
    packer.Put(static_cast<unsigned long long>(slot.ok ? slot.records.size() : 0));
    if (slot.ok) packer.PutBytes(slot.records.data(), slot.records.size());
}

void UnpackSlot(Slot& slot, const char* bytes, size_t size, size_t expectedBytes) {
    ByteUnpacker unpacker(bytes, size);
    slot.ok = unpacker.Get<bool>();
    slot.inputFailed = unpacker.Get<bool>();
    slot.error = unpacker.GetText();
    slot.records.resize(static_cast<size_t>(unpacker.Get<unsigned long long>()));
    unpacker.GetBytes(slot.records.data(), slot.records.size());
    // A message cut short, or a good block of the wrong size, becomes a failed block. Clearing
    // inputFailed makes Write report it as a temporary file error, not as an unreadable image.
    if (!unpacker.ok() || (slot.ok && slot.records.size() != expectedBytes)) {
        slot.ok = false;
        slot.inputFailed = false;
        slot.error = "the records of a block arrived damaged";
    }
}

// Releases the sources held for the phase when it ends.
struct ReleaseAll {
    std::vector<const orvi::DateSource*>& sources;
    ~ReleaseAll() {
        for (const orvi::DateSource* source : sources)
            if (source) source->Release();
    }
};

struct EndStage {
    orvi::ProgressObserver& progress;
    ~EndStage() { progress.End(); }
};

}  // namespace

// On a process other than 0 a failed Hold still returns true: the process stays in the phase and
// answers its blocks with openError_, so that process 0 learns the reason and reports it.
bool TempFilePhase::HoldSources(std::vector<const orvi::DateSource*>& sources) {
    const bool leader = orvi::cluster::Rank() == 0;
    for (int k = 0; k < context_.Dates(); ++k) {
        const orvi::DateSource* source = &context_.series.Source(k);
        if (!source->Header().IsLoaded()) continue;
        std::string error;
        if (!leader && !source->Hold(error)) {
            openError_ = error + " on " + orvi::cluster::Describe(orvi::cluster::Rank());
            break;
        }
        if (leader && !source->Hold(error)) {
            trace_err << "IDA File error: " << error << " in WriteTempFile()\n";
            context_.report.outcome = Outcome::InputError;
            context_.report.problem = error;
            return false;
        }
        // Set only once the source is held, so that ReleaseAll releases just those. A map that did
        // not load leaves its entry null, which FillRecords turns into missing bytes.
        sources[static_cast<size_t>(k)] = source;
    }
    return true;
}

int TempFilePhase::Write(const char* fileName) {
    WholeMapStatistics& report = context_.report;
    const IDAmap& ref = context_.series.GetMap(context_.series.ReferenceIndex());
    const int height = context_.Height();
    const int width = context_.Width();
    const int n = context_.Dates();
    report.tempLinesDone = 0;
    // In a distributed run only process 0 writes the file: the others send
    // it the records of their blocks.
    const bool leader = orvi::cluster::Rank() == 0;

    orvi::ProgressObserver& progress = context_.Progress();
    progress.Begin("Save to Temporary file", 0, height, "Line");
    progress.Advance(0);
    EndStage endStage{progress};

    // Always a new file: whatever was under the name (a link to an image, a
    // link to another file) is removed, never written through.
    FdCloser temp;
    if (leader) {
        ::unlink(fileName);  // what cannot be removed shows when the file is created
        temp.fd = ::open(fileName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    }
    if (leader && temp.fd < 0) {
        trace_err << "Temporary file error: cannot create " << fileName << " (" << ErrnoText(errno)
                  << ") in WriteTempFile()\n";
        report.outcome = Outcome::TempFileError;
        return 0;
    }
    // The line sources: the maps that loaded; the others give missing
    // samples. Their files stay open for the phase.
    std::vector<const orvi::DateSource*> sources(static_cast<size_t>(n));
    // Declared before HoldSources is called, so that sources held before a failure are released
    // too, and before the pipeline, which is destroyed first and so cannot outlive them.
    ReleaseAll releaseAll{sources};
    // The order to the other processes goes out only after process 0 holds its own sources; if
    // that fails, they are not called into the phase.
    if (!HoldSources(sources) || (leader && orvi::cluster::Distributed() && !context_.OrderPhase(orvi::cluster::TempFileOrder()))) {
        temp.Remove(fileName);
        return 0;
    }

    const int blockLines = context_.BlockLinesFor(width, n);
    const size_t lineBytes = static_cast<size_t>(width) * static_cast<size_t>(n);
    PhaseWork<Slot, Worker> phase(1, height, blockLines, context_.ThreadCount(),
                                  static_cast<long long>(blockLines) * static_cast<long long>(lineBytes),
                                  [] { return Worker(); });
    PhasePipeline& pipeline = phase.pipeline;

    auto work = [&](int w, int block) {
        Slot& slot = phase.SlotFor(block);
        Worker& worker = phase.WorkerAt(w);
        const int first = pipeline.FirstLine(block);
        slot.ok = true;
        slot.error.clear();
        slot.inputFailed = false;
        if (!openError_.empty()) {
            slot.ok = false;
            slot.inputFailed = true;
            slot.error = openError_;
            return;
        }
        if (!FillRecords(sources, first, pipeline.LineCount(block), width, ref.Missing, worker, slot.error)) {
            slot.ok = false;
            slot.inputFailed = true;
            return;
        }
        if (pipeline.Shared()) {
            // The swap hands over the records without a copy and gives the worker the slot's old
            // buffer to fill next.
            slot.records.swap(worker.records);
            return;
        }
        const long long offset = static_cast<long long>(first - 1) * static_cast<long long>(lineBytes);
        if (!WriteFully(temp.fd, worker.records.data(), worker.records.size(), offset)) {
            slot.ok = false;
            slot.error = ErrnoText(errno);
            return;
        }
        StartWriteback(temp.fd, offset, worker.records.size());
    };
    auto pack = [&](int block, std::vector<char>& bytes) { PackSlot(phase.SlotFor(block), bytes); };
    auto unpack = [&](int block, const char* bytes, size_t size) {
        UnpackSlot(phase.SlotFor(block), bytes, size, static_cast<size_t>(pipeline.LineCount(block)) * lineBytes);
    };

    bool cancelled = false;
    const Slot* failed = nullptr;
    auto take = [&](int block) {
        Slot& slot = phase.SlotFor(block);
        const int first = pipeline.FirstLine(block);
        const long long offset = static_cast<long long>(first - 1) * static_cast<long long>(lineBytes);
        // The records of a shared pipeline are written here because only process 0 has the file
        // open. A failed write marks the slot, and the loop below then stops as for a block that
        // arrived failed.
        if (pipeline.Shared() && slot.ok) {
            if (WriteFully(temp.fd, slot.records.data(), slot.records.size(), offset)) {
                StartWriteback(temp.fd, offset, slot.records.size());
            } else {
                slot.ok = false;
                slot.error = ErrnoText(errno);
            }
        }
        // The cancel is looked at first, so it wins over a failure on the same line. A failed
        // block stops at its first line, which leaves tempLinesDone at the last line taken before
        // it.
        for (int i = first; i < first + pipeline.LineCount(block); ++i) {
            if (progress.Advance(i)) {
                cancelled = true;
                return false;
            }
            if (!slot.ok) {
                failed = &slot;
                return false;
            }
            report.tempLinesDone = i;
        }
        return true;
    };
    pipeline.Run(work, pack, unpack, take);
    report.blocks += pipeline.Figures().blocks;
    report.remoteBlocks += pipeline.Figures().remoteBlocks;
    report.tempBytesReceived += pipeline.Figures().bytesReceived;
    report.coordinatorSeconds += pipeline.Figures().coordinatorSeconds;
    if (!leader) return 1;  // what happened is process 0's to tell

    if (pipeline.OutOfMemory()) {
        context_.ReportOutOfMemory();
        report.phase = WholeMapStatistics::Phase::TempFile;
        return 0;  // the part written stays, as after a cancel
    }
    if (cancelled) {
        report.outcome = Outcome::Cancelled;
        report.phase = WholeMapStatistics::Phase::TempFile;
        return 0;  // the part written stays
    }
    int error = 0;
    // The data must reach the disk before the file counts as complete, and close can still report
    // a write error. errno is copied at once, before another call changes it; fd becomes -1 so
    // that the descriptor is not closed a second time.
    if (!failed && ::fdatasync(temp.fd) != 0) error = errno;
    if (!failed && !error && ::close(temp.fd) != 0) error = errno;
    if (!failed && !error) temp.fd = -1;
    if (failed && failed->inputFailed) {
        trace_err << "IDA File error: " << failed->error << " in WriteTempFile()\n";
        report.outcome = Outcome::InputError;
        report.problem = failed->error;
        temp.Remove(fileName);
        return 0;
    }
    if (failed || error) {
        trace_err << "Temporary file error: cannot write " << fileName << " ("
                  << (failed ? failed->error : ErrnoText(error)) << ") in WriteTempFile()\n";
        report.outcome = Outcome::TempFileError;
        temp.Remove(fileName);
        return 0;
    }
    return 1;
}

bool TempFilePhase::Run(RunState& run) {
    WholeMapStatistics& report = context_.report;
    report.phase = WholeMapStatistics::Phase::TempFile;
    if (context_.GdalSeries()) return true;
    const char* name = TimeSerieMap::kTempFileName;
    const RunCheckpoint& cp = run.resumeFrom;
    const FileStamp tmp = StampFile("tmp", name, false);
    // The size alone would not tell a file rewritten or replaced under the same name, so both
    // times and the inode must match the checkpoint too. A kept file must not pass through Write,
    // which begins by removing it.
    const bool reuse = run.resuming && cp.tmpComplete && tmp.size == cp.tmpSize && tmp.mtimeNs == cp.tmpMtimeNs &&
                       tmp.ctimeNs == cp.tmpCtimeNs && tmp.inode == cp.tmpInode;
    if (reuse) {
        report.tempLinesDone = context_.Height();
    } else if (Write(name) == 0) {
        // Write can return 0 without having set an outcome; the run then ends as cancelled rather
        // than as not run.
        if (report.outcome == Outcome::NotRun) report.outcome = Outcome::Cancelled;
        return false;
    }
    run.temp.fd = ::open(name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (run.temp.fd < 0) {
        trace_err << "Temporary file error: cannot open " << name << " for reading (" << ErrnoText(errno)
                  << ") in ProcessAll()\n";
        report.outcome = Outcome::TempFileError;
        return false;
    }
    return true;
}

}  // namespace orvi::wholemap
