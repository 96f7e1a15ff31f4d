/*
 * Records how far a run has come and, on resuming, brings the trace files back to that point. A
 * checkpoint gathers the stamps of the input files, the run's counts and the trace files' lengths,
 * and is then saved under one name. Resuming from the loading phase stamps the inputs again,
 * compares them with the kept stamps and cuts the trace files to the kept lengths. The two
 * TimeSerieMap methods at the end serve that phase, before there are counts or results to keep.
 */
#include "wholemap/Checkpoints.h"

#include "wholemap/RunContext.h"

#include "maps/TimeSerieMap.h"
#include "trace/TraceStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <utility>

namespace orvi::wholemap {
namespace {

// Closes the trace files (flushing them), syncs them and returns their sizes.
void SyncTraceFiles(long long& outBytes, long long& errBytes) {
    // Text still in a stream's buffer would be missing from the sizes read below. Closing costs
    // nothing later, as a stream reopens in append mode at its next write.
    trace_out.close();
    trace_err.close();
    long long* sizes[] = {&outBytes, &errBytes};
    const std::string names[] = {trace_out.file_name(), trace_err.file_name()};
    for (int f = 0; f < 2; ++f) {
        *sizes[f] = 0;
        // Without blocking: a trace file may be a named pipe, which has no
        // length to come back to and nothing to sync.
        const int fd = ::open(names[f].c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // A file that cannot be opened, or is not a regular one, keeps the length 0 set above.
        if (fd < 0) continue;
        struct stat status;
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
            *sizes[f] = status.st_size;
            ::fdatasync(fd);
        }
        ::close(fd);
    }
}

}  // namespace

void SaveCounts(const WholeMapStatistics& report, RunCheckpoint& checkpoint) {
    checkpoint.linesDone = report.linesDone;
    checkpoint.processed = report.pixelsProcessed;
    checkpoint.found = report.seasonsFound;
    checkpoint.failed = report.detectionFailures;
    checkpoint.skipped = report.pixelsSkipped;
    checkpoint.filled = report.pixelsFilled;
    checkpoint.unstored = report.unstoredValues;
    checkpoint.detected = report.detectedValues;
}

void RestoreCounts(const RunCheckpoint& checkpoint, WholeMapStatistics& report) {
    report.linesDone = checkpoint.linesDone;
    report.pixelsProcessed = checkpoint.processed;
    report.seasonsFound = checkpoint.found;
    report.detectionFailures = checkpoint.failed;
    report.pixelsSkipped = checkpoint.skipped;
    report.pixelsFilled = checkpoint.filled;
    report.unstoredValues = checkpoint.unstored;
    report.detectedValues = checkpoint.detected;
}

// With 500 bytes kept, a file of 800 is cut to 500, while one of 300 is left alone and makes the
// result false. A missing file counts as 0 bytes, so it passes only when nothing was kept. Closing
// first matters: buffered text flushed after the cut would bring back what was removed. The second
// file is handled even when the first one fails.
bool CutTraceFiles(long long outBytes, long long errBytes) {
    trace_out.close();
    trace_err.close();
    bool ok = true;
    for (const auto& [name, bytes] : {std::pair{trace_out.file_name(), outBytes},
                                      std::pair{trace_err.file_name(), errBytes}}) {
        struct stat status;
        const long long size = ::stat(name.c_str(), &status) == 0 ? status.st_size : 0;
        if (size < bytes) ok = false;
        else if (size > bytes && ::truncate(name.c_str(), static_cast<off_t>(bytes)) != 0) ok = false;
    }
    return ok;
}

bool TakeCheckpoint(RunContext& context, RunState& run, bool tmpComplete, bool saving) {
    const WholeMapStatistics& report = context.report;
    std::string& error = run.checkpointError;
    // Results reach the disk before the checkpoint that counts their lines as done; in the other
    // order, a crash in between could leave a checkpoint promising values that were never stored.
    // Committed plans are passed over.
    if (tmpComplete) {
        for (ResultPlan& plan : run.results)
            if (!plan.committed && !plan.writer->Sync(error)) return false;
    }
    orvi::run::RunCheckpoint checkpoint;
    checkpoint.files = run.stamps;
    checkpoint.tmpComplete = tmpComplete;
    if (tmpComplete) {
        const FileStamp tmp = StampFile("tmp", TimeSerieMap::kTempFileName, false);
        checkpoint.tmpSize = tmp.size;
        checkpoint.tmpMtimeNs = tmp.mtimeNs;
        checkpoint.tmpCtimeNs = tmp.ctimeNs;
        checkpoint.tmpInode = tmp.inode;
    }
    // Lengths are taken just before the save, so trace text written later lies beyond them and is
    // what a resume cuts off.
    SyncTraceFiles(checkpoint.stdoutBytes, checkpoint.stderrBytes);
    SaveCounts(report, checkpoint);
    checkpoint.saving = saving;
    // Set before the save, so a failed attempt moves this time forward too.
    run.lastCheckpoint = std::chrono::steady_clock::now();
    if (!checkpoint.Save(run.checkpointName, error)) return false;
    // These two describe the checkpoint on disk, so they change only once the save has succeeded.
    run.checkpointOnDisk = true;
    run.checkpointHasLines = tmpComplete;
    return true;
}

std::vector<FileStamp> StampRunFiles(const ParamSet& params, const std::vector<std::string>& files,
                                     const std::vector<std::vector<std::string>>& sources) {
    std::vector<FileStamp> stamps;
    for (FileStamp stamp :
         {StampFile("parameter", params.FileName, true), StampFile("list", params.ListFileName, true)}) {
        // Their content is what counts: an editor may save the same text anew.
        stamp.mtimeNs = stamp.ctimeNs = 0;
        stamp.inode = 0;
        stamps.push_back(stamp);
    }
    for (size_t k = 0; k < files.size(); ++k) {
        stamps.push_back(StampFile("image", files[k], false));
        // `sources` may be shorter than `files`, or empty as by default; such images get only
        // their own stamp.
        if (k >= sources.size()) continue;
        for (const std::string& source : sources[k]) {
            std::error_code error;
            // Normalizing lets one file spelled in two ways be recognized: "/data/a/../x" becomes
            // "/data/x", and is not stamped again if that is the image's own file. Symbolic links
            // are not resolved.
            const std::filesystem::path absolute = std::filesystem::absolute(source, error);
            const std::string name = error ? source : absolute.lexically_normal().string();
            if (name != files[k]) stamps.push_back(StampFile("source", name, false));
        }
    }
    return stamps;
}

}  // namespace orvi::wholemap

bool TimeSerieMap::TakeLoadingCheckpoint(const ParamSet& params) {
    orvi::run::RunCheckpoint checkpoint;
    // No images are passed, so only the parameter file and the list are stamped. RewindToLoading
    // must stamp the same set, or the comparison would see a change where there is none.
    checkpoint.files = orvi::wholemap::StampRunFiles(params, {});
    checkpoint.loading = true;
    orvi::wholemap::SyncTraceFiles(checkpoint.stdoutBytes, checkpoint.stderrBytes);
    std::string error;
    return checkpoint.Save(CheckpointName(params), error);
}

bool TimeSerieMap::RewindToLoading(const ParamSet& params, const orvi::run::RunCheckpoint& checkpoint,
                                   std::string& problem) {
    const std::string change = DescribeChange(checkpoint.files, orvi::wholemap::StampRunFiles(params, {}));
    if (!change.empty()) {
        problem = change + " since the run was interrupted";
        return false;
    }
    // Done after the stamp check, so a changed input is refused with the trace files still whole.
    if (!orvi::wholemap::CutTraceFiles(checkpoint.stdoutBytes, checkpoint.stderrBytes)) {
        problem = "the trace files are shorter than when the run was interrupted";
        return false;
    }
    return true;
}
