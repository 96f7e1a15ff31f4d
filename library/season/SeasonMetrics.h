// The quantities of a season measured against its amplitude: start and end by
// threshold, length, amplitude, integrals and the rates of green-up and
// senescence. They read the searched profile (the smoothed gap-free values)
// of a SignalMatrix that ProcessSignal has prepared.
#pragma once

#include "matrix/Calcmat.h"

struct SeasonMetrics {
    // Day the curve rises through BaseLine + begin x amplitude before the
    // maximum, and falls through BaseLine + end x amplitude after it (each
    // linearly between the two samples around the crossing).
    double start = MISSING_VALUE;
    double end = MISSING_VALUE;
    double length = MISSING_VALUE;     // end - start, days
    double amplitude = MISSING_VALUE;  // max level - base line
    // Sums over the season of the smoothed curve, times the sampling
    // interval: above the base line (small) and above zero (large), index x
    // days. The season's samples are those whose day lies from the start to
    // the end, both included (see SeasonSum).
    double small_integral = MISSING_VALUE;
    double large_integral = MISSING_VALUE;
    // Amplitude change per day between 20 % and 80 % of the amplitude: rising
    // before the maximum, falling after it (given as a positive number).
    double green_up_rate = MISSING_VALUE;
    double senescence_rate = MISSING_VALUE;
};

// Where the season lies in the SignalMatrix, in its rows.
struct SeasonRows {
    int first;  // first row the start may be searched back to
    int top;    // the maximum's sample
    int last;   // last row the end may be searched forward to
};

// Measures the season whose maximum is at rows.top. `begin` and `end` are the
// fractions of the amplitude that mark the start and the end (ThresholdBegin
// and ThresholdEnd); a fraction outside [0, 1), a missing base line, an
// amplitude that is not positive or a crossing that is not found within the
// rows leaves the quantities that need it missing. `interval` is the
// sampling interval in days (SampleRate): the weight of each sample of the
// integrals; not positive, it leaves them missing.
SeasonMetrics MeasureSeason(const matrix& signal, const SeasonRows& rows, double base_line, double max_level,
                            double begin, double end, double interval);

// The day the curve at `column` of rows first..last crosses `level` nearest
// row `from`: walking back (rising crossing) or forward (falling crossing)
// from `from` to the first sample below the level, linearly between it and
// its neighbour towards `from`. MISSING_VALUE when no sample below is found
// or a missing value is met first.
double RisingCrossing(const matrix& signal, int column, int first, int from, double level);
double FallingCrossing(const matrix& signal, int column, int from, int last, double level);

// The sum, over the rows first..last whose day d satisfies a <= d <= b, of
// the part of the value at `column` above `offset` (value - offset, 0 where
// the value is not above it), times `interval`. MISSING_VALUE when such a row
// holds a missing value. The days increase with the rows.
double SeasonSum(const matrix& signal, int column, int first, int last, double a, double b, double offset,
                 double interval);
