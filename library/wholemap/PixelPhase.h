// The pixel loop: the lines from "tmp" (or a GDAL series' images) by blocks
// on the run's threads or processes; each block's results, trace text and
// counts taken in line order, the results written line by line, a
// checkpoint every few seconds. Another process of a distributed run only
// works the blocks process 0 hands it.
#pragma once

#include "wholemap/LineContext.h"

#include "run/PhasePipeline.h"
#include "trace/TraceStream.h"

#include <memory>
#include <string>
#include <vector>

namespace orvi::wholemap {

class RunContext;
struct RunState;

class PixelPhase {
public:
    PixelPhase(RunContext& context, RunState& run);
    // False when the run ended here (the report says why).
    bool Run();

private:
    // What one block in flight holds.
    struct Slot {
        std::vector<TraceCapture> captures;  // per line
        std::vector<LineContext::Counts> counts;
        std::vector<unsigned char> results;  // result r, line l at r * stride + l * width
        std::vector<float> values;           // the same, for a GDAL series
        bool readOk = true;
        std::string readError;
    };
    using Work = PhaseWork<Slot, std::unique_ptr<LineContext>>;

    // Where the loop starts: line 1, or on --resume after the checkpoint's
    // lines (its counts restored). 0 when the trace files cannot be cut back.
    int FirstLine();
    void SizeBlocks();
    void WorkBlock(Work& phase, int worker, int block);
    void PackBlock(Work& phase, int block, std::vector<char>& bytes);
    void UnpackBlock(Work& phase, int block, const char* bytes, size_t size);
    bool TakeBlock(Work& phase, int block);
    bool End(const PhasePipeline& pipeline);
    // Whether result r is carried as Float32 values (a GDAL series' or a
    // result no byte holds) rather than IDA bytes.
    bool Floats(size_t r) const;
    char* ResultSamples(Slot& slot, size_t r, int l) const;
    // Line l of result r, as its writer takes it: IDA bytes, or Float32
    // values (an IDA series' bytes decoded by the result's coding).
    const unsigned char* ResultLine(const Slot& slot, size_t r, int l);

    RunContext& context_;
    RunState& run_;
    WholeMapStatistics& report_;
    orvi::ProgressObserver& progress_;
    const bool leader_;
    const bool gdalSeries_;
    bool anyFloats_ = false;
    int blockLines_ = 0;
    size_t lineRecords_ = 0;  // records of a line: width x dates
    size_t lineSamples_ = 0;  // samples of a result's line: width x bands
    size_t resultStride_ = 0;
    bool cancelled_ = false;
    int failedLine_ = 0;
    std::string readError_;
    std::string writeError_;
    std::vector<float> decodedLine_;
};

}  // namespace orvi::wholemap
