#include "wholemap/SavePhase.h"

#include "wholemap/Checkpoints.h"
#include "wholemap/RunContext.h"

#include "cluster/LocalPool.h"
#include "io/FileIo.h"
#include "maps/GdalResultWriter.h"
#include "raster/Gdal.h"
#include "trace/TraceStream.h"

#include <algorithm>
#include <chrono>

namespace orvi::wholemap {

void SavePhase::Run() {
    WholeMapStatistics& report = context_.report;
    report.phase = WholeMapStatistics::Phase::Saving;
    if (report.pixelsProcessed == 0) {
        trace_err << "Process all points: no pixel could be processed (every profile has more than "
                  << report.maxMissing << " missing values); no result image was written\n";
        report.problem = "no pixel could be processed";
        FinishRun(context_, run_, Outcome::NothingProcessed);
        return;
    }
    if (!FinishResults()) return;
    // Every result is complete on disk: a cancel now keeps them for --resume,
    // otherwise they replace the earlier results one right after the other.
    if (run_.progress->StopRequested()) {
        run_.keepTemporaries = TakeCheckpoint(context_, run_, true, false);
        FinishRun(context_, run_, Outcome::Cancelled);
        return;
    }
    // A kill between two renames is finished by the next run, which needs
    // to know that the renames began: without that checkpoint none is made.
    if (!TakeCheckpoint(context_, run_, true, true)) {
        report.problem = run_.checkpointError;
        trace_err << "IDA File error: " << report.problem << " in ProcessAll()\n";
        FinishRun(context_, run_, Outcome::ResultError);
        return;
    }
    CommitResults();
    // A result that could not be written then (the disk filled while the
    // NetCDF file was assembled) keeps its staged lines and the checkpoint,
    // which says the save began: --resume, or the next run, writes it once
    // there is room, without detecting again.
    if (report.imagesFailed > 0) run_.keepTemporaries = true;
    report.phase = WholeMapStatistics::Phase::Done;
    FinishRun(context_, run_, Outcome::Completed);
}

bool SavePhase::FinishResults() {
    const size_t count = run_.results.size();
    long long cacheBytes = 0;  // every GeoTIFF being written holds its rows of tiles
    for (const ResultPlan& plan : run_.results)
        if (plan.writer->SampleBytes() == 4) cacheBytes += GdalResultWriter::CacheBytesToFinish(context_.Width());
    if (cacheBytes > 0) orvi::raster::SizeBlockCache(cacheBytes);
    std::vector<std::string> errors(count);
    std::vector<char> finished(count, 0);
    // Each result is finished (GeoTIFFs compress their last rows of tiles) on
    // the run's threads, one result at a time per thread.
    const orvi::cluster::LocalPool::Work finish = [&](int, int r) {
        ResultPlan& plan = run_.results[static_cast<size_t>(r)];
        finished[static_cast<size_t>(r)] = plan.committed || plan.writer->Finish(errors[static_cast<size_t>(r)]);
    };
    bool refused = false;  // an allocation failed
    {
        const int threads = static_cast<int>(std::min(count, static_cast<size_t>(context_.ThreadCount())));
        orvi::cluster::LocalPool pool(threads > 1 ? threads : 0, finish);
        for (size_t r = 0; r < count; ++r) pool.Push(static_cast<int>(r));
        for (size_t done = 0; done < count;) {
            orvi::cluster::LocalPool::Finished result;
            if (!pool.PopFinished(result)) {
                pool.WaitFinished(std::chrono::milliseconds(100));
                continue;
            }
            refused = refused || result.refused;
            ++done;
        }
    }
    if (refused) {
        run_.keepTemporaries = TakeCheckpoint(context_, run_, true, false);
        context_.ReportOutOfMemory();
        FinishRun(context_, run_, Outcome::OutOfMemory);
        return false;
    }
    for (size_t r = 0; r < count; ++r) {
        if (finished[r]) continue;
        trace_err << context_.ErrorPrefix() << errors[r] << " in ProcessAll()\n";
        context_.report.problem = errors[r];
        FinishRun(context_, run_, Outcome::ResultError);
        return false;
    }
    return true;
}

void SavePhase::CommitResults() {
    WholeMapStatistics& report = context_.report;
    std::string error;
    for (ResultPlan& plan : run_.results) {
        if (!plan.committed && !plan.writer->Commit(error)) {
            trace_err << context_.ErrorPrefix() << error << " in ProcessAll()\n";
            ++report.imagesFailed;
            continue;
        }
        plan.committed = true;
        ++report.imagesWritten;
        // The results of a NetCDF run share one file.
        if (report.resultFiles.empty() || report.resultFiles.back() != plan.writer->FinalName())
            report.resultFiles.push_back(plan.writer->FinalName());
    }
    for (const ResultPlan& plan : run_.results) orvi::io::SyncFolderOf(plan.writer->FinalName());
}

}  // namespace orvi::wholemap
