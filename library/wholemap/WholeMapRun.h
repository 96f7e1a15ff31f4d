// The whole-map run of a series (TimeSerieMap::ProcessAll): its phases one
// after the other, prepare, write "tmp", pixels, save, each timed, with
// what ends the run early and an allocation refused outside the pipelines.
#pragma once

namespace orvi::wholemap {

class RunContext;

class WholeMapRun {
public:
    explicit WholeMapRun(RunContext& context) : context_(context) {}
    // Always 0; what happened is in the context's report.
    int Run();

private:
    RunContext& context_;
};

}  // namespace orvi::wholemap
