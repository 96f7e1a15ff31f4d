// Small profiles for the detection tests.
#pragma once

#include "matrix/Calcmat.h"
#include "season/Preparation.h"

#include <cmath>
#include <functional>
#include <vector>

namespace season_test {

inline double Hump(double x, double amplitude, double top, double width) {
    return amplitude * std::exp(-(x - top) * (x - top) / (2 * width * width));
}

// A SignalMatrix of 15 columns: days first, first + step, ...; values f(day).
inline matrix MakeSignal(int rows, double first, double step,
                         const std::function<double(double)>& f) {
    matrix m(rows, kSignalColumns);
    for (int i = 1; i <= rows; ++i) {
        double day = first + (i - 1) * step;
        m(i, kDayColumn) = day;
        m(i, kRawColumn) = f(day);
    }
    return m;
}

inline matrix MakeSignal(const std::vector<double>& days, const std::vector<double>& values) {
    matrix m(static_cast<int>(days.size()), kSignalColumns);
    for (int i = 1; i <= m.rows(); ++i) {
        m(i, kDayColumn) = days[i - 1];
        m(i, kRawColumn) = values[i - 1];
    }
    return m;
}

// A profile for DetectSeasons directly: column 11 holds the values as they
// are (no smoothing) and column 4 their slope.
inline matrix MakeSearched(const std::vector<double>& days, const std::vector<double>& values) {
    matrix m = MakeSignal(days, values);
    for (int i = 1; i <= m.rows(); ++i) m(i, kSmoothColumn) = values[i - 1];
    SlopeColumn(m, kDayColumn, kSmoothColumn, kSlopeColumn);
    return m;
}

inline std::vector<double> Days(int count, double first, double step) {
    std::vector<double> days;
    for (int i = 0; i < count; ++i) days.push_back(first + i * step);
    return days;
}

// Falls slowly until day 100, then one hump of amplitude 0.5 and width 40
// days with its top at day 200; sampled every 10 days from day 0 to day 360.
inline std::vector<double> OneHumpValues(const std::vector<double>& days) {
    std::vector<double> values;
    for (double x : days) values.push_back(0.3 - 0.0004 * std::min(x, 100.0) + Hump(x, 0.5, 200, 40));
    return values;
}

// The realistic test profile: 36 dates every 10 days from day 5, one hump,
// a little deterministic noise and one cloud drop.
inline matrix RealisticSignal() {
    matrix m = MakeSignal(36, 5, 10, [](double day) {
        double noise = 0.012 * std::sin(day * 0.37) + 0.008 * std::cos(day * 1.13);
        return 0.18 + Hump(day, 0.55, 190, 45) + noise;
    });
    m(14, kRawColumn) = 0.21;  // a cloud under the rising curve
    return m;
}

// Two humps a year, as a double-cropped field gives: 36 dates every 10 days
// from day 5, a first hump of amplitude 0.40 topping at day 130 and a second
// of 0.50 at day 260 (widths 25 days), a base of 0.15 and a little
// deterministic noise; the trough between them falls back to the base.
inline constexpr double kTwoHumpsFirstTop = 130;
inline constexpr double kTwoHumpsSecondTop = 260;
inline double TwoHumpsValue(double day) {
    const double noise = 0.004 * std::sin(day * 0.37) + 0.003 * std::cos(day * 1.13);
    return 0.15 + Hump(day, 0.40, kTwoHumpsFirstTop, 25) + Hump(day, 0.50, kTwoHumpsSecondTop, 25) + noise;
}
inline matrix TwoHumpsSignal() { return MakeSignal(36, 5, 10, TwoHumpsValue); }

}  // namespace season_test
