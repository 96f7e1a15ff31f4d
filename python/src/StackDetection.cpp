/*
 * Runs the season detection over every pixel of an in-memory stack, line by line, on worker
 * threads. RunStack starts the workers and waits for them; each one takes the next line number
 * from a shared counter, decodes that line into one profile per pixel, detects, and stores the
 * quantities at the pixel's place in the output planes. Lines do not overlap, so the planes are
 * written without a lock, while totals, the first bad sample and the first exception are kept
 * under a mutex. A stop is a shared flag read between lines, and every worker is joined before
 * RunStack returns or throws.
 */
#include "StackDetection.h"

#include "raster/SampleCoding.h"
#include "season/Detection.h"
#include "season/Preparation.h"
#include "trace/TraceStream.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

namespace orvi::python {

PixelOutcome ProcessPixelProfile(matrix& profile, const ParamSet& params,
                                 SeasonQuantities& quantities, bool& filled) {
    PixelReport pixel;
    // Every quantity is returned: the opt-in ones are measured too.
    const std::optional<matrix> season = DetectPixelSeason(profile, params, pixel, true);
    // Taken before the test for a season, so a pixel whose gaps were filled is reported as filled
    // even when no season is found.
    filled = pixel.filled > 0;
    if (!season) {
        std::fill(std::begin(quantities), std::end(quantities), MISSING_VALUE);
        return pixel.outcome;
    }
    for (int q = 0; q < kSeasonQuantityCount; ++q) {
        quantities[q] = (*season)(SeasonEntry(q, 1));
        // Column 2 of the result holds the second season; its quantities follow all of the first
        // season's, so quantity q of season two sits at kSeasonQuantityCount + q.
        quantities[kSeasonQuantityCount + q] = (*season)(SeasonEntry(q, 2));
    }
    return pixel.outcome;
}

int ResolveThreadCount(int requested, std::ptrdiff_t lines) {
    long threads = requested;
    if (threads <= 0) threads = static_cast<long>(std::thread::hardware_concurrency());
    // More workers than lines would find nothing to do: 8 requested for 3 lines gives 3. With 0
    // lines the inner maximum keeps the limit at 1.
    threads = std::min<long>(threads, static_cast<long>(std::max<std::ptrdiff_t>(lines, 1)));
    // hardware_concurrency may return 0 when the count is unknown; this still yields one thread.
    return static_cast<int>(std::max<long>(threads, 1));
}

namespace {

template <typename T>
double LoadSample(const unsigned char* at) {
    T sample;
    // Copied bytewise because arbitrary byte strides may place a sample at an address not aligned
    // for T, where a direct read through a T pointer is undefined. Converting a 64-bit integer
    // beyond 2^53 to double may round it.
    std::memcpy(&sample, at, sizeof sample);
    return static_cast<double>(sample);
}

using SampleLoader = double (*)(const unsigned char*);

SampleLoader LoaderFor(SampleType type) {
    switch (type) {
        case SampleType::Int8: return LoadSample<int8_t>;
        case SampleType::UInt8: return LoadSample<uint8_t>;
        case SampleType::Int16: return LoadSample<int16_t>;
        case SampleType::UInt16: return LoadSample<uint16_t>;
        case SampleType::Int32: return LoadSample<int32_t>;
        case SampleType::UInt32: return LoadSample<uint32_t>;
        case SampleType::Int64: return LoadSample<int64_t>;
        case SampleType::UInt64: return LoadSample<uint64_t>;
        case SampleType::Float32: return LoadSample<float>;
        case SampleType::Float64: break;
    }
    return LoadSample<double>;
}

// Decodes one stored sample into a profile value (MISSING_VALUE when missing)
// by the raster reader's rule, so that a stack and the same samples read as
// rasters by the whole-map run give the same profiles. Sets `infinite` for an
// infinite sample, which the module refuses rather than take as missing.
class Decoder {
public:
    // Only Float32 keeps its own type for the nodata comparison; integer samples are already
    // widened to double by the loader and use the Float64 rule. Scale 1 and offset 0 stand in when
    // none is given, which leaves the sample as it is.
    explicit Decoder(const SampleDecoding& decoding, SampleType type)
        : d_(decoding), load_(LoaderFor(type)),
          type_(type == SampleType::Float32 ? raster::SampleType::Float32 : raster::SampleType::Float64) {
        coding_.type = type_;
        coding_.scale = decoding.hasScale ? decoding.scale : 1.0;
        coding_.offset = decoding.hasOffset ? decoding.offset : 0.0;
        coding_.hasValidMin = decoding.hasValidMin;
        coding_.validMin = decoding.validMin;
        coding_.hasValidMax = decoding.hasValidMax;
        coding_.validMax = decoding.validMax;
    }

    // The flag is set but not cleared here, so the caller resets it before each line. Nodata codes
    // are tested first: a sample that matches one returns as missing before the test for infinity
    // is reached.
    double operator()(const unsigned char* at, bool& infinite) const {
        const double raw = load_(at);
        for (double code : d_.nodata)
            if (raster::SampleCoding::IsNodata(type_, raw, code)) return MISSING_VALUE;
        // An infinity, stored or from the scaling, is refused rather than
        // taken as missing: it is a mistake in the array or the decoding.
        if (std::isinf(raw) || (!coding_.IsMissing(raw) && std::isinf(raw * coding_.scale + coding_.offset)))
            infinite = true;
        return coding_.Decode(raw);
    }

private:
    // Held by reference: the SampleDecoding must outlive the decoder.
    const SampleDecoding& d_;
    SampleLoader load_;
    raster::SampleType type_;
    raster::SampleCoding coding_;
};

// The quantities of a season-year's result (nothing: not processed).
void QuantitiesOf(const std::optional<matrix>& season, SeasonQuantities& quantities) {
    // The workers reuse one array from pixel to pixel, so a season-year without a result must
    // overwrite all of it; otherwise the previous values would be stored again.
    if (!season) {
        std::fill(std::begin(quantities), std::end(quantities), MISSING_VALUE);
        return;
    }
    for (int q = 0; q < kSeasonQuantityCount; ++q) {
        quantities[q] = (*season)(SeasonEntry(q, 1));
        quantities[kSeasonQuantityCount + q] = (*season)(SeasonEntry(q, 2));
    }
}

void StoreQuantities(const QuantityPlanes& out, std::ptrdiff_t index, const SeasonQuantities& q) {
    // The count may be smaller than the array, in which case the second season's quantities are
    // left out. It must not exceed kProfileQuantities, the size of both arrays.
    for (int k = 0; k < out.count; ++k) {
        const double v = q[k] == MISSING_VALUE ? std::numeric_limits<double>::quiet_NaN() : q[k];
        if (out.doublePrecision)
            static_cast<double*>(out.planes[k])[index] = v;
        else
            static_cast<float*>(out.planes[k])[index] = static_cast<float>(v);
    }
}

// The state the workers share.
struct SharedRun {
    SharedRun(const StackView& stack, std::span<const double> days, const SampleDecoding& decoding,
              const ParamSet& params, const QuantityPlanes& out, const StackRunOptions& options,
              StackRunControl& control)
        : stack(stack), days(days), decoding(decoding), params(params), out(out), options(options),
          control(control) {}

    // The inputs are references to the caller's objects, which stay valid for the workers because
    // RunStack joins them before it returns.
    const StackView& stack;
    std::span<const double> days;
    const SampleDecoding& decoding;
    const ParamSet& params;
    const QuantityPlanes& out;
    const StackRunOptions& options;
    StackRunControl& control;

    std::atomic<std::ptrdiff_t> nextLine{0};
    // Guards running, result, nonFinite and failure while workers are alive. The line counter and
    // the members of control are atomic and need no lock.
    std::mutex mutex;
    std::condition_variable finished;
    int running = 0;
    StackRunResult result;
    bool nonFinite = false;
    std::exception_ptr failure;
};

void Count(StackRunCounts& counts, PixelOutcome outcome, bool filled) {
    switch (outcome) {
        case PixelOutcome::Skipped: ++counts.skipped; break;
        case PixelOutcome::NoSeason: ++counts.processed; break;
        case PixelOutcome::Found:
            ++counts.processed;
            ++counts.found;
            break;
    }
    if (filled) ++counts.filled;
}

// One worker: takes lines until none is left or a stop is asked for. The
// matrices are made and destroyed on this thread (the matrix registry is per
// thread).
void Work(SharedRun& run) {
    // Counted locally and added to the shared totals once at the end, so that pixels do not
    // contend for the mutex.
    StackRunCounts counts;
    try {
        const StackView& s = run.stack;
        const int n = static_cast<int>(s.dates);
        const Decoder decode(run.decoding, s.type);
        matrix profile(n, kSignalColumns);
        // Holds one line, pixel after pixel, with sample t of column x at x * n + t. With 36
        // dates, column 2 and date 5 (both from 0) lie at 77.
        std::vector<double> line(static_cast<size_t>(s.columns) * static_cast<size_t>(n));
        SeasonQuantities quantities;
        bool filled = false;
        const SeasonYears* years =
            run.options.years && !run.options.years->Single() ? run.options.years : nullptr;
        std::vector<YearSeason> seasons;
        SeasonYearWork work;
        const std::ptrdiff_t plane = s.lines * s.columns;
        for (;;) {
            // Relaxed order is enough because the flag publishes no other data; a worker that sees
            // it late merely processes one more line.
            if (run.control.stopRequested.load(std::memory_order_relaxed)) break;
            // Each fetch_add hands a line to exactly one worker. The counter runs past the last
            // line as the workers find out that none is left, which does no harm.
            const std::ptrdiff_t y = run.nextLine.fetch_add(1);
            if (y >= s.lines) break;
            // Gather the line's profiles, date by date (rows of the stack are
            // read in storage order), into one profile after the other.
            bool infinite = false;
            for (std::ptrdiff_t t = 0; t < n; ++t) {
                const unsigned char* row = s.data + t * s.strides[0] + y * s.strides[1];
                for (std::ptrdiff_t x = 0; x < s.columns; ++x) {
                    line[static_cast<size_t>(x * n + t)] = decode(row + x * s.strides[2], infinite);
                    if (infinite) {
                        // The first worker to take the lock records its sample. With several
                        // threads that need not be the lowest line of the stack holding an
                        // infinity.
                        std::lock_guard lock(run.mutex);
                        if (!run.nonFinite) {
                            run.nonFinite = true;
                            run.result.badDate = t;
                            run.result.badLine = y;
                            run.result.badColumn = x;
                        }
                        run.control.stopRequested = true;
                        break;
                    }
                }
                // The inner break leaves only the column loop. This test and the one after the
                // date loop carry it outwards, before any quantity of the line is stored or the
                // line is counted as done.
                if (infinite) break;
            }
            if (infinite) break;

            // The detection's messages about rejected candidates are not wanted here.
            TraceCapture discarded;
            TraceCapture::Scope scope(discarded);
            const double* values = line.data();
            for (std::ptrdiff_t x = 0; x < s.columns; ++x, values += n) {
                // The matrix counts from 1, days and values from 0. Both columns are written anew
                // for each pixel, since the detection receives the profile by non-const reference.
                for (int k = 1; k <= n; ++k) {
                    profile(k, 1) = run.days[static_cast<size_t>(k - 1)];
                    profile(k, 2) = values[k - 1];
                }
                if (years) {
                    DetectSeasonYears(profile, *years, seasons, work, true);
                    for (size_t i = 0; i < seasons.size(); ++i) {
                        Count(counts, seasons[i].report.outcome, seasons[i].report.filled > 0);
                        QuantitiesOf(seasons[i].season, quantities);
                        StoreQuantities(run.out, static_cast<std::ptrdiff_t>(i) * plane + y * s.columns + x,
                                        quantities);
                    }
                    continue;
                }
                // The outcome first: ProcessPixelProfile sets `filled`.
                const PixelOutcome outcome = ProcessPixelProfile(profile, run.params, quantities, filled);
                Count(counts, outcome, filled);
                StoreQuantities(run.out, y * s.columns + x, quantities);
            }
            // Counted only after the line's last pixel is stored, so a total below the number of
            // lines tells RunStack that the planes are incomplete.
            run.control.linesDone.fetch_add(1);
        }
    } catch (...) {
        // An exception leaving a thread's function would end the process. The first one is kept
        // for RunStack to throw again, and the other workers are asked to stop.
        std::lock_guard lock(run.mutex);
        if (!run.failure) run.failure = std::current_exception();
        run.control.stopRequested = true;
    }
    // Reached on every way out, including a failure, so running always comes down. The totals are
    // added under the same lock as the decrement: whoever sees running at 0 also sees complete
    // totals.
    std::lock_guard lock(run.mutex);
    run.result.counts.processed += counts.processed;
    run.result.counts.found += counts.found;
    run.result.counts.skipped += counts.skipped;
    run.result.counts.filled += counts.filled;
    --run.running;
    run.finished.notify_all();
}

}  // namespace

StackRunResult RunStack(const StackView& stack, std::span<const double> days,
                        const SampleDecoding& decoding, const ParamSet& params,
                        const QuantityPlanes& out, const StackRunOptions& options,
                        StackRunControl& control, const std::function<void()>& waitHook) {
    SharedRun run(stack, days, decoding, params, out, options, control);
    std::exception_ptr hookFailure;
    const int threads = ResolveThreadCount(options.threads, stack.lines);
    std::vector<std::thread> workers;
    workers.reserve(static_cast<size_t>(threads));
    {
        std::lock_guard lock(run.mutex);
        // Set to the full number before the first thread starts, since a quick worker may finish
        // and decrement it while others are still being started.
        run.running = threads;
    }
    for (int t = 0; t < threads; ++t) {
        try {
            workers.emplace_back(Work, std::ref(run));
        } catch (...) {
            // A thread that cannot be started leaves its share to the others;
            // with none started, the work is done here.
            std::lock_guard lock(run.mutex);
            // Takes off the failed thread and those not tried: with 8 wanted and a failure at t =
            // 3, five are removed and the three running ones remain.
            run.running -= threads - t;
            break;
        }
    }
    if (workers.empty()) {
        {
            std::lock_guard lock(run.mutex);
            run.running = 1;
        }
        Work(run);
    }
    {
        std::unique_lock lock(run.mutex);
        while (run.running > 0) {
            // Wakes after 100 ms or when a worker ends, whichever comes first; the loop condition
            // also covers spurious wake-ups.
            run.finished.wait_for(lock, std::chrono::milliseconds(100));
            if (run.running > 0 && waitHook) {
                // The hook runs without the mutex, or a worker that needs it to finish or to
                // record a failure would be held up for as long as the hook takes.
                lock.unlock();
                try {
                    waitHook();
                } catch (...) {
                    // Stop the workers first; the hook's exception goes on
                    // once they are joined.
                    if (!hookFailure) hookFailure = std::current_exception();
                    control.stopRequested = true;
                }
                lock.lock();
            }
        }
    }
    for (std::thread& worker : workers) worker.join();
    // A hook's exception takes precedence over a worker's, and both come only after the joins:
    // destroying a thread that is still joinable would terminate the process.
    if (hookFailure) std::rethrow_exception(hookFailure);
    if (run.failure) std::rethrow_exception(run.failure);
    // Tested before the stop flag, because the worker that finds an infinity sets that flag too
    // and the run would otherwise be reported as merely stopped.
    if (run.nonFinite)
        run.result.status = StackRunStatus::NonFiniteValue;
    else if (control.stopRequested || run.control.linesDone.load() < stack.lines)
        run.result.status = StackRunStatus::Stopped;
    return run.result;
}

}  // namespace orvi::python
