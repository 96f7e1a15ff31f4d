// The pixel work of one worker of the pixel loop: the profile of each pixel
// of a line from its records ("tmp" bytes, or a GDAL series' values), its
// season (season-year by season-year when the run has several), and each
// result's sample, counting what became of the pixels.
#pragma once

#include "wholemap/RunContext.h"

#include "matrix/Calcmat.h"
#include "params/ParamSet.h"
#include "season/Detection.h"
#include "season/PixelRule.h"
#include "season/Preparation.h"
#include "season/SeasonYears.h"
#include "trace/TraceStream.h"

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

namespace orvi::wholemap {

// Everything one worker needs to process lines: its own profile matrix, read
// buffer and copy of the parameters.
struct LineContext {
    struct Counts {
        long processed = 0;
        long found = 0;
        long failed = 0;
        long skipped = 0;
        long filled = 0;  // processed profiles whose missing dates were filled
        std::vector<long> unstored;
        std::vector<long> detected;
    };

    LineContext(const RunContext& context, const std::vector<ResultPlan>& results, const orvi::SeasonYears* years,
                int bands)
        : results(results), years(years), bands(bands), params(context.params),
          ref(context.series.GetMap(context.series.ReferenceIndex())),
          model(context.series.GetMap(context.series.TemplateIndex())),
          templateIndex(context.series.TemplateIndex()), n(context.Dates()), width(context.Width()),
          pixelTrace(context.options.pixelTrace), profile(n, kSignalColumns) {
        // The dates are the same for every pixel and the detection never
        // writes column 1, so it is filled once; every byte is decoded
        // through a table of the reference map's 256 values.
        for (int k = 1; k <= n; ++k)
            profile(k, 1) = context.series.calendar.Day(k, params.SampleRate, params.DayOfImage);
        for (int c = 0; c < 256; ++c) decoded[static_cast<size_t>(c)] = ref.ByteToValue(c);
    }

    // Processes line i from its records; writes each result's bytes of the
    // line to out[r * width ...]. Without the pixel trace, the text the line
    // writes to trace_out (the detection's rejected candidates included) is
    // dropped; what it writes to trace_err stays.
    // The results whose plan has `floats` go to values[r * width ...] instead.
    void ProcessLine(int i, const unsigned char* records, unsigned char* out, float* values, size_t resultStride,
                     Counts& counts) {
        WithPixelTrace([&] { ProcessPixels(i, records, out, values, resultStride, counts); });
    }
    // The same for a GDAL series: records of values, results as Float32.
    void ProcessLine(int i, const double* records, float* out, size_t resultStride, Counts& counts) {
        WithPixelTrace([&] { ProcessValuePixels(i, records, out, resultStride, counts); });
    }

    template <typename Work>
    void WithPixelTrace(const Work& work) {
        if (pixelTrace) {
            work();
            return;
        }
        TraceCapture dropped;
        {
            TraceCapture::Scope scope(dropped);
            work();
        }
        if (!dropped.err_text().empty()) trace_err << dropped.err_text();
    }

    // A slot's counts are reused from block to block: each line starts afresh.
    void StartLine(Counts& counts) const {
        counts.processed = counts.found = counts.failed = counts.skipped = counts.filled = 0;
        counts.unstored.assign(results.size(), 0);
        counts.detected.assign(results.size(), 0);
    }

    // Fills the profile of pixel j of line i (date k's value is value(k),
    // k from 0), detects its season and counts what happened. Nothing when
    // the pixel has too many missing values to be processed.
    template <typename Value>
    std::optional<matrix> DetectPixel(int i, int j, const Value& value, Counts& counts) {
        for (int k = 1; k <= n; ++k) profile(k, 2) = value(k - 1);
        PixelReport& pixel = lastPixel;
        std::optional<matrix> season = DetectPixelSeason(profile, params, pixel);
        if (pixel.outcome == PixelOutcome::Skipped) {
            if (pixelTrace) trace_out << j << "," << i << " :Too much missing: (" << 1 << ")\n";
            ++counts.skipped;
            return season;
        }
        ++counts.processed;
        if (pixel.filled > 0) {
            if (pixelTrace)
                trace_out << j << "," << i << " : " << pixel.filled << " missing dates filled.\n";
            ++counts.filled;
        }
        if (pixel.outcome == PixelOutcome::NoSeason) {
            if (pixelTrace) trace_out << j << "," << i << " : Detection failure.\n";
            ++counts.failed;
        } else {
            ++counts.found;
        }
        return season;
    }

    void ProcessValuePixels(int i, const double* records, float* out, size_t resultStride, Counts& counts) {
        StartLine(counts);
        if (years) {
            ProcessYearPixels(i, records, [](const double* record, int k) { return record[k]; }, nullptr, out,
                              resultStride, counts);
            return;
        }
        const double* record = records;
        for (int j = 1; j <= width; ++j, record += n) {
            const size_t at = static_cast<size_t>(j - 1);
            const std::optional<matrix> season = DetectPixel(i, j, [record](int k) { return record[k]; }, counts);
            for (size_t r = 0; r < results.size(); ++r) StoreFloat(r, PixelValue(r, season), out, r * resultStride + at, counts);
        }
    }

    static constexpr float kMissingFloat = static_cast<float>(MISSING_VALUE);

    // A result stored as a Float32 value (a GDAL series' results, or an IDA
    // series' result whose plan has `floats`). Single precision holds every
    // season value but absurd ones, which are counted as unstored.
    void StoreFloat(size_t r, double value, float* values, size_t at, Counts& counts) const {
        float stored = kMissingFloat;
        if (value != MISSING_VALUE) {
            ++counts.detected[r];
            if (std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max())
                stored = static_cast<float>(value);
            else
                ++counts.unstored[r];
        }
        values[at] = stored;
    }

    void ProcessPixels(int i, const unsigned char* records, unsigned char* out, float* values, size_t resultStride,
                       Counts& counts) {
        StartLine(counts);
        if (years) {
            ProcessYearPixels(i, records, [this](const unsigned char* record, int k) { return decoded[record[k]]; },
                              out, values, resultStride, counts);
            return;
        }
        const unsigned char* record = records;
        for (int j = 1; j <= width; ++j, record += n) {
            const size_t at = static_cast<size_t>(j - 1);
            const std::optional<matrix> season =
                DetectPixel(i, j, [this, record](int k) { return decoded[record[k]]; }, counts);
            if (!season) {
                // A result starts as the model's byte: where the model itself
                // is missing and the pixel is skipped, that byte stays.
                const unsigned char modelByte = model.IsLoaded() ? record[templateIndex] : 0;
                const bool modelMissing = !model.IsLoaded() || model.ByteToValue(modelByte) == MISSING_VALUE;
                for (size_t r = 0; r < results.size(); ++r) {
                    if (results[r].floats) {
                        StoreFloat(r, MISSING_VALUE, values, r * resultStride + at, counts);
                    } else if (results[r].quantity == ResultPlan::kQualityBand) {
                        const double code = QualityCode(lastPixel);
                        out[r * resultStride + at] = results[r].coder.ValueToByte(code);
                        ++counts.detected[r];
                    } else {
                        out[r * resultStride + at] =
                            modelMissing ? modelByte : results[r].coder.ValueToByte(MISSING_VALUE);
                    }
                }
                continue;
            }
            for (size_t r = 0; r < results.size(); ++r) {
                const IDAmap& coder = results[r].coder;
                const double value = PixelValue(r, season);
                if (results[r].floats) {
                    StoreFloat(r, value, values, r * resultStride + at, counts);
                    continue;
                }
                const unsigned char byte = coder.ValueToByte(value);
                out[r * resultStride + at] = byte;
                if (value == MISSING_VALUE) continue;
                ++counts.detected[r];
                if (coder.ByteToValue(byte) == MISSING_VALUE) ++counts.unstored[r];
            }
        }
    }

    // A series of several season-years: each pixel detected season-year by
    // season-year. Result r's line holds `bands` rows (one per season-year in
    // a georeferenced result, else one, of the plan's season-year). `bytes`
    // null: a GDAL series, every result as Float32 in `values`.
    template <typename Record, typename Value>
    void ProcessYearPixels(int i, const Record* records, const Value& value, unsigned char* bytes, float* values,
                           size_t resultStride, Counts& counts) {
        const Record* record = records;
        for (int j = 1; j <= width; ++j, record += n) {
            const size_t at = static_cast<size_t>(j - 1);
            for (int k = 1; k <= n; ++k) profile(k, 2) = value(record, k - 1);
            orvi::DetectSeasonYears(profile, *years, yearSeasons, yearWork);
            for (const orvi::YearSeason& year : yearSeasons) CountYear(i, j, year, counts);
            // A skipped season-year keeps the model's byte where the model
            // itself is missing, as a skipped pixel does.
            unsigned char modelByte = 0;
            bool modelMissing = false;
            if constexpr (std::is_same_v<Record, unsigned char>) {
                modelByte = model.IsLoaded() ? record[templateIndex] : 0;
                modelMissing = !model.IsLoaded() || model.ByteToValue(modelByte) == MISSING_VALUE;
            }
            for (size_t r = 0; r < results.size(); ++r) {
                for (int b = 0; b < bands; ++b) {
                    const orvi::YearSeason& year =
                        yearSeasons[static_cast<size_t>(bands > 1 ? b : results[r].year)];
                    const size_t to = r * resultStride + static_cast<size_t>(b) * static_cast<size_t>(width) + at;
                    const double v = results[r].quantity == ResultPlan::kQualityBand
                                         ? QualityCode(year.report)
                                         : (year.season ? (*year.season)(results[r].quantity) : MISSING_VALUE);
                    if (!bytes || results[r].floats) {
                        StoreFloat(r, v, values, to, counts);
                        continue;
                    }
                    const IDAmap& coder = results[r].coder;
                    if (!year.season && results[r].quantity != ResultPlan::kQualityBand && modelMissing) {
                        bytes[to] = modelByte;
                        continue;
                    }
                    const unsigned char byte = coder.ValueToByte(v);
                    bytes[to] = byte;
                    if (v == MISSING_VALUE) continue;
                    ++counts.detected[r];
                    if (coder.ByteToValue(byte) == MISSING_VALUE) ++counts.unstored[r];
                }
            }
        }
    }

    // Counts what became of one season-year of pixel j of line i (the counts
    // of a run of several season-years are of pixel-years).
    void CountYear(int i, int j, const orvi::YearSeason& year, Counts& counts) const {
        if (year.report.outcome == PixelOutcome::Skipped) {
            if (pixelTrace) trace_out << j << "," << i << " " << year.year << " :Too much missing: (1)\n";
            ++counts.skipped;
            return;
        }
        ++counts.processed;
        if (year.report.filled > 0) {
            if (pixelTrace)
                trace_out << j << "," << i << " " << year.year << " : " << year.report.filled
                          << " missing dates filled.\n";
            ++counts.filled;
        }
        if (year.report.outcome == PixelOutcome::NoSeason) {
            if (pixelTrace) trace_out << j << "," << i << " " << year.year << " : Detection failure.\n";
            ++counts.failed;
        } else {
            ++counts.found;
        }
    }

    const std::vector<ResultPlan>& results;
    const orvi::SeasonYears* years;  // null: the series is one season-year, detected as always
    const int bands;
    std::vector<orvi::YearSeason> yearSeasons;
    orvi::SeasonYearWork yearWork;
    const ParamSet params;
    const IDAmap& ref;
    const IDAmap& model;
    const int templateIndex;
    const int n;
    const int width;
    const bool pixelTrace;
    matrix profile;
    std::array<double, 256> decoded;
    std::vector<unsigned char> records;
    std::vector<double> valueRecords;  // a GDAL series' records
    std::vector<double> readBuffer;
    PixelReport lastPixel;  // what became of the pixel DetectPixel saw last

    // Result r's value for the pixel DetectPixel saw last.
    double PixelValue(size_t r, const std::optional<matrix>& season) const {
        if (results[r].quantity == ResultPlan::kQualityBand) return QualityCode(lastPixel);
        return season ? (*season)(results[r].quantity) : MISSING_VALUE;
    }
};

}  // namespace orvi::wholemap
