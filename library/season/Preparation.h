// Preparation of one profile inside its SignalMatrix: the resistant 4253H-twice
// smoother, gap elimination and the slope column.
//
// SignalMatrix layout (one row per date, at least 12 columns):
//   1 day, 2 raw value (MISSING_VALUE when missing), 3 smoothed raw values,
//   4 slope of column 11, 6 bell curve + base line, 8 detection marks,
//   9 gap-free values, 11 smoothed gap-free values (the searched profile),
//   12 column 11 minus the base line. Columns 5, 7, 10, 13-15 are not used.
#pragma once

#include "matrix/Calcmat.h"

#include <span>
#include <vector>

// Column numbers of the SignalMatrix.
enum SignalColumn : int {
    kDayColumn = 1,
    kRawColumn = 2,
    kSmoothRawColumn = 3,
    kSlopeColumn = 4,
    kBellColumn = 6,
    kMarkColumn = 8,
    kGapFreeColumn = 9,
    kSmoothColumn = 11,
    kAboveBaseColumn = 12,
};
// Columns of a SignalMatrix built from an image series (and of a widened file).
constexpr int kSignalColumns = 15;
// Fewest columns the processing writes into.
constexpr int kSignalMinColumns = 12;

// The five passes of the 4253H chain, from x into y. Every pass computes its
// interior values from x, then applies its end rules in order; values that no
// rule sets keep their input value (only possible for fewer than five values),
// and an end rule whose samples do not exist is skipped.
// Pass 4 writes x.size() + 1 values (between the samples); pass 2 takes those
// n + 1 values back to n = y.size(). The others keep the length.
void SmoothPass4(std::span<const double> x, std::span<double> y);
void SmoothPass2(std::span<const double> x, std::span<double> y);
void SmoothPass5(std::span<const double> x, std::span<double> y);
void SmoothPass3(std::span<const double> x, std::span<double> y);
void SmoothPassH(std::span<const double> x, std::span<double> y);

// 4253H applied twice (to the values, then to the residuals, results added),
// in place on n values. Fewer than two values are left unchanged.
void Smooth4253HTwice(std::span<double> v);
// The same on a one-column matrix.
void Smooth4253HTwice(matrix& v);

// Column `target` of m receives Smooth4253HTwice of column `source`.
void SmoothColumn(matrix& m, int source, int target);

// Gap elimination: for every row, column `gapfree` receives the smoothed value
// when (smooth - raw) / smooth > 0.1, else the raw value.
void EliminateGaps(matrix& m, int raw, int smooth, int gapfree);

// Missing samples (MISSING_VALUE in column `raw`) take part in the smoother's
// medians and means as numbers. Where two of them fall within one running
// median, or the gap rule keeps one, the marker's value leaks into the curve
// the season is searched on. After columns `smooth` (the smoothed raw values)
// and `gapfree` were prepared, tells whether that happened: the smoothing of
// column `raw` is computed again with every marker lowered further (markers
// stay the lowest samples, so only their values, not the order, can differ)
// and compared bit for bit; a marker kept in column `gapfree` leaks too.
bool MissingSamplesReachSmoothing(const matrix& m, int raw, int smooth, int gapfree);

// A sample filled in place of a missing one: its row and the value it received.
struct FilledSample {
    int row;
    double value;
};

// Fills every missing sample of column `raw` by linear interpolation in time
// (column `day`) between the nearest valid samples before and after it, or
// with the nearest valid value before the first or after the last valid
// sample. Returns the filled samples in row order; none when the column holds
// no valid sample (nothing to fill from) or no missing one.
std::vector<FilledSample> FillMissingSamples(matrix& m, int day, int raw);

// Column `out` receives the slope of column y against column x: one-sided
// differences on the first and last rows, centred differences between. A
// single row has slope 0.
void SlopeColumn(matrix& m, int x, int y, int out);
