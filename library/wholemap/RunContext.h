// What the phases of one whole-map run share: the series and its options,
// the report they fill, the result plans and the run's files (lock,
// checkpoint, "tmp").
#pragma once

#include "maps/IDAmap.h"
#include "maps/ResultWriter.h"
#include "maps/TimeSerieMap.h"
#include "run/MemoryBudget.h"
#include "run/PhasePipeline.h"
#include "run/RunCheckpoint.h"
#include "run/RunLock.h"
#include "run/RunOptions.h"
#include "season/SeasonYears.h"
#include "trace/ProgressObserver.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace orvi::wholemap {

using orvi::run::RunLock;
using orvi::run::RunCheckpoint;
using orvi::run::FileStamp;
using orvi::run::StampFile;
using orvi::run::DescribeChange;
using orvi::run::PhasePipeline;
using orvi::run::PhaseWork;
using orvi::run::BytePacker;
using orvi::run::ByteUnpacker;
using orvi::run::MemoryLimit;
using orvi::run::CurrentMemoryLimit;
using orvi::run::ThreadBytes;
using orvi::run::ThreadsWithin;
using orvi::run::ShareHeapsUnder;

using ResultFormat = orvi::run::ResultFormat;
using Outcome = WholeMapStatistics::Outcome;

// A file descriptor closed when it goes.
struct FdCloser {
    int fd = -1;
    FdCloser() = default;
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;
    ~FdCloser();
    // Closes and removes the file: a part that must not be taken for the whole.
    void Remove(const char* name);
};

// The series, its options and the report of one run.
class RunContext {
public:
    RunContext(TimeSerieMap& series, const orvi::run::RunOptions& options, WholeMapStatistics& report);

    TimeSerieMap& series;
    const ParamSet& params;
    const orvi::run::RunOptions& options;
    WholeMapStatistics& report;

    // The run's grid (the reference image's).
    int Height() const { return series.GetHeight(); }
    int Width() const { return series.GetWidth(); }
    int Dates() const { return series.GetCount(); }
    bool GdalSeries() const { return series.HasGdalImages(); }

    orvi::ProgressObserver& Progress() { return options.progress ? *options.progress : noProgress_; }
    // The threads of this run: the options' count, lowered to what a memory
    // limit leaves room for (FitThreadsToMemory).
    int ThreadCount() const;
    int BlockLinesFor(int width, int dates) const {
        return orvi::run::BlockLinesFor(width, dates, options.blockLines);
    }
    // Lowers the threads to what a memory limit leaves room for; without a
    // limit nothing changes.
    void FitThreadsToMemory();
    // The outcome of a run stopped by an allocation that failed, with the
    // thread count that may fit.
    void ReportOutOfMemory();
    // The format this run writes, resolved from the options and the series.
    ResultFormat Format() const;
    // "IDA File error: ", "NetCDF File error: " or "GeoTIFF File error: "
    // (GeoTIFF and COG), after the results' format.
    const char* ErrorPrefix() const;
    // Process 0 of a distributed run: orders the other processes to work a
    // phase with this process's fingerprint of the series. False (reported
    // once, as an input error) when one read the series otherwise.
    bool OrderPhase(const std::string& order);

private:
    int memoryThreadCap_ = 0;  // 0: the memory does not limit the threads
    orvi::NoProgress noProgress_;
};

// One selected result image: its quantity, its header and value coding
// (a header-only copy of the model map), and the writer of its file.
struct ResultPlan {
    // The SeasonResult entry (SeasonEntry of its row and season), or kQualityBand.
    int quantity;
    IDAmap coder;  // (an IDA series only)
    std::unique_ptr<ResultWriter> writer;
    bool committed = false;  // renamed by the interrupted run already
    // An IDA series' result that no byte coding holds: its samples are
    // Float32 values (a GeoTIFF result), kept beside the bytes.
    bool floats = false;
    // Its row of the quantity table (-1: the quality band) and season (1 or 2).
    int row = -1;
    int season = 1;
    // A run of several season-years: the season-year of a one-band result
    // (an IDA result per season-year); a result of one band per season-year
    // takes band b's from season-year b.
    int year = 0;

    static constexpr int kQualityBand = 0;
    static constexpr const char* kQualitySuffix = "Quality";
    // The name the trace, the image's title and its description give it.
    std::string Name() const;
};

// Everything the phases of one run share besides the context.
struct RunState {
    std::vector<ResultPlan> results;
    // The season-years the series is detected by (one, as always, unless the
    // series spans several years or SeasonYearStart is set), and the bands of
    // every result: one per season-year in a georeferenced result of several
    // season-years, else one.
    orvi::SeasonYears years;
    int bands = 1;
    const orvi::SeasonYears* ByYear() const { return years.Single() ? nullptr : &years; }
    RunLock lock;
    std::string checkpointName;
    std::vector<FileStamp> stamps;
    RunCheckpoint resumeFrom;
    bool resuming = false;
    bool keepTemporaries = false;  // the run can be resumed: its files stay
    // The checkpoint on disk is this run's, and it vouches for the lines of
    // the unfinished results (taken once "tmp" was complete).
    bool checkpointOnDisk = false;
    bool checkpointHasLines = false;
    std::string checkpointError;  // why the last checkpoint could not be taken
    FdCloser temp;
    orvi::ProgressObserver* progress = nullptr;  // the stage "Processing", once begun
    std::chrono::steady_clock::time_point lastCheckpoint;
    int followFrom = 1;  // another process of a distributed run: the first line of the pixel loop

    void AbandonResults();
};

// Ends the run with `outcome`: removes what a resume cannot use (the
// unfinished results, the checkpoint) and ends the progress stage. Always 0.
int FinishRun(RunContext& context, RunState& run, Outcome outcome);

}  // namespace orvi::wholemap
