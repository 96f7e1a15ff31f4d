/*
 * Measures a season by walking outwards from its maximum on the smoothed profile. MeasureSeason
 * turns fractions of the amplitude into levels, gets the days of their crossings from
 * RisingCrossing and FallingCrossing, and passes start and end to SeasonSum for the integrals. A
 * step that can't be completed yields MISSING_VALUE, which the caller tests before using the day,
 * so one failed crossing leaves the unrelated quantities measurable.
 */
#include "season/SeasonMetrics.h"

#include "season/Preparation.h"

#include <algorithm>

namespace {

// Direct reads of two columns of the signal (the detection calls this for
// every pixel; the rows are known to lie inside the matrix).
class Columns {
public:
    // Rows and columns are 1-based while the table is stored row by row from 0, hence the
    // subtractions. Nothing is checked here, so callers test the rows with Inside first.
    Columns(const matrix& signal, int column)
        : stride_(signal.cols()), x_(signal.tab + (kDayColumn - 1)), y_(signal.tab + (column - 1)) {}
    double x(int row) const { return x_[static_cast<long>(row - 1) * stride_]; }
    double y(int row) const { return y_[static_cast<long>(row - 1) * stride_]; }

private:
    long stride_;
    const double* x_;
    const double* y_;
};

bool Missing(double value) { return value == MISSING_VALUE; }

// Linear interpolation of the day at `level` between rows a and b.
double DayAt(const Columns& c, int a, int b, double level) {
    const double ya = c.y(a), yb = c.y(b);
    if (ya == yb) return c.x(a);
    // With samples (day 10, 0.2) and (day 20, 0.4), level 0.25 gives 10 + 0.05 * 10 / 0.2 = day
    // 12.5.
    return c.x(a) + (level - ya) * (c.x(b) - c.x(a)) / (yb - ya);
}

// Rows outside the matrix give no crossing and no area.
bool Inside(const matrix& signal, int first, int last) {
    return first >= 1 && last <= signal.rows() && signal.cols() >= kSmoothColumn;
}

}  // namespace

double RisingCrossing(const matrix& signal, int column, int first, int from, double level) {
    if (from < first || !Inside(signal, first, from)) return MISSING_VALUE;
    const Columns c(signal, column);
    // The walk has to start at or above the level. MeasureSeason derives its levels from
    // max_level, not from the sample at rows.top, so that sample can lie below one of them.
    if (Missing(c.y(from)) || c.y(from) < level) return MISSING_VALUE;
    for (int b = from - 1; b >= first; --b) {
        const double y = c.y(b);
        if (Missing(y) || Missing(c.x(b))) return MISSING_VALUE;
        // Row b is the first below the level, so b + 1 is at or above it. If b + 1 equals the
        // level, the result is exactly its day.
        if (y < level) return DayAt(c, b, b + 1, level);
    }
    return MISSING_VALUE;
}

double FallingCrossing(const matrix& signal, int column, int from, int last, double level) {
    if (from > last || !Inside(signal, from, last)) return MISSING_VALUE;
    const Columns c(signal, column);
    if (Missing(c.y(from)) || c.y(from) < level) return MISSING_VALUE;
    for (int b = from + 1; b <= last; ++b) {
        const double y = c.y(b);
        if (Missing(y) || Missing(c.x(b))) return MISSING_VALUE;
        // Mirror of the rising case: the sample at or above the level is now the earlier one, b -
        // 1.
        if (y < level) return DayAt(c, b - 1, b, level);
    }
    return MISSING_VALUE;
}

double SeasonSum(const matrix& signal, int column, int first, int last, double a, double b, double offset,
                 double interval) {
    if (!Inside(signal, first, last)) return MISSING_VALUE;
    const Columns c(signal, column);
    double sum = 0;
    for (int r = first; r <= last; ++r) {
        const double x = c.x(r);
        if (x > b) break;  // the days increase: nothing further lies in the season
        if (x < a) continue;
        const double y = c.y(r);
        if (Missing(y)) return MISSING_VALUE;
        if (y > offset) sum += y - offset;
    }
    // When no sample lies between a and b the sum is 0, not missing.
    return sum * interval;
}

SeasonMetrics MeasureSeason(const matrix& signal, const SeasonRows& rows, double base_line, double max_level,
                            double begin, double end, double interval) {
    SeasonMetrics m;
    if (Missing(base_line) || Missing(max_level)) return m;
    const double amplitude = max_level - base_line;
    m.amplitude = amplitude;
    // The amplitude is already stored, so a flat or negative one is still reported. The negated
    // test also stops on NaN.
    if (!(amplitude > 0)) return m;
    constexpr int y = kSmoothColumn;
    auto level = [&](double fraction) { return base_line + fraction * amplitude; };
    auto fraction_ok = [](double fraction) { return fraction >= 0 && fraction < 1; };

    if (fraction_ok(begin)) m.start = RisingCrossing(signal, y, rows.first, rows.top, level(begin));
    if (fraction_ok(end)) m.end = FallingCrossing(signal, y, rows.top, rows.last, level(end));
    if (!Missing(m.start) && !Missing(m.end)) {
        m.length = m.end - m.start;
        if (interval > 0) {
            // The samples from the one before the start on (the days increase).
            int from = rows.top;
            while (from > rows.first && signal(from, kDayColumn) > m.start) --from;
            // Starting at `from` only saves reading earlier rows, since SeasonSum skips days
            // before the start itself. The two integrals differ just in the offset.
            m.small_integral = SeasonSum(signal, y, from, rows.last, m.start, m.end, base_line, interval);
            m.large_integral = SeasonSum(signal, y, from, rows.last, m.start, m.end, 0.0, interval);
        }
    }

    // The rates use fixed levels of 20 % and 80 %, so they don't depend on `begin` and `end` and
    // can exist when start or end is missing.
    const double rise20 = RisingCrossing(signal, y, rows.first, rows.top, level(0.2));
    const double rise80 = RisingCrossing(signal, y, rows.first, rows.top, level(0.8));
    // 0.6 is the share of the amplitude between the two levels: amplitude 0.5 gained from day 100
    // to day 130 gives 0.3 / 30 = 0.01 per day.
    if (!Missing(rise20) && !Missing(rise80) && rise80 > rise20) m.green_up_rate = 0.6 * amplitude / (rise80 - rise20);
    const double fall80 = FallingCrossing(signal, y, rows.top, rows.last, level(0.8));
    const double fall20 = FallingCrossing(signal, y, rows.top, rows.last, level(0.2));
    if (!Missing(fall20) && !Missing(fall80) && fall20 > fall80)
        m.senescence_rate = 0.6 * amplitude / (fall20 - fall80);
    return m;
}
