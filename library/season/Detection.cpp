#include "season/Detection.h"

#include "season/CurveOps.h"
#include "season/Preparation.h"
#include "season/SeasonMetrics.h"
#include "season/SignalFile.h"
#include "trace/TraceStream.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <utility>

namespace {

SignalDisplayHook& DisplayHook() {
    static SignalDisplayHook hook;
    return hook;
}

// At most this many candidates are examined in one scan.
constexpr int kMaxPasses = 1000;
// The table starts small and grows; it never needs more rows than samples.
constexpr int kInitialTableRows = 3;

// Day of a sample as a whole number, for the display markers.
int TruncatedDay(double day) {
    if (!(day > static_cast<double>(INT_MIN) - 1.0 && day < static_cast<double>(INT_MAX) + 1.0))
        return 0;
    return static_cast<int>(day);
}

// Makes row `row` of the table available, growing it with rows of MISSING_VALUE.
void EnsureRow(matrix& table, int row) {
    if (row <= table.rows()) return;
    const int old_rows = table.rows();
    table.resize(std::max(row, 2 * old_rows), kSeasonTableColumns);
    for (int l = old_rows + 1; l <= table.rows(); ++l) table.fill_line(l, MISSING_VALUE);
}

// One column of the searched interval, read through a pointer with a single
// range test; an index outside the interval goes through the view's own
// checked access, which reports it.
class IntervalColumn {
public:
    explicit IntervalColumn(const submatrix& view) : view_(view) {
        // Direct reads only for a column window that lies inside its table.
        if (view.cols() == 1 && view.ptab && view.lmin >= 1 && view.lmax <= view.pli &&
            view.cmin >= 1 && view.cmax <= view.pcol) {
            base_ = view.ptab + static_cast<long>(view.lmin - 1) * view.pcol + (view.cmin - 1);
            stride_ = view.pcol;
            n_ = view.rows();
        }
    }
    double& operator()(int k) const {
        if (static_cast<unsigned>(k - 1) >= static_cast<unsigned>(n_)) [[unlikely]]
            return view_(k);
        return base_[static_cast<long>(k - 1) * stride_];
    }

private:
    const submatrix& view_;
    double* base_ = nullptr;
    long stride_ = 0;
    int n_ = 0;
};

// The day at which the curve crosses `level` near samples w .. w + 2: the
// quadratic through them with the axes swapped, evaluated at the level. When
// their levels are not monotonic that quadratic can run far outside its
// samples; a time outside their days is then taken linearly between two
// neighbouring samples whose levels bracket the level, the pair starting at
// `pair` first, or is the day of the sample of that pair nearer the level.
double CrossingDay(double level, const IntervalColumn& x, const IntervalColumn& y, int w, int pair,
                   bool& mended) {
    const double day = Lagrange3(level, y(w), y(w + 1), y(w + 2), x(w), x(w + 1), x(w + 2));
    const double first = std::min({x(w), x(w + 1), x(w + 2)});
    const double last = std::max({x(w), x(w + 1), x(w + 2)});
    if (day >= first && day <= last) return day;
    mended = true;
    const int other = pair == w ? w + 1 : w;
    for (const int a : {pair, other}) {
        const double ya = y(a), yb = y(a + 1);
        if (std::min(ya, yb) <= level && level <= std::max(ya, yb)) {
            if (ya == yb) return x(a);
            return x(a) + (level - ya) * (x(a + 1) - x(a)) / (yb - ya);
        }
    }
    return std::fabs(y(pair) - level) <= std::fabs(y(pair + 1) - level) ? x(pair) : x(pair + 1);
}

// Preparation steps before the search: the smoothed raw values, the gap-free
// values and the smoothed gap-free values.
void Prepare(matrix& signal) {
    SmoothColumn(signal, kRawColumn, kSmoothRawColumn);
    EliminateGaps(signal, kRawColumn, kSmoothRawColumn, kGapFreeColumn);
    SmoothColumn(signal, kGapFreeColumn, kSmoothColumn);
}

bool HasMissingSample(const matrix& signal) {
    const long stride = signal.cols();
    const double* row = signal.tab + (kRawColumn - 1);
    for (int i = 0; i < signal.rows(); ++i, row += stride)
        if (*row == MISSING_VALUE) return true;
    return false;
}

// Prepares the profile; where its missing samples would reach the smoothed
// curve, prepares it again with them filled and gives the filled samples as
// rows of (day, value). Column 2 keeps its markers.
std::optional<matrix> PrepareFillingLeaks(matrix& signal) {
    Prepare(signal);
    if (!HasMissingSample(signal) ||
        !MissingSamplesReachSmoothing(signal, kRawColumn, kSmoothRawColumn, kGapFreeColumn))
        return std::nullopt;
    const std::vector<FilledSample> filled = FillMissingSamples(signal, kDayColumn, kRawColumn);
    if (filled.empty()) return std::nullopt;
    Prepare(signal);
    matrix points(static_cast<int>(filled.size()), 2);
    int r = 1;
    for (const FilledSample& sample : filled) {
        points(r, 1) = signal(sample.row, kDayColumn);
        points(r, 2) = sample.value;
        signal(sample.row, kRawColumn) = MISSING_VALUE;
        ++r;
    }
    return points;
}

}  // namespace

void SetSignalDisplayHook(SignalDisplayHook hook) { DisplayHook() = std::move(hook); }

double BaseLine(const matrix& signal, int first, int last) {
    bool any = false;
    for (int i = first; i <= last && !any; ++i) any = signal(i, kSmoothRawColumn) != MISSING_VALUE;
    if (!any) return MISSING_VALUE;
    return submatrix(signal, first, last, kSmoothRawColumn, kSmoothRawColumn).mini(0);
}

matrix DetectSeasons(const submatrix& profile, int xcol, int ycol, int scol, int markcol,
                     double humpamp_min, double rise_time_min, double rise_time_max,
                     double plat_coff, bool* crossings_mended) {
    const int n = profile.rows();
    bool mended = false;
    const submatrix x_view = profile.vec_col(xcol);
    const submatrix y_view = profile.vec_col(ycol);
    const submatrix s_view = profile.vec_col(scol);
    const submatrix mark_view = profile.vec_col(markcol);
    const IntervalColumn x(x_view), y(y_view), s(s_view), mark(mark_view);

    matrix table(std::min(n, kInitialTableRows), kSeasonTableColumns);
    table.fill(MISSING_VALUE);
    int h = 0;
    int i = 2;
    // A scan needs a second sample to start on.
    for (int passes = 0; n >= 2;) {
        // Start: the first sample at or after i with a non-negative slope.
        while (!(s(i) >= 0 && y(i) != MISSING_VALUE) && i < n) ++i;
        const int t = i;
        EnsureRow(table, h + 1);
        table(h + 1, kStartIndex) = t;
        table(h + 1, kOnsetLevel) = y(t);
        if (t < n) mark(t) = kMarkStart;

        // Climb while the slope is positive (missing samples are climbed over).
        while ((s(i) > 0 || y(i) == MISSING_VALUE) && i < n) ++i;
        int k = i;

        const bool abandoned = i == n || y(i - 1) == MISSING_VALUE || y(i + 1) == MISSING_VALUE;
        if (!abandoned) {
            if (y(i + 1) > y(i)) k = i + 1;
            table(h + 1, kMaxIndex) = k;
            ++h;
            mark(t) = kMarkStart;
            mark(k) = kMarkMaximum;

            const int q = std::min(k, n - 1);
            const double max_time = ParabolaVertexReusingDays(x(q - 1), x(q), x(q + 1), y(q - 1),
                                                              y(q), y(q + 1));
            table(h, kMaxTime) = max_time;
            table(h, kMaxLevel) =
                Lagrange3(max_time, x(q - 1), x(q), x(q + 1), y(q - 1), y(q), y(q + 1));
            const double onset_time = ParabolaVertexReusingDays(x(t - 1), x(t), x(t + 1), y(t - 1),
                                                                y(t), y(t + 1));
            table(h, kOnsetTime) = onset_time;
            table(h, kOnsetLevel) =
                Lagrange3(onset_time, x(t - 1), x(t), x(t + 1), y(t - 1), y(t), y(t + 1));
            table(h, kDeltaAmp) = table(h, kMaxLevel) - table(h, kOnsetLevel);
            table(h, kGrowTime) = table(h, kMaxTime) - table(h, kOnsetTime);

            const double delta_amp = table(h, kDeltaAmp);
            const double grow_time = table(h, kGrowTime);
            if (delta_amp > humpamp_min && grow_time >= rise_time_min &&
                grow_time <= rise_time_max) {
                const double level = table(h, kMaxLevel) - plat_coff * table(h, kDeltaAmp) / 100;
                table(h, kPlateauLevel) = level;

                // Plateau start: walk back from the maximum to the last sample
                // below the level. The interpolation window b..b+2 is kept
                // inside the interval.
                int b = k - 1;
                while (y(b) >= level && b > t) --b;
                table(h, kPlateauStartIndex) = b;
                const int w = std::min(b, n - 2);
                table(h, kPlateauStartTime) = CrossingDay(level, x, y, w, b, mended);
                mark(b) = kMarkPlateauStart;

                // Plateau end: walk forward while above the level and falling.
                if (k < n) {
                    b = k + 1;
                    while (y(b) >= level && b < n && s(b) < 0) ++b;
                    table(h, kPlateauEndIndex) = b;
                    table(h, kPlateauEndTime) = CrossingDay(level, x, y, b - 2, b - 1, mended);
                    mark(b) = kMarkPlateauEnd;
                } else {
                    table(h, kPlateauEndIndex) = MISSING_VALUE;
                    table(h, kPlateauEndTime) = MISSING_VALUE;
                }
            } else {
                if (!(delta_amp > humpamp_min))
                    trace_out << "delta_amp(" << delta_amp << ")<=humpamp_min(" << humpamp_min
                              << ")\n";
                if (grow_time < rise_time_min)
                    trace_out << "grow_time(" << grow_time << ")<rise_time_min(" << rise_time_min
                              << ")\n";
                if (grow_time > rise_time_max)
                    trace_out << "grow_time(" << grow_time << ")>rise_time_max(" << rise_time_max
                              << ")\n";
                mark(static_cast<int>(table(h, kStartIndex))) = kMarkCleared;
                mark(k) = kMarkCleared;
                --h;
            }
        }

        ++i;
        if (i >= n) break;
        if (++passes >= kMaxPasses) break;
    }

    if (crossings_mended) *crossings_mended = mended;
    if (h == 0)
        table.resize(1, 1);
    else
        table.resize(h, kSeasonTableColumns);
    return table;
}

namespace {

// Writes the quantities of row `season` (1 or 2) of the SeasonTable into the
// SeasonResult's block of that season: the eight, and with `measure` those
// measured against the amplitude. The start is searched back to the
// interval's first sample (the second season's: to the first's maximum),
// the end forward to the start of the next accepted season or the
// interval's last sample.
void MeasureSeasonRow(const matrix& signal, const ParamSet& params, const matrix& table, int season, int first,
                      int last, double base_line, bool measure, matrix& result) {
    using orvi::SeasonResultEntry;
    const int block = season == 2 ? kSecondSeasonOffset : 0;
    auto set = [&](int entry, double value) { result(block + entry) = value; };
    set(SeasonResultEntry("BaseLine"), base_line);
    set(SeasonResultEntry("OnsetLevel"), table(season, kOnsetLevel));
    set(SeasonResultEntry("OnsetTime"), table(season, kOnsetTime));
    set(SeasonResultEntry("MaxLevel"), table(season, kMaxLevel));
    set(SeasonResultEntry("MaxTime"), table(season, kMaxTime));
    set(SeasonResultEntry("PlateauLevel"), table(season, kPlateauLevel));
    set(SeasonResultEntry("PlateauStartTime"), table(season, kPlateauStartTime));
    set(SeasonResultEntry("PlateauEndTime"), table(season, kPlateauEndTime));
    if (!measure) return;

    const int top = first + static_cast<int>(table(season, kMaxIndex)) - 1;
    const int from = season > 1 ? first + static_cast<int>(table(season - 1, kMaxIndex)) - 1 : first;
    const int end_row =
        table.rows() > season ? first + static_cast<int>(table(season + 1, kStartIndex)) - 1 : last;
    const SeasonMetrics metrics =
        MeasureSeason(signal, SeasonRows{from, top, std::min(end_row, last)}, base_line, table(season, kMaxLevel),
                      params.ThresholdBegin, params.ThresholdEnd, params.SampleRate);
    set(SeasonResultEntry("StartOfSeason"), metrics.start);
    set(SeasonResultEntry("EndOfSeason"), metrics.end);
    set(SeasonResultEntry("SeasonLength"), metrics.length);
    set(SeasonResultEntry("Amplitude"), metrics.amplitude);
    set(SeasonResultEntry("SmallIntegral"), metrics.small_integral);
    set(SeasonResultEntry("LargeIntegral"), metrics.large_integral);
    set(SeasonResultEntry("GreenUpRate"), metrics.green_up_rate);
    set(SeasonResultEntry("SenescenceRate"), metrics.senescence_rate);
}

}  // namespace

matrix ProcessSignal(matrix& signal, const ParamSet& params, int display,
                     const std::string& title, SignalMends* mends, bool measure_all) {
    SignalMends local;
    SignalMends& done = mends ? *mends : local;
    done = SignalMends();
    matrix result(kSeasonResultSize, 1);
    result.fill(MISSING_VALUE);
    const int rows = signal.rows();
    if (rows == 0 || signal.cols() < 2) return result;
    if (signal.cols() < kSignalMinColumns) signal.resize(rows, kSignalColumns);
    const int columns = signal.cols();

    const std::optional<matrix> filled = PrepareFillingLeaks(signal);
    if (filled) done.filled = filled->rows();
    const matrix* filled_samples = filled ? &*filled : nullptr;

    // Search interval, in sample numbers.
    const int rate = params.SampleRate;
    int first = 1;
    int last = 0;
    if (rate > 0) {
        first = params.SeasonBeginMin / rate;
        if (first <= 1) first = 1;
        last = params.SeasonEndMax / rate;
        if (last >= rows) last = rows;
    }

    const SignalDisplayHook* hook = display ? &DisplayHook() : nullptr;
    if (hook && *hook) {
        (*hook)(SignalDisplay{SignalDisplay::kPreparation, signal, title, params, first, last,
                              nullptr, nullptr, nullptr, 0.0, 0, 0, filled_samples});
    }

    SlopeColumn(signal, kDayColumn, kSmoothColumn, kSlopeColumn);
    if (first > last) return result;

    const matrix table =
        DetectSeasons(submatrix(signal, first, last, 1, columns), kDayColumn, kSmoothColumn,
                      kSlopeColumn, kMarkColumn, params.HumpampMin, params.GrowthTimeMin,
                      params.GrowthTimeMax, params.PlateauCutOff, &done.crossings);
    if (table.size() < 3) return result;

    // Rows of the first season in the SignalMatrix.
    const int start = first + static_cast<int>(table(1, kStartIndex)) - 1;
    const int top = first + static_cast<int>(table(1, kMaxIndex)) - 1;

    // Base line: the lowest smoothed raw value over the days before the onset.
    // Computed in 64 bits: a parameter file may hold any 32-bit FirstDaysForLower.
    const long long reach = static_cast<long long>(start) - params.FirstDaysForLower / rate;
    const int window = static_cast<int>(std::clamp<long long>(reach, 1, start));
    // A window without any value gives no base line, nor anything made from it.
    const double base_line = BaseLine(signal, window, start);
    done.empty_base_line = base_line == MISSING_VALUE;

    // The signal has at least kSignalMinColumns columns: its rows are walked directly.
    const int stride = signal.cols();
    double* const end = &signal(rows, 1) + stride;
    for (double* row = &signal(1, 1); row != end; row += stride)
        row[kAboveBaseColumn - 1] =
            done.empty_base_line ? MISSING_VALUE : row[kSmoothColumn - 1] - base_line;

    // Bell curve through the rise, for the display: needs three usable rows,
    // all above the base line.
    if (!done.empty_base_line && top - (start + 2) + 1 >= 3) {
        const submatrix rise(signal, start + 2, top, 1, columns);
        int usable = 0;
        bool positive = true;
        for (int i = 1; i <= rise.rows(); ++i) {
            const double day = rise(i, kDayColumn);
            const double value = rise(i, kAboveBaseColumn);
            if (day == MISSING_VALUE || value == MISSING_VALUE) continue;
            ++usable;
            if (!(value > 0)) positive = false;
        }
        if (usable >= 3 && positive) {
            const matrix bell = FitBellCurve(rise, kDayColumn, kAboveBaseColumn);
            const double amplitude = bell(1);
            const double mu = bell(2);
            const double sigma = bell(3);
            for (double* row = &signal(1, 1); row != end; row += stride) {
                const double d = row[kDayColumn - 1] - mu;
                row[kBellColumn - 1] =
                    amplitude * std::exp(-(d * d) / (2 * sigma * sigma)) + base_line;
            }
        }
    }

    const bool measure = measure_all || orvi::AsksForOptInQuantity(params);
    MeasureSeasonRow(signal, params, table, 1, first, last, base_line, measure, result);
    if (params.Season2 && table.rows() >= 2) {
        // The second season's base line: as the first's, over the days before its start.
        const int start2 = first + static_cast<int>(table(2, kStartIndex)) - 1;
        const long long reach2 = static_cast<long long>(start2) - params.FirstDaysForLower / rate;
        const double base_line2 =
            BaseLine(signal, static_cast<int>(std::clamp<long long>(reach2, 1, start2)), start2);
        MeasureSeasonRow(signal, params, table, 2, first, last, base_line2, measure, result);
    }

    if (hook && *hook) {
        const matrix points = DetectedPoints(table);
        (*hook)(SignalDisplay{SignalDisplay::kResult, signal, title, params, first, last, &table,
                              &points, &result, base_line,
                              TruncatedDay(signal(start, kDayColumn)),
                              TruncatedDay(signal(top, kDayColumn)), filled_samples});
    }
    return result;
}
