/*
 * Drives a whole run as phases that share one RunState, where a phase starts only if the one
 * before it succeeded. A failed phase returns false with its outcome in the report, and FinishRun
 * then closes the run, except for the outcomes ResumeRefused and Busy, which leave the files
 * alone. The series' entry points build a context over their own options and statistics, so a
 * caller learns what happened from the statistics and not from ProcessAll's return value.
 */
#include "wholemap/WholeMapRun.h"

#include "wholemap/PixelPhase.h"
#include "wholemap/PreparePhase.h"
#include "wholemap/RunContext.h"
#include "wholemap/SavePhase.h"
#include "wholemap/TempFilePhase.h"

#include <chrono>
#include <new>

namespace orvi::wholemap {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int RunPhases(RunContext& context, RunState& run) {
    WholeMapStatistics& report = context.report;
    if (!PreparePhase(context, run).Run()) {
        // Nothing of this run exists yet, and a refused resume leaves the
        // interrupted run's files as they are.
        run.keepTemporaries = report.outcome == Outcome::ResumeRefused || report.outcome == Outcome::Busy;
        if (run.keepTemporaries) {
            report.checkpointKept = false;
            return 0;
        }
        return FinishRun(context, run, report.outcome);
    }
    auto start = Clock::now();
    const bool written = TempFilePhase(context).Run(run);
    report.tempSeconds = SecondsSince(start);
    if (!written) return FinishRun(context, run, report.outcome);
    start = Clock::now();
    const bool ran = PixelPhase(context, run).Run();
    report.pixelSeconds = SecondsSince(start);
    if (!ran) return FinishRun(context, run, report.outcome);
    start = Clock::now();
    SavePhase(context, run).Run();
    report.saveSeconds = SecondsSince(start);
    // SavePhase ends the run itself on each of its paths, so FinishRun is not called again here.
    return 0;
}

}  // namespace

int WholeMapRun::Run() {
    RunState run;
    if (context_.Dates() == 0) return FinishRun(context_, run, Outcome::NotRun);
    context_.FitThreadsToMemory();
    try {
        return RunPhases(context_, run);
    } catch (const std::bad_alloc&) {
        // Refused outside the pipelines (a phase's set-up, a checkpoint):
        // what was done stays for --resume.
        context_.ReportOutOfMemory();
        return FinishRun(context_, run, Outcome::OutOfMemory);
    }
}

}  // namespace orvi::wholemap

// The series' entry points of the run (declared in maps/TimeSerieMap.h).

int TimeSerieMap::ProcessAll() {
    // Started afresh because the phases add to some of the counters instead of setting them.
    statistics_ = WholeMapStatistics();
    if (GetCount() > 0) UseRunGrid();
    orvi::wholemap::RunContext context(*this, options_, statistics_);
    return orvi::wholemap::WholeMapRun(context).Run();
}

const WholeMapStatistics& TimeSerieMap::Run(const orvi::run::RunOptions& options) {
    options_ = options;
    ProcessAll();
    return statistics_;
}

int TimeSerieMap::WriteTempFile(const char* fileName) {
    const IDAmap& ref = GetMap(ReferenceIndex());
    // This entry does not go through ProcessAll, so the grid is taken from the reference map here,
    // before the context is built.
    height_ = ref.GetHeight();
    width_ = ref.GetWidth();
    orvi::wholemap::RunContext context(*this, options_, statistics_);
    return orvi::wholemap::TempFilePhase(context).Write(fileName);
}
