// The checkpoints of a run: what it has done, with the trace files' lengths
// and the stamps of its inputs, so that --resume can go on from there.
#pragma once

#include "run/RunCheckpoint.h"
#include "run/WholeMapStatistics.h"

#include <string>
#include <vector>

struct ParamSet;

namespace orvi::wholemap {

using orvi::run::FileStamp;
using orvi::run::RunCheckpoint;

class RunContext;
struct RunState;

// Takes a checkpoint of the run: with tmpComplete, the results written so
// far are synced first and "tmp" is stamped; `saving` says the results are
// being renamed. False (run.checkpointError says why) when it cannot be written.
bool TakeCheckpoint(RunContext& context, RunState& run, bool tmpComplete, bool saving);
// The run's counts a checkpoint keeps (lines done, pixels, values stored),
// and back on --resume; a new count goes in both.
void SaveCounts(const WholeMapStatistics& report, RunCheckpoint& checkpoint);
void RestoreCounts(const RunCheckpoint& checkpoint, WholeMapStatistics& report);
// Cuts the trace files back to what they held at a checkpoint: whatever this
// process or the interrupted one wrote after it is written again.
bool CutTraceFiles(long long outBytes, long long errBytes);
// The files a run depends on, as they are now: the parameter file, the
// list, and per image its file and the other files it is read from
// (sources[k], which may name the image's file again).
std::vector<FileStamp> StampRunFiles(const ParamSet& params, const std::vector<std::string>& files,
                                     const std::vector<std::vector<std::string>>& sources = {});

}  // namespace orvi::wholemap
