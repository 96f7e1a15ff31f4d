// Season detection: the search for the first rise of the smoothed profile that
// passes the three acceptance tests, and the per-profile entry ProcessSignal.
#pragma once

#include "matrix/Calcmat.h"
#include "params/ParamSet.h"
#include "params/SeasonQuantities.h"

#include <array>
#include <functional>
#include <string>

// Columns of a SeasonTable (one row per accepted season, in time order).
enum SeasonColumn : int {
    kStartIndex = 1,        // sample where the rise starts (index in the interval)
    kOnsetTime = 2,         // vertex day of the parabola through start - 1 .. start + 1
    kOnsetLevel = 3,        // value of that parabola at its vertex
    kMaxIndex = 4,          // highest sample of the rise
    kMaxTime = 5,           // vertex day of the parabola around the maximum
    kMaxLevel = 6,          // its value at the vertex
    kPlateauLevel = 7,      // max level - plat_coff % of delta_amp
    kPlateauStartIndex = 8,
    kPlateauStartTime = 9,
    kPlateauEndIndex = 10,  // MISSING_VALUE when the maximum is the last sample
    kPlateauEndTime = 11,   // MISSING_VALUE when the maximum is the last sample
    kGrowTime = 12,         // max time - onset time
    kDeltaAmp = 13,         // max level - onset level
};
constexpr int kSeasonTableColumns = 14;

// Marks written into the marks column of the profile.
enum SeasonMark : int {
    kMarkCleared = 0,
    kMarkStart = 1,
    kMarkPlateauStart = 2,
    kMarkMaximum = 3,
    kMarkPlateauEnd = 4,
};

// The SeasonResult: a column with one entry per row of the quantity table
// (params/SeasonQuantities.h), in its order, then two entries that always
// hold MISSING_VALUE, then the second accepted season's entries in the same
// order (measured only with the Season2 switch set; MISSING_VALUE otherwise
// and where there is no second season). No season: every entry MISSING_VALUE.
constexpr int kSeasonQuantities = orvi::kSeasonQuantityCount;
constexpr int kSecondSeasonOffset = kSeasonQuantities + 2;
constexpr int kSeasonResultSize = kSecondSeasonOffset + kSeasonQuantities;
// Entry (from 1) of row q (from 0) of the quantity table for the first
// (season 1) or the second (season 2) accepted season.
constexpr int SeasonEntry(int q, int season = 1) { return (season == 2 ? kSecondSeasonOffset : 0) + q + 1; }
// The quantities' names, in SeasonResult order.
inline constexpr std::array<const char*, kSeasonQuantities> kSeasonQuantityNames = [] {
    std::array<const char*, kSeasonQuantities> names{};
    for (int q = 0; q < kSeasonQuantities; ++q) names[q] = orvi::kSeasonQuantityTable[q].name;
    return names;
}();

// Scans the rows of `profile` (the search interval) for seasons. Reads the day,
// smoothed value and slope columns, writes marks into the marks column, and
// writes one trace_out message per failed test of a rejected candidate.
// Returns the SeasonTable: h x 14 for h accepted seasons, 1 x 1 when none.
// The plateau crossing times are interpolated through three samples with the
// axes swapped; where that quadratic leaves the days of its samples (their
// levels are not monotonic), the time is interpolated linearly between
// neighbouring samples that bracket the level instead, and `crossings_mended`,
// when given, is set.
matrix DetectSeasons(const submatrix& profile, int xcol, int ycol, int scol, int markcol,
                     double humpamp_min, double rise_time_min, double rise_time_max,
                     double plat_coff, bool* crossings_mended = nullptr);

// The base line below a season starting at row `last`: the lowest smoothed raw
// value (column 3) of rows first..last, markers skipped; MISSING_VALUE when
// those rows hold no value at all.
double BaseLine(const matrix& signal, int first, int last);

// What ProcessSignal did to a profile beyond its plain rule.
struct SignalMends {
    // Missing samples filled by interpolation because their markers would
    // have reached the smoothed curve (0: the profile was prepared as given).
    int filled = 0;
    // A plateau crossing time was taken linearly (see DetectSeasons).
    bool crossings = false;
    // The base-line window held no value: the base line is missing.
    bool empty_base_line = false;
    bool Any() const { return filled > 0 || crossings || empty_base_line; }
};

// Prepares the SignalMatrix in place (columns 3, 4, 9 and 11), searches the
// interval SeasonBeginMin / SampleRate .. SeasonEndMax / SampleRate, and, when a
// season is found, writes column 12 (smooth - base line), the bell curve in
// column 6 and returns the SeasonResult of the first season. A signal of 2 to
// 11 columns is first widened to 15 (new columns 0); a signal without rows, of
// one column, with a non-positive SampleRate or an empty interval gives the
// no-season result. With `display` set, the display hook is called after the
// preparation and, when a season was found, with the result.
// A profile whose missing samples would reach the smoothed curve (see
// MissingSamplesReachSmoothing) is prepared and searched with those samples
// filled by interpolation in time; column 2 keeps its markers. A base-line
// window without any value gives a missing base line. `mends`, when given,
// receives what was done beyond the plain rule.
// The opt-in quantities (those measured against the amplitude) are measured
// only when `params` asks for the result of one of them, or with `measure_all`
// (a single profile whose every quantity is shown); otherwise their entries
// stay MISSING_VALUE and cost nothing. The second accepted season, when there
// is one, is measured the same way into the second block of entries only
// when `params` sets Season2.
// Uses no shared mutable state: profiles may be processed on several threads.
matrix ProcessSignal(matrix& signal, const ParamSet& params, int display,
                     const std::string& title, SignalMends* mends = nullptr, bool measure_all = false);

// What the two test figures of a profile need. The preparation figure is shown
// before the slope is computed; the result figure after a successful detection.
struct SignalDisplay {
    enum Figure { kPreparation, kResult };
    Figure figure;
    matrix& signal;          // the SignalMatrix (the figure may save it as a signal file)
    const std::string& title;
    const ParamSet& params;
    int interval_first;      // search interval, sample numbers; the figure draws its
    int interval_last;       // bounds at the days interval_first/last * SampleRate
    // Result figure only (null for the preparation figure):
    const matrix* season_table;     // the SeasonTable
    const matrix* detected_points;  // DetectedPoints(season_table), 4 x 2
    const matrix* result;           // the SeasonResult being returned
    double base_line;
    int onset_day;                  // day of the start sample, truncated
    int max_day;                    // day of the maximum sample, truncated
    // Both figures: the samples filled in place of missing ones, as rows of
    // (day, filled value); null when none was filled.
    const matrix* filled_samples = nullptr;
};

// Called by ProcessSignal when its display flag is set; shows the figure and
// returns when it is closed. Install it once, before any profile is processed
// (the plotting layer does so); by default nothing is shown.
using SignalDisplayHook = std::function<void(const SignalDisplay&)>;
void SetSignalDisplayHook(SignalDisplayHook hook);
