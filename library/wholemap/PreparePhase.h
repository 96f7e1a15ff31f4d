// The first phase of a run: the result plans, the lock of the folders, the
// checks that nothing will refuse the results at the end, and either a
// fresh start (the first checkpoint, every result created) or the resume
// of an interrupted run from its checkpoint.
#pragma once

#include <string>

namespace orvi::wholemap {

class RunContext;
struct RunState;

class PreparePhase {
public:
    PreparePhase(RunContext& context, RunState& run) : context_(context), run_(run) {}
    // False when the run cannot go on (the report says why).
    bool Run();

private:
    bool Lock();
    bool CheckResultFormat();
    bool CheckResultNames();
    bool Resume();
    bool Start();
    bool Refuse(const std::string& why);

    RunContext& context_;
    RunState& run_;
};

}  // namespace orvi::wholemap
