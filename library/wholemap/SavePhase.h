// The last phase: every result finished (side by side on the run's threads;
// a GeoTIFF is written and compressed then), a checkpoint that says the
// renames begin, then every result renamed to its name, one right after the
// other.
#pragma once

namespace orvi::wholemap {

class RunContext;
struct RunState;

class SavePhase {
public:
    SavePhase(RunContext& context, RunState& run) : context_(context), run_(run) {}
    // Ends the run (FinishRun) whatever happens.
    void Run();

private:
    // False, the run ended, when a result cannot be finished.
    bool FinishResults();
    void CommitResults();

    RunContext& context_;
    RunState& run_;
};

}  // namespace orvi::wholemap
