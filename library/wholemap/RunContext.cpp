#include "wholemap/RunContext.h"

#include "wholemap/Followers.h"

#include "cluster/RunOrders.h"
#include "params/SeasonQuantities.h"
#include "run/MemoryBudget.h"
#include "trace/TraceStream.h"

#include <unistd.h>

#include <algorithm>

namespace orvi::wholemap {

FdCloser::~FdCloser() {
    if (fd >= 0) ::close(fd);
}

void FdCloser::Remove(const char* name) {
    if (fd >= 0) ::close(fd);
    fd = -1;
    ::unlink(name);
}

RunContext::RunContext(TimeSerieMap& series, const orvi::run::RunOptions& options, WholeMapStatistics& report)
    : series(series), params(series.params), options(options), report(report) {}

int RunContext::ThreadCount() const {
    const int threads = options.ThreadCount();
    return memoryThreadCap_ > 0 ? std::min(threads, memoryThreadCap_) : threads;
}

// Each thread holds its blocks in flight (and, against an address-space
// limit, its stack).
void RunContext::FitThreadsToMemory() {
    memoryThreadCap_ = 0;
    const int asked = ThreadCount();
    const MemoryLimit limit = CurrentMemoryLimit();
    report.threadsAsked = report.threadsRun = asked;
    if (limit.kind == MemoryLimit::Kind::None) return;
    ShareHeapsUnder(limit);
    const int n = std::max(Dates(), 1);
    const bool gdalSeries = GdalSeries();
    // A block's records or samples, its results and pixel text.
    // (Results: room for the eight, and for each opt-in result asked for.)
    long long resultValues = params.ProcQualityBand ? 1 : 0;
    for (const orvi::SeasonQuantity& quantity : orvi::kSeasonQuantityTable)
        if (!quantity.optIn || params.*quantity.flag) resultValues += params.Season2 ? 2 : 1;
    const long long pixelBytes = (gdalSeries ? 8LL : 1LL) * n + 4LL * resultValues + 50;
    const long long blockBytes = static_cast<long long>(BlockLinesFor(Width(), n)) * Width() * pixelBytes;
    // What the rest of the run takes: the result writers and GDAL's cache
    // while the results are finished, and the cache of a GDAL series.
    long long reserve = 48LL << 20;
    if (gdalSeries) {
        long long rowBytes = 0;
        for (int k = 0; k < Dates(); ++k) rowBytes += series.Source(k).BlockRowBytes();
        reserve += std::clamp(rowBytes + rowBytes / 4, 16LL << 20, 1LL << 30);
    }
    const int fit = ThreadsWithin(limit, ThreadBytes(limit, blockBytes), reserve, asked);
    report.memoryLimit = limit.Describe();
    report.threadsRun = fit;
    if (fit < asked) memoryThreadCap_ = fit;
}

void RunContext::ReportOutOfMemory() {
    const int threads = ThreadCount();
    report.outcome = Outcome::OutOfMemory;
    report.problem = "not enough memory for " + std::to_string(threads) + " thread" + (threads == 1 ? "" : "s") +
                     " of " + std::to_string(Width()) + " x " + std::to_string(Height()) + " pixels, " +
                     std::to_string(Dates()) + " dates" +
                     (report.memoryLimit.empty() ? "" : " (limit: " + report.memoryLimit + ")");
    trace_err << "Process all points: " << report.problem << " in ProcessAll()\n";
}

ResultFormat RunContext::Format() const {
    const ResultFormat format = options.resultFormat;
    if (format != ResultFormat::Default) return format;
    return GdalSeries() ? ResultFormat::GTiff : ResultFormat::Ida;
}

const char* RunContext::ErrorPrefix() const {
    switch (Format()) {
        case ResultFormat::Ida: return "IDA File error: ";
        case ResultFormat::NetCdf: return "NetCDF File error: ";
        default: return "GeoTIFF File error: ";
    }
}

bool RunContext::OrderPhase(const std::string& order) {
    const std::string problem = orvi::cluster::OrderPhase(order, Fingerprint(series));
    if (problem.empty()) return true;
    trace_err << "IDA File error: " << problem << " in ProcessAll()\n";
    report.problem = problem;
    report.outcome = Outcome::InputError;
    return false;
}

std::string ResultPlan::Name() const {
    if (quantity == kQualityBand) return kQualitySuffix;
    return std::string(season == 2 ? orvi::kSecondSeasonPrefix : "") + orvi::kSeasonQuantityTable[row].name;
}

void RunState::AbandonResults() {
    for (ResultPlan& plan : results)
        if (plan.writer && !plan.committed) plan.writer->Abandon();
}

// Whether a run that ended so keeps the checkpoint it took (and what the
// checkpoint describes), for --resume: a stop (a signal, Cancel), a full
// disk, trace files that could not be cut back. A run that finished, found
// nothing to process, or met an image it cannot read leaves nothing.
static bool KeepsCheckpoint(Outcome outcome) {
    return outcome == Outcome::Cancelled || outcome == Outcome::TempFileError || outcome == Outcome::ResultError ||
           outcome == Outcome::ResumeRefused || outcome == Outcome::OutOfMemory;
}

int FinishRun(RunContext& context, RunState& run, Outcome outcome) {
    WholeMapStatistics& report = context.report;
    report.outcome = outcome;
    const bool keepCheckpoint = run.keepTemporaries || (run.checkpointOnDisk && KeepsCheckpoint(outcome));
    const bool keepResults = run.keepTemporaries || (keepCheckpoint && run.checkpointHasLines);
    if (run.lock.Holds()) {
        if (!keepResults) run.AbandonResults();
        if (!keepCheckpoint) ::unlink(run.checkpointName.c_str());
    }
    report.checkpointKept = keepCheckpoint;
    if (run.progress) run.progress->End();
    return 0;
}

}  // namespace orvi::wholemap
