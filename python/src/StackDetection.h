// The season detection on a stack of profiles held in memory: a 3-D array of
// dates x lines x columns, decoded sample by sample, each pixel's profile
// processed by the same rule as the whole-map run of an image series.
//
// No Python here: the binding hands over raw pointers, strides and options, and
// this unit runs the pixel loop on worker threads.
#pragma once

#include "matrix/Calcmat.h"
#include "params/ParamSet.h"
#include "params/SeasonQuantities.h"
#include "season/PixelRule.h"
#include "season/SeasonYears.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace orvi::python {

// The quantities of one profile, one per row of the quantity table, in
// SeasonResult order, then the same of the second season (measured only with
// the Season2 switch); MISSING_VALUE where a quantity was not measured.
constexpr int kProfileQuantities = 2 * kSeasonQuantityCount;
using SeasonQuantities = double[kProfileQuantities];

// Processes one profile by the pixel rule of the whole-map run (see
// DetectPixelSeason): `quantities` receives the quantities (all
// MISSING_VALUE when skipped or when no season is found); `filled` is set when
// missing dates were filled.
PixelOutcome ProcessPixelProfile(matrix& profile, const ParamSet& params,
                                 SeasonQuantities& quantities, bool& filled);

// Element types a stack may hold.
enum class SampleType { Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, UInt64, Float32, Float64 };

// How a stored sample becomes a profile value, by the rule of the raster
// reader: a sample equal to one of `nodata` (compared before scaling, in single
// precision for a float32 stack), NaN, or outside the valid range is missing;
// any other becomes sample * scale + offset (missing when that is not finite).
struct SampleDecoding {
    bool hasScale = false;
    double scale = 1.0;
    bool hasOffset = false;
    double offset = 0.0;
    std::vector<double> nodata;
    bool hasValidMin = false;
    double validMin = 0.0;
    bool hasValidMax = false;
    double validMax = 0.0;
};

// A read-only 3-D array: element (t, y, x) lies at
// data + t * strides[0] + y * strides[1] + x * strides[2] (byte strides).
struct StackView {
    const unsigned char* data = nullptr;
    SampleType type = SampleType::Float64;
    std::ptrdiff_t dates = 0, lines = 0, columns = 0;
    std::ptrdiff_t strides[3] = {0, 0, 0};
};

// One output plane per quantity, lines x columns values, C order, float32 or
// float64: the first `count` quantities of SeasonQuantities; for a run of
// several season-years (StackRunOptions::years), one such plane per
// season-year, one after the other (season-years x lines x columns).
struct QuantityPlanes {
    bool doublePrecision = false;
    int count = kSeasonQuantityCount;
    void* planes[kProfileQuantities] = {};
};

struct StackRunOptions {
    int threads = 0;  // 0: every core
    // The season-years of the days, when the series is detected season-year by
    // season-year (see SeasonYears); null or a single season-year: the whole
    // series, as always.
    const SeasonYears* years = nullptr;
};

// Counts of what a stack run did: pixels, or pixels x season-years for a run of
// several season-years.
struct StackRunCounts {
    long long processed = 0;
    long long found = 0;
    long long skipped = 0;
    long long filled = 0;  // processed pixels whose missing dates were filled
};

// Shared state between the pixel loop and whoever watches it (the binding's
// thread, which reports progress and may ask for a stop).
struct StackRunControl {
    std::atomic<long long> linesDone{0};
    std::atomic<bool> stopRequested{false};
};

// Why a stack run ended.
enum class StackRunStatus {
    Completed,
    Stopped,           // stopRequested was set; the planes are incomplete
    NonFiniteValue,    // a decoded value is infinite; the planes are incomplete
};

struct StackRunResult {
    StackRunStatus status = StackRunStatus::Completed;
    StackRunCounts counts;
    // For NonFiniteValue: the first offending sample found (date, line, column).
    std::ptrdiff_t badDate = 0, badLine = 0, badColumn = 0;
};

// Runs the detection over every pixel of `stack` with the given days (one per
// date) on worker threads (blocks of lines through the line pipeline of
// cluster/LinePipeline.h), writing the quantities of each pixel into
// `out` (NaN where a quantity was not measured or the pixel was not processed).
// `waitHook`, when set, is called on the calling thread about every 100 ms
// while the workers run (the binding reports progress and checks for
// interruption there); it may set control.stopRequested, and an exception it
// throws stops the workers and is thrown again once they have ended. Without
// it a single thread's work runs on the calling thread.
// Text the detection writes to the trace streams is discarded.
StackRunResult RunStack(const StackView& stack, std::span<const double> days,
                        const SampleDecoding& decoding, const ParamSet& params,
                        const QuantityPlanes& out, const StackRunOptions& options,
                        StackRunControl& control, const std::function<void()>& waitHook);

// The number of worker threads a request resolves to (0: every core), never
// more than `lines` and never less than 1.
int ResolveThreadCount(int requested, std::ptrdiff_t lines);

}  // namespace orvi::python
