#include "StackDetection.h"

#include "cluster/LinePipeline.h"
#include "raster/SampleCoding.h"
#include "season/Detection.h"
#include "season/Preparation.h"
#include "trace/TraceStream.h"

#include <algorithm>
#include <chrono>
#include <cmath>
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

// Pixels a block of lines holds at least, where the stack has lines enough:
// the pipeline's bookkeeping of a block then costs little beside its
// detections, and every thread still gets several blocks.
constexpr std::ptrdiff_t kBlockPixels = 256;
constexpr int kBlocksPerThread = 4;
// Pixels of a line between two looks at a stop request.
constexpr std::ptrdiff_t kStopCheckPixels = 64;
// How often the wait hook runs while the workers work.
constexpr auto kWaitInterval = std::chrono::milliseconds(100);

std::ptrdiff_t LinesPerBlock(const StackView& s, int threads) {
    std::ptrdiff_t lines = (kBlockPixels + s.columns - 1) / std::max<std::ptrdiff_t>(s.columns, 1);
    const std::ptrdiff_t parts = std::ptrdiff_t{kBlocksPerThread} * threads;
    const std::ptrdiff_t share = (s.lines + parts - 1) / parts;
    lines = std::clamp<std::ptrdiff_t>(lines, 1, std::max<std::ptrdiff_t>(share, 1));
    // The pipeline counts its blocks in an int.
    const std::ptrdiff_t most = std::numeric_limits<int>::max();
    return std::max(lines, (s.lines + most - 1) / most);
}

// The run: what the workers read and where they write, and what they report.
class StackRun {
public:
    StackRun(const StackView& stack, std::span<const double> days, const SampleDecoding& decoding,
             const ParamSet& params, const QuantityPlanes& out, const StackRunOptions& options,
             StackRunControl& control)
        : stack_(stack), days_(days), decoding_(decoding), params_(params), out_(out),
          years_(options.years && !options.years->Single() ? options.years : nullptr), control_(control) {}

    // Lines first..first+count-1 (from 0), on a worker; adds to `counts`. A
    // stop asked for ends it at the next line, or within a long line. The
    // matrices are made and destroyed here, on the worker's thread (the
    // matrix registry is per thread); an exception is kept for the calling
    // thread and stops the run.
    void WorkLines(std::ptrdiff_t first, std::ptrdiff_t count, StackRunCounts& counts) {
        try {
            WorkLinesOrThrow(first, count, counts);
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!failure_) failure_ = std::current_exception();
            control_.stopRequested = true;
        }
    }

    // The first exception of a worker, if any; the first infinite sample.
    std::exception_ptr Failure() const { return failure_; }
    bool NonFinite(StackRunResult& result) const {
        if (!nonFinite_) return false;
        result.badDate = badDate_;
        result.badLine = badLine_;
        result.badColumn = badColumn_;
        return true;
    }

private:
    void WorkLinesOrThrow(std::ptrdiff_t first, std::ptrdiff_t count, StackRunCounts& counts) {
        const StackView& s = stack_;
        const int n = static_cast<int>(s.dates);
        const Decoder decode(decoding_, s.type);
        matrix profile(n, kSignalColumns);
        std::vector<double> line(static_cast<size_t>(s.columns) * static_cast<size_t>(n));
        SeasonQuantities quantities;
        bool filled = false;
        std::vector<YearSeason> seasons;
        SeasonYearWork work;
        const std::ptrdiff_t plane = s.lines * s.columns;
        for (std::ptrdiff_t y = first; y < first + count; ++y) {
            if (control_.stopRequested.load(std::memory_order_relaxed)) return;
            // Gather the line's profiles, date by date (rows of the stack are
            // read in storage order), into one profile after the other.
            for (std::ptrdiff_t t = 0; t < n; ++t) {
                const unsigned char* row = s.data + t * s.strides[0] + y * s.strides[1];
                for (std::ptrdiff_t x = 0; x < s.columns; ++x) {
                    bool infinite = false;
                    line[static_cast<size_t>(x * n + t)] = decode(row + x * s.strides[2], infinite);
                    if (infinite) {
                        std::lock_guard lock(mutex_);
                        if (!nonFinite_) {
                            nonFinite_ = true;
                            badDate_ = t;
                            badLine_ = y;
                            badColumn_ = x;
                        }
                        control_.stopRequested = true;
                        return;
                    }
                }
            }

            // The detection's messages about rejected candidates are not wanted here.
            TraceCapture discarded;
            TraceCapture::Scope scope(discarded);
            const double* values = line.data();
            for (std::ptrdiff_t x = 0; x < s.columns; ++x, values += n) {
                // A long line is stopped inside too (it then stays unfinished).
                if (x % kStopCheckPixels == kStopCheckPixels - 1 &&
                    control_.stopRequested.load(std::memory_order_relaxed))
                    return;
                for (int k = 1; k <= n; ++k) {
                    profile(k, 1) = days_[static_cast<size_t>(k - 1)];
                    profile(k, 2) = values[k - 1];
                }
                if (years_) {
                    DetectSeasonYears(profile, *years_, seasons, work, true);
                    for (size_t i = 0; i < seasons.size(); ++i) {
                        Count(counts, seasons[i].report.outcome, seasons[i].report.filled > 0);
                        QuantitiesOf(seasons[i].season, quantities);
                        StoreQuantities(out_, static_cast<std::ptrdiff_t>(i) * plane + y * s.columns + x,
                                        quantities);
                    }
                    continue;
                }
                // The outcome first: ProcessPixelProfile sets `filled`.
                const PixelOutcome outcome = ProcessPixelProfile(profile, params_, quantities, filled);
                Count(counts, outcome, filled);
                StoreQuantities(out_, y * s.columns + x, quantities);
            }
            control_.linesDone.fetch_add(1);
        }
    }

    const StackView& stack_;
    std::span<const double> days_;
    const SampleDecoding& decoding_;
    const ParamSet& params_;
    const QuantityPlanes& out_;
    const SeasonYears* years_;
    StackRunControl& control_;

    std::mutex mutex_;
    std::exception_ptr failure_;
    bool nonFinite_ = false;
    std::ptrdiff_t badDate_ = 0, badLine_ = 0, badColumn_ = 0;
};

}  // namespace

StackRunResult RunStack(const StackView& stack, std::span<const double> days,
                        const SampleDecoding& decoding, const ParamSet& params,
                        const QuantityPlanes& out, const StackRunOptions& options,
                        StackRunControl& control, const std::function<void()>& waitHook) {
    StackRun run(stack, days, decoding, params, out, options, control);
    const int threads = ResolveThreadCount(options.threads, stack.lines);
    const std::ptrdiff_t blockLines = LinesPerBlock(stack, threads);
    const auto blocks = static_cast<int>((stack.lines + blockLines - 1) / blockLines);
    // The pipeline's "lines" are the blocks of the stack's lines, one to a
    // pipeline block: the planes are written in place, so the order in which
    // blocks are taken matters only for a stop, checked at every take.
    orvi::cluster::LinePipeline pipeline(1, blocks, 1, threads);
    std::vector<StackRunCounts> counts(static_cast<size_t>(pipeline.WorkerCount()));
    const auto work = [&](int worker, int block) {
        const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(block) * blockLines;
        run.WorkLines(first, std::min(blockLines, stack.lines - first), counts[static_cast<size_t>(worker)]);
    };
    const auto take = [&](int) { return !control.stopRequested.load(); };
    std::exception_ptr hookFailure;
    if (waitHook) {
        // The hook runs on this thread while the workers work (even a single
        // one, whose work then runs on a worker thread).
        pipeline.Run(
            work, take,
            [&] {
                try {
                    waitHook();
                } catch (...) {
                    // Stop the workers first; the hook's exception goes on
                    // once they are joined.
                    if (!hookFailure) hookFailure = std::current_exception();
                    control.stopRequested = true;
                }
                return !control.stopRequested.load();
            },
            kWaitInterval);
    } else {
        pipeline.Run(work, take);
    }
    if (hookFailure) std::rethrow_exception(hookFailure);
    if (run.Failure()) std::rethrow_exception(run.Failure());

    StackRunResult result;
    for (const StackRunCounts& c : counts) {
        result.counts.processed += c.processed;
        result.counts.found += c.found;
        result.counts.skipped += c.skipped;
        result.counts.filled += c.filled;
    }
    if (run.NonFinite(result))
        result.status = StackRunStatus::NonFiniteValue;
    else if (control.stopRequested || control.linesDone.load() < stack.lines)
        result.status = StackRunStatus::Stopped;
    return result;
}

}  // namespace orvi::python
