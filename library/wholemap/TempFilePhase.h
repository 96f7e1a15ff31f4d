// The phase that writes "tmp": height x width records (line 1 first, column
// 1 first within a line) of N bytes, the pixel's raw byte in maps 1..N (the
// reference map's Missing byte where a map does not cover it), read from the
// IDA images by blocks of lines on the run's threads or processes.
#pragma once

#include <string>
#include <vector>

namespace orvi {
class DateSource;
}

namespace orvi::wholemap {

class RunContext;
struct RunState;

class TempFilePhase {
public:
    explicit TempFilePhase(RunContext& context) : context_(context) {}
    // TimeSerieMap::WriteTempFile: 1 when complete, else 0 (the report says why).
    int Write(const char* fileName);
    // The run's phase: "tmp" written (or, resuming, the interrupted run's
    // kept when it is as the checkpoint saw it) and opened for the pixel
    // loop. A GDAL series has no "tmp": its lines are read as the pixels go.
    bool Run(RunState& run);

private:
    // Opens the sources of the lines (the maps that loaded). False, reported,
    // when process 0 cannot; another process's failure goes to openError_.
    bool HoldSources(std::vector<const orvi::DateSource*>& sources);

    RunContext& context_;
    std::string openError_;
};

}  // namespace orvi::wholemap
