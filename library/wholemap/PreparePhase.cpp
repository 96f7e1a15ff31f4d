#include "wholemap/PreparePhase.h"

#include "wholemap/Checkpoints.h"
#include "wholemap/ResultPlans.h"
#include "wholemap/RunContext.h"

#include "io/FileIo.h"
#include "io/StagingFile.h"
#include "maps/GdalResultWriter.h"
#include "maps/IdaResultWriter.h"
#include "params/SeasonQuantities.h"
#include "trace/TraceStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace orvi::wholemap {
namespace {

// Why a finished result cannot be renamed to `name`: something other than a
// file (or a link) is there, or a folder with the sticky bit keeps another
// user's file. "" when the name is free or holds a file the run may replace.
std::string ResultNameProblem(const std::string& name) {
    struct stat status {};
    if (::lstat(name.c_str(), &status) != 0) return "";
    if (S_ISDIR(status.st_mode)) return name + " is a folder; a result image cannot replace it";
    if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode))
        return name + " is not a regular file; a result image cannot replace it";
    const std::string folder = std::filesystem::path(name).parent_path().string();
    struct stat parent {};
    const uid_t user = ::geteuid();
    if (user != 0 && ::stat(folder.empty() ? "." : folder.c_str(), &parent) == 0 &&
        (parent.st_mode & S_ISVTX) && status.st_uid != user && parent.st_uid != user)
        return name + " belongs to another user in a folder that only lets its owners replace files";
    return "";
}

// A run killed while renaming its results left some renamed and the others
// complete under their temporary names (its checkpoint says "saving"):
// finishes and renames those too. True when the checkpoint was such a run's.
bool FinishInterruptedSave(std::vector<ResultPlan>& plans, const std::string& checkpointName) {
    RunCheckpoint checkpoint;
    if (!checkpoint.Load(checkpointName) || !checkpoint.saving || !checkpoint.tmpComplete ||
        checkpoint.unstored.size() != plans.size())
        return false;
    for (ResultPlan& plan : plans) {
        std::string error;
        // A result without its temporary file was renamed already.
        if (!plan.writer->Create(true, error)) continue;
        if (!plan.writer->Finish(error) || !plan.writer->Commit(error))
            trace_err << "IDA File error: " << error << " in ProcessAll()\n";
    }
    for (const ResultPlan& plan : plans) orvi::io::SyncFolderOf(plan.writer->FinalName());
    return true;
}

}  // namespace

bool PreparePhase::Run() {
    MakeResultPlans(context_, run_);
    if (!Lock()) return false;
    // A new run first completes the set of results of a run killed while it
    // renamed them, so that the set is never part earlier, part new.
    if (!context_.options.resume && FinishInterruptedSave(run_.results, run_.checkpointName)) {
        run_.results.clear();
        context_.report.resultNames.clear();
        MakeResultPlans(context_, run_);
    }
    // (Refused once the folders are ours, so that the checkpoint the loading
    // took goes with the run.)
    if (!CheckResultFormat() || !CheckResultNames()) return false;
    for (const ResultPlan& plan : run_.results) {
        RemoveStaleTemporaries(plan.writer->FinalName());
        RemoveStaleGdalTemporaries(plan.writer->FinalName());
    }

    std::vector<std::string> names;
    std::vector<std::vector<std::string>> sources;
    for (int k = 0; k < context_.Dates(); ++k) {
        const orvi::DateSource& source = context_.series.Source(k);
        names.push_back(source.Name());
        sources.push_back(source.Kind() == orvi::DateSource::Format::Gdal ? source.Files()
                                                                           : std::vector<std::string>{});
    }
    run_.stamps = StampRunFiles(context_.params, names, sources);
    if (context_.options.resume && !Resume()) return false;
    if (!run_.resuming || !run_.resumeFrom.tmpComplete) return Start();
    return true;
}

// Nothing is written before the folders are ours: the other run's trace
// files are in them too.
bool PreparePhase::Lock() {
    std::vector<std::string> lockedNames = {TimeSerieMap::kTempFileName};
    for (const ResultPlan& plan : run_.results) lockedNames.push_back(plan.writer->FinalName());
    run_.checkpointName = TimeSerieMap::CheckpointName(context_.params);
    lockedNames.push_back(run_.checkpointName);
    std::string busy, error;
    if (run_.lock.Acquire(lockedNames, busy, error)) return true;
    WholeMapStatistics& report = context_.report;
    report.busyFolder = busy;
    report.problem = busy.empty() ? error : "another run is working in the folder " + busy;
    report.outcome = busy.empty() ? Outcome::ResultError : Outcome::Busy;
    return false;
}

// IDA results need an IDA series, and a quantity no byte coding holds cannot
// be an IDA result.
bool PreparePhase::CheckResultFormat() {
    WholeMapStatistics& report = context_.report;
    if (context_.Format() != ResultFormat::Ida) return true;
    if (context_.GdalSeries()) {
        report.problem =
            "IDA result images need a series of IDA images; this series has GDAL rasters "
            "(write GeoTIFF or COG results)";
        trace_err << "Process all points: " << report.problem << "\n";
        report.outcome = Outcome::ResultError;
        return false;
    }
    for (const ResultPlan& plan : run_.results) {
        if (plan.quantity == ResultPlan::kQualityBand) continue;
        const orvi::SeasonQuantity& row = orvi::kSeasonQuantityTable[plan.row];
        if (row.ida != orvi::IdaCoding::None) continue;
        report.problem = std::string(row.name) + " (" + orvi::UnitText(row.unit) +
                         ") cannot be stored in an IDA result image of one byte a pixel; "
                         "write GeoTIFF or NetCDF results (--format GTiff or --format NetCDF) "
                         "or do not ask for it";
        trace_err << "Process all points: " << report.problem << "\n";
        report.outcome = Outcome::ResultError;
        return false;
    }
    return true;
}

// A result name the results cannot take (a folder, say) is found now, not
// when every pixel is done and the results are renamed.
bool PreparePhase::CheckResultNames() {
    for (const ResultPlan& plan : run_.results) {
        const std::string problem = ResultNameProblem(plan.writer->FinalName());
        if (problem.empty()) continue;
        context_.report.problem = problem;
        trace_err << context_.ErrorPrefix() << problem << " in ProcessAll()\n";
        context_.report.outcome = Outcome::ResultError;
        return false;
    }
    return true;
}

bool PreparePhase::Refuse(const std::string& why) {
    context_.report.problem = why;
    context_.report.outcome = Outcome::ResumeRefused;
    return false;
}

// --resume: the interrupted run's checkpoint must be there and its inputs
// and trace files as it left them.
bool PreparePhase::Resume() {
    RunCheckpoint& cp = run_.resumeFrom;
    const RunCheckpoint::ReadResult read = cp.Read(run_.checkpointName);
    if (read != RunCheckpoint::ReadResult::Read)
        return Refuse(RunCheckpoint::DescribeUnusable(read, run_.checkpointName));
    const std::string change = DescribeChange(cp.files, run_.stamps);
    if (!change.empty()) return Refuse(change + " since the run was interrupted");
    if (cp.unstored.size() != run_.results.size() || cp.detected.size() != run_.results.size())
        return Refuse("the selected result images changed since the run was interrupted");
    struct stat status;
    if (::stat(trace_out.file_name().c_str(), &status) == 0 ? status.st_size < cp.stdoutBytes : cp.stdoutBytes > 0)
        return Refuse(trace_out.file_name() + " is shorter than when the run was interrupted");
    if (::stat(trace_err.file_name().c_str(), &status) == 0 ? status.st_size < cp.stderrBytes : cp.stderrBytes > 0)
        return Refuse(trace_err.file_name() + " is shorter than when the run was interrupted");
    if (cp.tmpComplete) {
        std::string error;
        for (ResultPlan& plan : run_.results) {
            if (plan.writer->Create(true, error)) continue;
            // Killed while renaming: this one was renamed already.
            if (cp.saving && ::access(plan.writer->FinalName().c_str(), F_OK) == 0) {
                plan.committed = true;
                continue;
            }
            return Refuse(error);
        }
    }
    run_.resuming = true;
    run_.checkpointOnDisk = true;  // the interrupted run's, which this run carries on
    run_.checkpointHasLines = cp.tmpComplete;
    context_.report.resumedAfterLine = cp.tmpComplete ? cp.linesDone : 0;
    return true;
}

// A run that starts "tmp" (afresh, or resumed before "tmp" was complete).
bool PreparePhase::Start() {
    WholeMapStatistics& report = context_.report;
    if (run_.resuming && !CutTraceFiles(run_.resumeFrom.stdoutBytes, run_.resumeFrom.stderrBytes)) {
        report.problem = "the trace files cannot be cut back to the checkpoint";
        report.outcome = Outcome::ResumeRefused;
        return false;
    }
    // The first checkpoint, which also replaces a stale one at once: a run
    // killed from here until "tmp" is complete starts again here.
    TakeCheckpoint(context_, run_, false, false);
    // Every result name must be creatable before any work is done.
    std::string error;
    for (ResultPlan& plan : run_.results) {
        if (plan.writer->Create(false, error)) continue;
        trace_err << context_.ErrorPrefix() << error << " in ProcessAll()\n";
        report.problem = error;
        report.outcome = Outcome::ResultError;
        return false;
    }
    return true;
}

}  // namespace orvi::wholemap
