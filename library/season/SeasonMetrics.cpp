#include "season/SeasonMetrics.h"

#include "season/Preparation.h"

#include <algorithm>

namespace {

// Linear interpolation of the day at `level` between rows a and b.
double DayAt(const matrix& signal, int column, int a, int b, double level) {
    const double ya = signal(a, column), yb = signal(b, column);
    const double xa = signal(a, kDayColumn), xb = signal(b, kDayColumn);
    if (ya == yb) return xa;
    return xa + (level - ya) * (xb - xa) / (yb - ya);
}

bool Missing(double value) { return value == MISSING_VALUE; }

}  // namespace

double RisingCrossing(const matrix& signal, int column, int first, int from, double level) {
    if (from < first || Missing(signal(from, column)) || signal(from, column) < level) return MISSING_VALUE;
    for (int b = from - 1; b >= first; --b) {
        const double y = signal(b, column);
        if (Missing(y) || Missing(signal(b, kDayColumn))) return MISSING_VALUE;
        if (y < level) return DayAt(signal, column, b, b + 1, level);
    }
    return MISSING_VALUE;
}

double FallingCrossing(const matrix& signal, int column, int from, int last, double level) {
    if (from > last || Missing(signal(from, column)) || signal(from, column) < level) return MISSING_VALUE;
    for (int b = from + 1; b <= last; ++b) {
        const double y = signal(b, column);
        if (Missing(y) || Missing(signal(b, kDayColumn))) return MISSING_VALUE;
        if (y < level) return DayAt(signal, column, b - 1, b, level);
    }
    return MISSING_VALUE;
}

double CurveArea(const matrix& signal, int column, int first, int last, double a, double b, double offset) {
    double area = 0;
    for (int r = first; r < last; ++r) {
        const double x0 = signal(r, kDayColumn), x1 = signal(r + 1, kDayColumn);
        const double lo = std::max(a, x0), hi = std::min(b, x1);
        if (!(hi > lo) || !(x1 > x0)) continue;
        const double y0 = signal(r, column), y1 = signal(r + 1, column);
        if (Missing(y0) || Missing(y1)) return MISSING_VALUE;
        // The trapezoid of the segment's part lo..hi.
        const double slope = (y1 - y0) / (x1 - x0);
        const double ylo = y0 + slope * (lo - x0), yhi = y0 + slope * (hi - x0);
        area += (hi - lo) * ((ylo + yhi) / 2 - offset);
    }
    return area;
}

SeasonMetrics MeasureSeason(const matrix& signal, const SeasonRows& rows, double base_line, double max_level,
                            double begin, double end) {
    SeasonMetrics m;
    if (Missing(base_line) || Missing(max_level)) return m;
    const double amplitude = max_level - base_line;
    m.amplitude = amplitude;
    if (!(amplitude > 0)) return m;
    constexpr int y = kSmoothColumn;
    auto level = [&](double fraction) { return base_line + fraction * amplitude; };
    auto fraction_ok = [](double fraction) { return fraction >= 0 && fraction < 1; };

    if (fraction_ok(begin)) m.start = RisingCrossing(signal, y, rows.first, rows.top, level(begin));
    if (fraction_ok(end)) m.end = FallingCrossing(signal, y, rows.top, rows.last, level(end));
    if (!Missing(m.start) && !Missing(m.end)) {
        m.length = m.end - m.start;
        m.small_integral = CurveArea(signal, y, rows.first, rows.last, m.start, m.end, base_line);
        m.large_integral = CurveArea(signal, y, rows.first, rows.last, m.start, m.end, 0.0);
    }

    const double rise20 = RisingCrossing(signal, y, rows.first, rows.top, level(0.2));
    const double rise80 = RisingCrossing(signal, y, rows.first, rows.top, level(0.8));
    if (!Missing(rise20) && !Missing(rise80) && rise80 > rise20) m.green_up_rate = 0.6 * amplitude / (rise80 - rise20);
    const double fall80 = FallingCrossing(signal, y, rows.top, rows.last, level(0.8));
    const double fall20 = FallingCrossing(signal, y, rows.top, rows.last, level(0.2));
    if (!Missing(fall20) && !Missing(fall80) && fall20 > fall80)
        m.senescence_rate = 0.6 * amplitude / (fall20 - fall80);
    return m;
}
