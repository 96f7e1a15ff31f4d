// The result images a run writes: one plan per quantity asked for (then the
// quality band, then with Season2 the second season's), per season-year for
// IDA results of several season-years; each with its coding and the writer
// of its format (IDA, GeoTIFF or COG, or a variable of one NetCDF file).
#pragma once

namespace orvi::wholemap {

class RunContext;
struct RunState;

// Fills run.results, run.years and run.bands, and the report's grid, names
// and counters of the results.
void MakeResultPlans(RunContext& context, RunState& run);

}  // namespace orvi::wholemap
