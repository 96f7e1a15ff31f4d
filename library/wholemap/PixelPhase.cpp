/*
 * Works the lines of the run in blocks and turns each pixel's records into result samples. Run
 * finds the first line, sizes the blocks and starts a pipeline whose workers fill one slot per
 * block. TakeBlock then empties the slots in line order, adding counts, replaying trace text and
 * writing results. When another process did the work, PackBlock and UnpackBlock carry a slot's
 * content across, so TakeBlock sees the same slot either way. A cancel, a read failure or a write
 * failure is only noted in fields while blocks are taken, and End turns it into the report's
 * outcome.
 */
#include "wholemap/PixelPhase.h"

#include "wholemap/Checkpoints.h"
#include "wholemap/RunContext.h"

#include "cluster/Cluster.h"
#include "cluster/RunOrders.h"
#include "io/FileIo.h"
#include "raster/Gdal.h"

#include <algorithm>
#include <chrono>

namespace orvi::wholemap {

// Keeps references to the context, the run state, the report and the progress observer, so all of
// them must outlive this object.
PixelPhase::PixelPhase(RunContext& context, RunState& run)
    : context_(context), run_(run), report_(context.report), progress_(context.Progress()),
      leader_(orvi::cluster::Rank() == 0), gdalSeries_(context.GdalSeries()) {}

// Tells which of a slot's two buffers holds result r. In a GDAL series slot.results is never
// sized, so samples must be reached through this test.
bool PixelPhase::Floats(size_t r) const { return gdalSeries_ || run_.results[r].floats; }

char* PixelPhase::ResultSamples(Slot& slot, size_t r, int l) const {
    const size_t at = r * resultStride_ + static_cast<size_t>(l) * lineSamples_;
    return Floats(r) ? reinterpret_cast<char*>(slot.values.data() + at)
                     : reinterpret_cast<char*>(slot.results.data() + at);
}

// The pointer may lead into decodedLine_, which the next call overwrites, so a line must be
// written before the next one is asked for.
const unsigned char* PixelPhase::ResultLine(const Slot& slot, size_t r, int l) {
    const size_t at = r * resultStride_ + static_cast<size_t>(l) * lineSamples_;
    if (Floats(r)) return reinterpret_cast<const unsigned char*>(slot.values.data() + at);
    const unsigned char* bytes = slot.results.data() + at;
    if (run_.results[r].writer->SampleBytes() == 1) return bytes;
    const IDAmap& coder = run_.results[r].coder;
    for (size_t j = 0; j < decodedLine_.size(); ++j) decodedLine_[j] = static_cast<float>(coder.ByteToValue(bytes[j]));
    return reinterpret_cast<const unsigned char*>(decodedLine_.data());
}

int PixelPhase::FirstLine() {
    if (!leader_) return run_.followFrom;
    if (!run_.resuming || !run_.resumeFrom.tmpComplete) return 1;
    const RunCheckpoint& cp = run_.resumeFrom;
    // Trace text written after the checkpoint belongs to lines that are worked again now. Left in
    // place, it would appear twice.
    if (!CutTraceFiles(cp.stdoutBytes, cp.stderrBytes)) {
        report_.problem = "the trace files cannot be cut back to the checkpoint";
        report_.outcome = Outcome::ResumeRefused;
        return 0;
    }
    RestoreCounts(cp, report_);
    return static_cast<int>(cp.linesDone) + 1;
}

// Blocks of about the same bytes whatever the series: a GDAL series'
// records are doubles, so fewer lines make a block.
void PixelPhase::SizeBlocks() {
    const int n = context_.Dates();
    const int width = context_.Width();
    lineRecords_ = static_cast<size_t>(width) * static_cast<size_t>(n);
    blockLines_ = context_.BlockLinesFor(width, gdalSeries_ ? n * 4 : n);
    if (gdalSeries_) {
        long long rowBytes = 0;
        // A quarter is added as slack, then the size is kept between 16 MiB and 1 GiB: rows of 8
        // MiB give 10 and are raised to 16, rows of 100 MiB give 125.
        for (int k = 0; k < n; ++k) rowBytes += context_.series.Source(k).BlockRowBytes();
        // One row of blocks of every date, so that each block is decoded once.
        orvi::raster::SizeBlockCache(std::clamp(rowBytes + rowBytes / 4, 16LL << 20, 1LL << 30));
    }
    anyFloats_ =
        std::any_of(run_.results.begin(), run_.results.end(), [](const ResultPlan& plan) { return plan.floats; });
    // A line of a result holds run.bands rows (one per season-year in a
    // georeferenced result of several season-years).
    lineSamples_ = static_cast<size_t>(width) * static_cast<size_t>(run_.bands);
    // The stride uses the full block height even for a shorter last block, so a result's place in
    // the slot is the same for every block.
    resultStride_ = static_cast<size_t>(blockLines_) * lineSamples_;
    decodedLine_.assign(lineSamples_, 0.0f);
}

bool PixelPhase::Run() {
    report_.phase = WholeMapStatistics::Phase::Pixels;
    run_.progress = &progress_;
    progress_.Begin("Processing", 0, context_.Height(), "Line");
    progress_.Advance(0);
    // In a distributed run the other processes only work blocks: process 0
    // writes, counts and takes the checkpoints.
    if (leader_)
        for (const ResultPlan& plan : run_.results)
            trace_out << plan.Name() << " will be saved as " << plan.writer->FinalName() << "\n";
    const int firstLine = FirstLine();
    // FirstLine has already put the refusal in the report.
    if (firstLine == 0) return false;
    // Comes after FirstLine, when the trace files are cut back and the counts restored, and before
    // any new line is worked.
    if (leader_) TakeCheckpoint(context_, run_, true, run_.resuming && run_.resumeFrom.saving);
    if (leader_ && orvi::cluster::Distributed() && !context_.OrderPhase(orvi::cluster::LinesOrder(firstLine))) {
        run_.keepTemporaries = true;  // processes that read the images can resume it
        return false;
    }

    // Must precede the pipeline and the slots below, which are sized from blockLines_ and
    // resultStride_.
    SizeBlocks();
    // A slot holds the block's results and, with the pixel trace, its text
    // (some 50 bytes a pixel).
    const long long pixelBytes = static_cast<long long>(run_.results.size()) * (gdalSeries_ ? 4 : anyFloats_ ? 5 : 1) +
                                 (context_.options.pixelTrace ? 50 : 0);
    Work phase(firstLine, context_.Height(), blockLines_, context_.ThreadCount(),
               static_cast<long long>(blockLines_) * context_.Width() * pixelBytes,
               [&] { return std::make_unique<LineContext>(context_, run_.results, run_.ByYear(), run_.bands); });
    for (Slot& slot : phase.slots) {
        slot.captures.resize(static_cast<size_t>(blockLines_));
        slot.counts.resize(static_cast<size_t>(blockLines_));
        // When only some results are floats, both buffers are still sized for all results, so one
        // index formula serves both. That is the 4 + 1 = 5 bytes a pixel counted above.
        if (gdalSeries_ || anyFloats_) slot.values.resize(run_.results.size() * resultStride_);
        if (!gdalSeries_) slot.results.resize(run_.results.size() * resultStride_);
    }
    PhasePipeline& pipeline = phase.pipeline;
    // The four steps share the slot of their block. A false from TakeBlock means the loop must not
    // go on, and End reads the reason from the fields it set.
    pipeline.Run([&](int w, int block) { WorkBlock(phase, w, block); },
                 [&](int block, std::vector<char>& bytes) { PackBlock(phase, block, bytes); },
                 [&](int block, const char* bytes, size_t size) { UnpackBlock(phase, block, bytes, size); },
                 [&](int block) { return TakeBlock(phase, block); });
    report_.blocks += pipeline.Figures().blocks;
    report_.remoteBlocks += pipeline.Figures().remoteBlocks;
    report_.lineBytesReceived += pipeline.Figures().bytesReceived;
    report_.coordinatorSeconds += pipeline.Figures().coordinatorSeconds;
    return End(pipeline);
}

// Writes only to its worker's context and its block's slot. Report, writers and progress are left
// to TakeBlock.
void PixelPhase::WorkBlock(Work& phase, int w, int block) {
    LineContext& context = *phase.WorkerAt(w);
    Slot& slot = phase.SlotFor(block);
    const int first = phase.pipeline.FirstLine(block);
    const int count = phase.pipeline.LineCount(block);
    if (gdalSeries_) {
        slot.readOk =
            context_.series.ReadGdalSeriesBlock(first, count, context.valueRecords, context.readBuffer, slot.readError);
        // The failure stays in the slot until TakeBlock reaches this block, so the lines before it
        // are still written.
        if (!slot.readOk) return;
        for (int l = 0; l < count; ++l) {
            // Each line's trace text is caught apart, because blocks may finish in another order
            // than their lines.
            TraceCapture::Scope scope(slot.captures[static_cast<size_t>(l)]);
            // Output points at this line within result 0; ProcessLine adds r * resultStride_ to
            // reach the other results.
            context.ProcessLine(first + l, context.valueRecords.data() + static_cast<size_t>(l) * lineRecords_,
                                slot.values.data() + static_cast<size_t>(l) * lineSamples_, resultStride_,
                                slot.counts[static_cast<size_t>(l)]);
        }
        return;
    }
    context.records.resize(static_cast<size_t>(count) * lineRecords_);
    slot.readOk = orvi::io::ReadFully(run_.temp.fd, context.records.data(), context.records.size(),
                                      static_cast<long long>(first - 1) * static_cast<long long>(lineRecords_));
    if (!slot.readOk) return;
    for (int l = 0; l < count; ++l) {
        TraceCapture::Scope scope(slot.captures[static_cast<size_t>(l)]);
        context.ProcessLine(first + l, context.records.data() + static_cast<size_t>(l) * lineRecords_,
                            slot.results.data() + static_cast<size_t>(l) * lineSamples_,
                            anyFloats_ ? slot.values.data() + static_cast<size_t>(l) * lineSamples_ : nullptr,
                            resultStride_, slot.counts[static_cast<size_t>(l)]);
    }
}

// The work of a block done by another process: per line its trace text,
// its counts and its result samples (bytes, or Float32 values).
void PixelPhase::PackBlock(Work& phase, int block, std::vector<char>& bytes) {
    // The order and types of what is put here must match UnpackBlock's reads exactly, as the bytes
    // carry no labels. A failed read sends just the flag and its error text.
    Slot& slot = phase.SlotFor(block);
    BytePacker packer(bytes);
    packer.Put(slot.readOk);
    if (!slot.readOk) packer.PutText(slot.readError);
    for (int l = 0; slot.readOk && l < phase.pipeline.LineCount(block); ++l) {
        TraceCapture& capture = slot.captures[static_cast<size_t>(l)];
        packer.PutText(capture.out_text());
        packer.PutText(capture.err_text());
        // The slot serves later blocks too, and here the text is sent rather than replayed, so it
        // is emptied for the next one.
        capture = TraceCapture();
        const LineContext::Counts& counts = slot.counts[static_cast<size_t>(l)];
        for (long count : {counts.processed, counts.found, counts.failed, counts.skipped, counts.filled})
            packer.Put(count);
        for (size_t r = 0; r < run_.results.size(); ++r) {
            packer.Put(counts.unstored[r]);
            packer.Put(counts.detected[r]);
            packer.PutBytes(ResultSamples(slot, r, l), lineSamples_ * (Floats(r) ? sizeof(float) : size_t{1}));
        }
    }
}

void PixelPhase::UnpackBlock(Work& phase, int block, const char* bytes, size_t size) {
    Slot& slot = phase.SlotFor(block);
    const size_t resultCount = run_.results.size();
    ByteUnpacker unpacker(bytes, size);
    slot.readOk = unpacker.Get<bool>();
    if (!slot.readOk) slot.readError = unpacker.GetText();
    for (int l = 0; slot.readOk && l < phase.pipeline.LineCount(block); ++l) {
        TraceCapture& capture = slot.captures[static_cast<size_t>(l)];
        capture = TraceCapture();
        {
            // The received text goes through the trace streams into the line's capture, so
            // TakeBlock replays it just like text from a local worker.
            TraceCapture::Scope scope(capture);
            const std::string out = unpacker.GetText();
            const std::string err = unpacker.GetText();
            if (!out.empty()) trace_out << out;
            if (!err.empty()) trace_err << err;
        }
        LineContext::Counts& counts = slot.counts[static_cast<size_t>(l)];
        for (long* count : {&counts.processed, &counts.found, &counts.failed, &counts.skipped, &counts.filled})
            *count = unpacker.Get<long>();
        // The slot may never have been worked by a local LineContext, so both vectors get their
        // size before they are indexed.
        counts.unstored.assign(resultCount, 0);
        counts.detected.assign(resultCount, 0);
        for (size_t r = 0; r < resultCount; ++r) {
            counts.unstored[r] = unpacker.Get<long>();
            counts.detected[r] = unpacker.Get<long>();
            unpacker.GetBytes(ResultSamples(slot, r, l), lineSamples_ * (Floats(r) ? sizeof(float) : size_t{1}));
        }
    }
    // Damaged bytes count as a block that could not be read.
    if (!unpacker.ok()) {
        // Makes TakeBlock stop at the block's first line, before any of its samples reach a
        // writer.
        slot.readOk = false;
        slot.readError = "the work of lines from " + std::to_string(phase.pipeline.FirstLine(block)) +
                         " arrived damaged from another process";
    }
}

bool PixelPhase::TakeBlock(Work& phase, int block) {
    Slot& slot = phase.SlotFor(block);
    const int first = phase.pipeline.FirstLine(block);
    const int count = phase.pipeline.LineCount(block);
    for (int l = 0; l < count; ++l) {
        const int i = first + l;
        // Asked before the line is taken, so a cancel leaves only whole lines behind.
        if (progress_.Advance(i)) {
            cancelled_ = true;
            return false;
        }
        if (!slot.readOk) {
            failedLine_ = i;
            readError_ = slot.readError;
            return false;
        }
        slot.captures[static_cast<size_t>(l)].replay();
        const LineContext::Counts& counts = slot.counts[static_cast<size_t>(l)];
        report_.pixelsProcessed += counts.processed;
        report_.seasonsFound += counts.found;
        report_.detectionFailures += counts.failed;
        report_.pixelsSkipped += counts.skipped;
        report_.pixelsFilled += counts.filled;
        for (size_t r = 0; r < run_.results.size(); ++r) {
            report_.unstoredValues[r] += counts.unstored[r];
            report_.detectedValues[r] += counts.detected[r];
            // The line's counts are already in the report when a write fails, but End takes no
            // checkpoint in that case.
            if (!run_.results[r].writer->WriteLines(i, 1, ResultLine(slot, r, l), writeError_)) return false;
        }
        // Raised only once every result has the line, since a resumed run starts right after this
        // count.
        ++report_.linesDone;
    }
    const auto interval = std::chrono::duration<double>(context_.options.checkpointSeconds);
    // Looked at once per block, so checkpoints fall between blocks and can come later than the
    // interval asks.
    if (std::chrono::steady_clock::now() - run_.lastCheckpoint >= interval) TakeCheckpoint(context_, run_, true, false);
    return true;
}

bool PixelPhase::End(const PhasePipeline& pipeline) {
    // Lines start at 1, so 0 means that no read failed.
    if (failedLine_ > 0 && gdalSeries_) {
        trace_err << "Raster error: " << readError_ << " in ProcessAll()\n";
        report_.problem = readError_;
        report_.outcome = Outcome::InputError;
        return false;
    }
    if (failedLine_ > 0) {
        trace_err << "Temporary file error: cannot read line " << failedLine_ << " of " << TimeSerieMap::kTempFileName
                  << " in ProcessAll()\n";
        report_.outcome = Outcome::TempFileError;
        return false;
    }
    if (!writeError_.empty()) {
        trace_err << context_.ErrorPrefix() << writeError_ << " in ProcessAll()\n";
        report_.problem = writeError_;
        report_.outcome = Outcome::ResultError;
        return false;
    }
    // Reached only when no read or write failed, so the checkpoint describes lines that were fully
    // written. The temporaries are kept only if TakeCheckpoint returns true.
    if (cancelled_ || pipeline.OutOfMemory()) {
        // What was done is kept: --resume goes on from here.
        run_.keepTemporaries = TakeCheckpoint(context_, run_, true, false);
        if (pipeline.OutOfMemory()) context_.ReportOutOfMemory();
        else report_.outcome = Outcome::Cancelled;
        return false;
    }
    return true;
}

}  // namespace orvi::wholemap
