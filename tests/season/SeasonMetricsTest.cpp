// The quantities measured against the season's amplitude, on generated
// double-logistic seasons whose start, end, length, amplitude, integrals and
// rates are known: clean, noisy and rounded, and their unit pieces.
#include "params/SeasonQuantities.h"
#include "season/Detection.h"
#include "season/Preparation.h"
#include "season/SeasonFixtures.h"
#include "season/SeasonMetrics.h"
#include "trace/TraceStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace season_test;
using orvi::SeasonResultEntry;

namespace {

// base + amp x (rise - fall): two logistic steps.
struct DoubleLogistic {
    double base, amp, rise_mid, rise_scale, fall_mid, fall_scale;
    double operator()(double t) const {
        return base + amp * (1 / (1 + std::exp(-(t - rise_mid) / rise_scale)) -
                             1 / (1 + std::exp(-(t - fall_mid) / fall_scale)));
    }
};

// The quantities of the curve itself, from a fine grid (0.01 day).
struct Truth {
    double start, end, amplitude, small_integral, large_integral, green_up, senescence;
    double green_up_days, senescence_days;  // from 20 % to 80 % and back
};

Truth TrueQuantities(const DoubleLogistic& f, double begin, double end_fraction) {
    constexpr double kStep = 0.01;
    double top_day = 0, top = -1e9;
    for (double t = 0; t <= 400; t += kStep)
        if (f(t) > top) top = f(t), top_day = t;
    const double amp = top - f.base;
    auto rising = [&](double fraction) {
        double t = top_day;
        while (f(t) >= f.base + fraction * amp) t -= kStep;
        return t;
    };
    auto falling = [&](double fraction) {
        double t = top_day;
        while (f(t) >= f.base + fraction * amp) t += kStep;
        return t;
    };
    Truth truth{rising(begin), falling(end_fraction), amp, 0, 0, 0, 0, 0, 0};
    for (double t = truth.start; t < truth.end; t += kStep) {
        const double mean = (f(t) + f(std::min(t + kStep, truth.end))) / 2;
        const double width = std::min(kStep, truth.end - t);
        truth.small_integral += width * (mean - f.base);
        truth.large_integral += width * mean;
    }
    truth.green_up_days = rising(0.8) - rising(0.2);
    truth.senescence_days = falling(0.2) - falling(0.8);
    truth.green_up = 0.6 * amp / truth.green_up_days;
    truth.senescence = 0.6 * amp / truth.senescence_days;
    return truth;
}

// Samples every 10 days from day 5; every opt-in result asked for, so that
// the detection measures those quantities.
ParamSet TenDayParams() {
    ParamSet params;
    params.ThresholdBegin = 0.10;
    params.ThresholdEnd = 0.25;
    for (const orvi::SeasonQuantity& row : orvi::kSeasonQuantityTable)
        if (row.optIn) params.*row.flag = 1;
    return params;
}

matrix Detect(std::vector<double> values, const ParamSet& params) {
    matrix signal = MakeSignal(Days(static_cast<int>(values.size()), 5, 10), values);
    TraceCapture quiet;
    TraceCapture::Scope scope(quiet);
    return ProcessSignal(signal, params, 0, "");
}

std::vector<double> Sample(const DoubleLogistic& f, double noise_sd = 0, unsigned seed = 0, int decimals = -1) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, noise_sd > 0 ? noise_sd : 1.0);
    std::vector<double> values;
    for (int k = 0; k < 37; ++k) {
        double v = f(5 + 10.0 * k) + (noise_sd > 0 ? noise(random) : 0.0);
        if (decimals >= 0) v = std::round(v * std::pow(10.0, decimals)) / std::pow(10.0, decimals);
        values.push_back(v);
    }
    return values;
}

double Get(const matrix& result, int entry) { return result(entry); }

// Entry of a quantity named at run time.
int EntryOf(std::string_view name) {
    for (int q = 0; q < orvi::kSeasonQuantityCount; ++q)
        if (name == orvi::kSeasonQuantityTable[q].name) return q + 1;
    ADD_FAILURE() << name << " is not a quantity";
    return 1;
}

struct Case {
    const char* name;
    DoubleLogistic curve;
    double noise_sd;
    unsigned seed;
};

class DoubleLogisticTest : public ::testing::TestWithParam<Case> {};

// The integrals' own definition applied to the curve itself: its samples
// (days 5, 15, ...) from day a to day b, both included, above `offset`,
// times the sampling interval.
double SampleSum(const DoubleLogistic& f, double a, double b, double offset) {
    double sum = 0;
    for (int k = 0; k < 37; ++k) {
        const double day = 5 + 10.0 * k;
        if (day >= a && day <= b) sum += std::max(0.0, f(day) - offset);
    }
    return 10 * sum;
}

// Times within one sampling interval; the amplitude and the integrals within
// 2 % on clean curves and 4 % with noise of sd 0.01 (the base line is the
// lowest smoothed value before the onset and the maximum the top of the
// smoothed curve: noise moves both outwards, and the area above the base
// line grows by that much times the season's length). On clean curves the
// integrals are also within 2 % of the curve's area between its true start
// and end. With noise, a crossing that moves past a sample day adds or drops
// that whole sample (some 3 % of a season of 15 samples), so the integrals
// are compared with the curve's samples over the detected season: the times
// themselves are held to one interval above. A rate divides
// by the few days between its two crossings, which are times: the days it
// implies (0.6 x amplitude / rate) are within one sampling interval of the
// curve's.
TEST_P(DoubleLogisticTest, QuantitiesMatchTheCurve) {
    const Case& c = GetParam();
    const ParamSet params = TenDayParams();
    const Truth truth = TrueQuantities(c.curve, params.ThresholdBegin, params.ThresholdEnd);
    const matrix result = Detect(Sample(c.curve, c.noise_sd, c.seed), params);
    const double start = Get(result, SeasonResultEntry("StartOfSeason"));
    const double end = Get(result, SeasonResultEntry("EndOfSeason"));
    ASSERT_NE(start, MISSING_VALUE);
    ASSERT_NE(end, MISSING_VALUE);
    EXPECT_NEAR(start, truth.start, params.SampleRate);
    EXPECT_NEAR(end, truth.end, params.SampleRate);
    EXPECT_DOUBLE_EQ(Get(result, SeasonResultEntry("SeasonLength")), end - start);
    EXPECT_DOUBLE_EQ(Get(result, SeasonResultEntry("Amplitude")),
                     Get(result, SeasonResultEntry("MaxLevel")) - Get(result, SeasonResultEntry("BaseLine")));
    const double integrals = c.noise_sd > 0 ? 0.04 : 0.02;
    EXPECT_NEAR(Get(result, SeasonResultEntry("Amplitude")), truth.amplitude, integrals * truth.amplitude);
    const double small = Get(result, SeasonResultEntry("SmallIntegral"));
    const double large = Get(result, SeasonResultEntry("LargeIntegral"));
    const double small_samples = SampleSum(c.curve, start, end, c.curve.base);
    const double large_samples = SampleSum(c.curve, start, end, 0);
    EXPECT_NEAR(small, small_samples, integrals * small_samples);
    EXPECT_NEAR(large, large_samples, integrals * large_samples);
    if (c.noise_sd == 0) {
        EXPECT_NEAR(small, truth.small_integral, 0.02 * truth.small_integral);
        EXPECT_NEAR(large, truth.large_integral, 0.02 * truth.large_integral);
    }
    const double amplitude = Get(result, SeasonResultEntry("Amplitude"));
    const double green_up = Get(result, SeasonResultEntry("GreenUpRate"));
    const double senescence = Get(result, SeasonResultEntry("SenescenceRate"));
    ASSERT_GT(green_up, 0);
    ASSERT_GT(senescence, 0);
    EXPECT_NEAR(0.6 * amplitude / green_up, truth.green_up_days, params.SampleRate);
    EXPECT_NEAR(0.6 * amplitude / senescence, truth.senescence_days, params.SampleRate);
}

constexpr DoubleLogistic kBroad{0.15, 0.55, 140, 10, 270, 12};
constexpr DoubleLogistic kEarlySteep{0.10, 0.60, 90, 6, 220, 8};
constexpr DoubleLogistic kLateSlow{0.20, 0.45, 170, 14, 300, 16};
constexpr DoubleLogistic kAsymmetric{0.12, 0.50, 120, 6, 260, 20};

INSTANTIATE_TEST_SUITE_P(
    Curves, DoubleLogisticTest,
    ::testing::Values(Case{"broad", kBroad, 0, 0}, Case{"early_steep", kEarlySteep, 0, 0},
                      Case{"late_slow", kLateSlow, 0, 0}, Case{"asymmetric", kAsymmetric, 0, 0},
                      Case{"broad_noise_1", kBroad, 0.01, 1}, Case{"broad_noise_2", kBroad, 0.01, 2},
                      Case{"early_steep_noise", kEarlySteep, 0.01, 3}, Case{"late_slow_noise", kLateSlow, 0.01, 4},
                      Case{"asymmetric_noise", kAsymmetric, 0.01, 5}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Rounding a clean curve to 3 decimals moves the start by less than one
// sampling interval, on a flat base where the onset of the climb is fragile.
TEST(SeasonMetricsTest, RoundingMovesTheStartLessThanOneInterval) {
    const ParamSet params = TenDayParams();
    for (const DoubleLogistic& curve : {kBroad, kEarlySteep, kLateSlow, kAsymmetric}) {
        const double clean = Get(Detect(Sample(curve), params), SeasonResultEntry("StartOfSeason"));
        for (int decimals : {4, 3}) {
            const double rounded =
                Get(Detect(Sample(curve, 0, 0, decimals), params), SeasonResultEntry("StartOfSeason"));
            ASSERT_NE(rounded, MISSING_VALUE);
            EXPECT_LT(std::fabs(rounded - clean), params.SampleRate) << decimals << " decimals";
        }
    }
}

// The two thresholds act: a higher fraction gives a later start and an
// earlier end, and leaves the eight quantities as they are.
TEST(SeasonMetricsTest, ThresholdsMoveStartAndEndOnly) {
    const std::vector<double> values = Sample(kBroad);
    ParamSet low = TenDayParams();
    ParamSet high = low;
    high.ThresholdBegin = 0.5;
    high.ThresholdEnd = 0.5;
    const matrix a = Detect(values, low), b = Detect(values, high);
    EXPECT_GT(b(SeasonResultEntry("StartOfSeason")), a(SeasonResultEntry("StartOfSeason")) + 10);
    EXPECT_LT(b(SeasonResultEntry("EndOfSeason")), a(SeasonResultEntry("EndOfSeason")) - 10);
    for (int q = 0; q < orvi::kSeasonQuantityCount; ++q) {
        if (!orvi::kSeasonQuantityTable[q].optIn) {
            EXPECT_EQ(a(q + 1), b(q + 1)) << orvi::kSeasonQuantityTable[q].name;
        }
    }
}

// The opt-in quantities are measured only when one of their results is asked
// for (any one: they are measured together) or when everything is to be
// shown; the eight are the same either way.
TEST(SeasonMetricsTest, MeasuredOnlyWhenAskedFor) {
    const std::vector<double> values = Sample(kBroad);
    const ParamSet all = TenDayParams();
    ParamSet none = all;
    for (const orvi::SeasonQuantity& row : orvi::kSeasonQuantityTable)
        if (row.optIn) none.*row.flag = 0;
    ParamSet one = none;
    one.ProcLargeIntegral = 1;
    const matrix measured = Detect(values, all);
    const matrix skipped = Detect(values, none);
    const matrix byOne = Detect(values, one);
    matrix signal = MakeSignal(Days(static_cast<int>(values.size()), 5, 10), values);
    TraceCapture quiet;
    TraceCapture::Scope scope(quiet);
    const matrix forced = ProcessSignal(signal, none, 0, "", nullptr, true);
    for (int q = 0; q < orvi::kSeasonQuantityCount; ++q) {
        const char* name = orvi::kSeasonQuantityTable[q].name;
        ASSERT_NE(measured(q + 1), MISSING_VALUE) << name;
        EXPECT_EQ(byOne(q + 1), measured(q + 1)) << name;
        EXPECT_EQ(forced(q + 1), measured(q + 1)) << name;
        if (orvi::kSeasonQuantityTable[q].optIn)
            EXPECT_EQ(skipped(q + 1), MISSING_VALUE) << name;
        else
            EXPECT_EQ(skipped(q + 1), measured(q + 1)) << name;
    }
}

// Two humps a year: with Season2 the second block of the result holds the
// second hump's quantities, measured as the first's are; the first block is
// the same with or without it, and without it the second block is missing.
TEST(SecondSeasonTest, TwoHumpsGiveBothSeasons) {
    ParamSet params = TenDayParams();
    matrix plain_signal = TwoHumpsSignal();
    matrix second_signal = TwoHumpsSignal();
    TraceCapture quiet;
    TraceCapture::Scope scope(quiet);
    const matrix plain = ProcessSignal(plain_signal, params, 0, "");
    params.Season2 = 1;
    const matrix both = ProcessSignal(second_signal, params, 0, "");
    for (int q = 0; q < kSeasonQuantities; ++q) {
        const char* name = orvi::kSeasonQuantityTable[q].name;
        EXPECT_EQ(both(SeasonEntry(q, 1)), plain(SeasonEntry(q, 1))) << name;
        EXPECT_EQ(plain(SeasonEntry(q, 2)), MISSING_VALUE) << name;
        EXPECT_NE(both(SeasonEntry(q, 2)), MISSING_VALUE) << name;
    }
    auto of = [&](int season, const char* name) { return both(SeasonEntry(EntryOf(name) - 1, season)); };
    auto first = [&](const char* name) { return of(1, name); };
    auto second = [&](const char* name) { return of(2, name); };
    EXPECT_NEAR(first("MaxTime"), kTwoHumpsFirstTop, params.SampleRate);
    EXPECT_NEAR(second("MaxTime"), kTwoHumpsSecondTop, params.SampleRate);
    // Each amplitude is measured from the low before its rise: the base for
    // the first, the trough between the humps for the second (the curve at
    // its samples; smoothing takes a little off the tops).
    double trough = 1;
    for (double day = 5; day <= kTwoHumpsSecondTop; day += 10)
        if (day >= kTwoHumpsFirstTop) trough = std::min(trough, TwoHumpsValue(day));
    EXPECT_NEAR(first("Amplitude"), TwoHumpsValue(kTwoHumpsFirstTop - 5) - 0.15, 0.05);
    EXPECT_NEAR(second("Amplitude"), TwoHumpsValue(kTwoHumpsSecondTop - 5) - trough, 0.05);
    // Each season lies around its own hump, the second after the first.
    for (int s : {1, 2}) {
        EXPECT_LT(of(s, "OnsetTime"), of(s, "MaxTime")) << "season " << s;
        EXPECT_LT(of(s, "StartOfSeason"), of(s, "MaxTime")) << "season " << s;
        EXPECT_GT(of(s, "EndOfSeason"), of(s, "MaxTime")) << "season " << s;
        EXPECT_DOUBLE_EQ(of(s, "SeasonLength"), of(s, "EndOfSeason") - of(s, "StartOfSeason"));
        EXPECT_GT(of(s, "SmallIntegral"), 0) << "season " << s;
    }
    EXPECT_LE(first("EndOfSeason"), second("StartOfSeason"));
    EXPECT_GT(second("StartOfSeason"), first("MaxTime"));

    // Only the eight of the second season when no opt-in result is asked for.
    ParamSet eight;
    eight.Season2 = 1;
    matrix eight_signal = TwoHumpsSignal();
    const matrix some = ProcessSignal(eight_signal, eight, 0, "");
    for (int q = 0; q < kSeasonQuantities; ++q) {
        const bool opt_in = orvi::kSeasonQuantityTable[q].optIn;
        EXPECT_EQ(some(SeasonEntry(q, 2)) == MISSING_VALUE, opt_in) << orvi::kSeasonQuantityTable[q].name;
        if (!opt_in) {
            EXPECT_EQ(some(SeasonEntry(q, 2)), both(SeasonEntry(q, 2)));
        }
    }

    // One hump: no second season, its block stays missing.
    const matrix one = Detect(Sample(kBroad), params);
    for (int q = 0; q < kSeasonQuantities; ++q) EXPECT_EQ(one(SeasonEntry(q, 2)), MISSING_VALUE);
}

// Fractions outside [0, 1) and a season without an end in the interval give
// missing quantities, not wrong ones; no season gives all missing.
TEST(SeasonMetricsTest, MissingWhereNotMeasurable) {
    ParamSet params = TenDayParams();
    params.ThresholdBegin = 1.0;
    params.ThresholdEnd = -0.1;
    matrix result = Detect(Sample(kBroad), params);
    for (const char* name : {"StartOfSeason", "EndOfSeason", "SeasonLength", "SmallIntegral", "LargeIntegral"})
        EXPECT_EQ(result(EntryOf(name)), MISSING_VALUE) << name;
    EXPECT_NE(result(SeasonResultEntry("GreenUpRate")), MISSING_VALUE);

    // The season still climbs at the interval's end: it has no end there.
    params = TenDayParams();
    params.SeasonEndMax = 250;
    result = Detect(Sample(kBroad), params);
    EXPECT_NE(result(SeasonResultEntry("StartOfSeason")), MISSING_VALUE);
    EXPECT_EQ(result(SeasonResultEntry("EndOfSeason")), MISSING_VALUE);
    EXPECT_EQ(result(SeasonResultEntry("SenescenceRate")), MISSING_VALUE);

    result = Detect(std::vector<double>(37, 0.2), TenDayParams());
    for (int q = 1; q <= kSeasonResultSize; ++q) EXPECT_EQ(result(q), MISSING_VALUE) << q;
}

// The pieces: crossings between the two samples around them, and the sum of
// the samples whose days lie in the season, both ends included.
TEST(SeasonMetricsTest, CrossingsAndSumOfTheSeasonsSamples) {
    const std::vector<double> days = {0, 10, 20, 30, 40};
    matrix signal = MakeSignal(days, {0, 0, 0, 0, 0});
    const double values[] = {0.0, 0.2, 1.0, 0.4, 0.0};
    for (int r = 1; r <= 5; ++r) signal(r, kSmoothColumn) = values[r - 1];
    EXPECT_DOUBLE_EQ(RisingCrossing(signal, kSmoothColumn, 1, 3, 0.1), 5.0);
    EXPECT_DOUBLE_EQ(RisingCrossing(signal, kSmoothColumn, 1, 3, 0.6), 15.0);
    EXPECT_DOUBLE_EQ(FallingCrossing(signal, kSmoothColumn, 3, 5, 0.7), 25.0);
    EXPECT_DOUBLE_EQ(FallingCrossing(signal, kSmoothColumn, 3, 5, 0.2), 35.0);
    EXPECT_EQ(RisingCrossing(signal, kSmoothColumn, 2, 3, 0.1), MISSING_VALUE);  // not below within the rows
    EXPECT_EQ(FallingCrossing(signal, kSmoothColumn, 3, 5, 1.5), MISSING_VALUE);  // above the top
    const struct {
        int first, last;
        double a, b, offset, interval, sum;
    } sums[] = {
        {1, 5, 0, 40, 0, 10, 16.0},     // every sample: 10 x (0.2 + 1.0 + 0.4)
        {1, 5, 5, 20, 0.1, 10, 10.0},   // days 10 and 20 (the end's day counts): 10 x (0.1 + 0.9)
        {1, 5, 20, 35, 0.1, 10, 12.0},  // days 20 and 30 (the start's day counts): 10 x (0.9 + 0.3)
        {1, 5, 0, 40, 0.3, 10, 8.0},    // only what lies above the offset: 10 x (0.7 + 0.1)
        {1, 5, 11, 19, 0, 10, 0.0},     // no sample within the days
        {2, 3, 0, 40, 0, 5, 6.0},       // only the rows given, weighted by the interval: 5 x 1.2
    };
    for (const auto& s : sums)
        EXPECT_DOUBLE_EQ(SeasonSum(signal, kSmoothColumn, s.first, s.last, s.a, s.b, s.offset, s.interval), s.sum)
            << s.a << ".." << s.b << " above " << s.offset;
    signal(4, kSmoothColumn) = MISSING_VALUE;
    EXPECT_EQ(FallingCrossing(signal, kSmoothColumn, 3, 5, 0.2), MISSING_VALUE);
    // A missing value in the season gives no sum; one outside it does not matter.
    EXPECT_EQ(SeasonSum(signal, kSmoothColumn, 1, 5, 0, 40, 0, 10), MISSING_VALUE);
    EXPECT_DOUBLE_EQ(SeasonSum(signal, kSmoothColumn, 1, 5, 0, 20, 0, 10), 12.0);
}

}  // namespace
