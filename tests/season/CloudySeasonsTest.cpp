// Missing dates on cloudy profiles: a missing-value marker never reaches a
// season quantity, profiles whose markers the smoother's medians remove keep
// their results bit for bit, and plateau crossing times stay between their
// samples.
#include "params/SeasonQuantities.h"
#include "season/CloudyProfiles.h"
#include "season/CurveOps.h"
#include "season/Detection.h"
#include "season/SeasonFixtures.h"
#include "support/TestFolder.h"
#include "trace/TraceStream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using orvi::testing::InTempFolder;
using namespace season_test;

namespace {

class CloudySeasonsTest : public InTempFolder {};

enum Quantity { kBase = 1, kOnsetLvl, kOnset, kMaxLvl, kMax, kPlateauLvl, kPlateauStart, kPlateauEnd };

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A seasonal NDVI curve with its peak of 0.638 near day 225, sampled every 16
// days from day 1 to day 353.
std::vector<double> SeasonCurve(const std::vector<double>& days) {
    std::vector<double> values;
    for (double d : days)
        values.push_back(0.17 + 0.47 * (1 / (1 + std::exp(-(d - 170) / 8)) -
                                        1 / (1 + std::exp(-(d - 280) / 10))));
    return values;
}

ParamSet SixteenDayParams() {
    ParamSet params;
    params.SampleRate = 16;
    params.DayOfImage = 1;
    params.SeasonBeginMin = 30;
    params.SeasonEndMax = 350;
    params.HumpampMin = 0.1;
    params.GrowthTimeMax = 200;
    return params;
}

matrix Detect(const std::vector<double>& days, const std::vector<double>& values,
              SignalMends* mends = nullptr) {
    matrix signal = MakeSignal(days, values);
    TraceCapture quiet;
    TraceCapture::Scope scope(quiet);
    return ProcessSignal(signal, SixteenDayParams(), 0, "", mends);
}

// The same curve with a few dates missing gives nearly the season of the
// complete curve: within 0.03 in level and one sampling interval in time.
TEST_F(CloudySeasonsTest, MissingDatesLeaveTheSeasonOfTheCompleteCurve) {
    const std::vector<double> days = Days(23, 1, 16);
    const std::vector<double> clean = SeasonCurve(days);
    const matrix reference = Detect(days, clean);
    // The complete curve's season, as measured when the case was reported.
    EXPECT_NEAR(reference(kOnset), 105.9, 0.05);
    EXPECT_NEAR(reference(kMaxLvl), 0.644, 0.0005);
    EXPECT_NEAR(reference(kMax), 223.5, 0.05);
    EXPECT_NEAR(reference(kPlateauEnd), 263.6, 0.05);

    const std::vector<std::vector<int>> cases = {{14}, {13, 14}, {13, 15}, {11, 13, 15}, {3, 5}};
    for (const std::vector<int>& missing : cases) {
        std::string name;
        for (int k : missing) name += std::to_string(k) + " ";
        std::vector<double> values = clean;
        for (int k : missing) values[static_cast<size_t>(k)] = MISSING_VALUE;
        SignalMends mends;
        const matrix result = Detect(days, values, &mends);
        ASSERT_NE(result(kMaxLvl), MISSING_VALUE) << name;
        EXPECT_NEAR(result(kMaxLvl), reference(kMaxLvl), 0.03) << name;
        EXPECT_NEAR(result(kBase), reference(kBase), 0.03) << name;
        for (int q : {kOnset, kMax, kPlateauStart, kPlateauEnd})
            EXPECT_NEAR(result(q), reference(q), 16.0) << name << " quantity " << q;
        // An isolated missing date is removed by the medians: nothing is filled.
        EXPECT_EQ(mends.filled, missing.size() == 1 ? 0 : static_cast<int>(missing.size())) << name;
    }
}

// Every level lies within the range of the profile's valid values widened by
// their amplitude; every time within the profile's days widened by SeasonEndMax;
// a duration within the profile's span; an area within the span times the
// widened range; a rate positive and below that range per day.
void ExpectPlausible(const CloudyProfile& p, const ParamSet& params, const matrix& result,
                     const std::string& name) {
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (double v : p.values)
        if (v != MISSING_VALUE) low = std::min(low, v), high = std::max(high, v);
    const double amplitude = high - low;
    const double span = p.days.back() - p.days.front();
    for (int q = 1; q <= kSeasonQuantities; ++q) {
        const double v = result(q);
        if (v == MISSING_VALUE) continue;
        const orvi::SeasonQuantity& row = orvi::kSeasonQuantityTable[q - 1];
        bool plausible = false;
        switch (row.unit) {
            case orvi::QuantityUnit::Days:
                plausible = row.isTime ? v >= p.days.front() - params.SeasonEndMax &&
                                             v <= p.days.back() + params.SeasonEndMax
                                       : v >= 0 && v <= span;
                break;
            case orvi::QuantityUnit::Index: plausible = v >= low - amplitude && v <= high + amplitude; break;
            case orvi::QuantityUnit::IndexDays:
                plausible = std::fabs(v) <= span * (std::max(std::fabs(low), std::fabs(high)) + amplitude);
                break;
            case orvi::QuantityUnit::IndexPerDay: plausible = v > 0 && v <= 2 * amplitude; break;
        }
        EXPECT_TRUE(plausible) << name << " quantity " << q << " = " << v;
    }
}

// The eight quantities the golden results were kept for.
std::string ResultLine(const matrix& r) {
    std::string line;
    char number[32];
    for (int q = 1; q <= kSeasonQuantities && !orvi::kSeasonQuantityTable[q - 1].optIn; ++q) {
        std::snprintf(number, sizeof number, q == 1 ? "%.17g" : " %.17g", r(q));
        line += number;
    }
    return line;
}

// Generated cloudy profiles against the results kept from before missing
// samples were filled: a profile the mends do not touch keeps its bytes, and
// every profile's quantities are plausible.
TEST_F(CloudySeasonsTest, UntouchedProfilesKeepTheirResultsAndNoneIsImplausible) {
    std::ifstream golden(std::string(SEASON_GOLDEN_DIR) + "/cloudy-results.txt");
    ASSERT_TRUE(golden) << "golden/cloudy-results.txt";
    CloudyProfileMaker maker(kCloudySeed);
    int kept = 0, mended = 0, mendedChanged = 0, filled = 0;
    for (int i = 0; i < kCloudyProfiles; ++i) {
        const CloudyProfile p = maker.Next();
        std::string expected;
        ASSERT_TRUE(std::getline(golden, expected)) << "profile " << i;
        matrix signal = CloudySignal(p);
        const ParamSet params = CloudyParams(p.sampleRate);
        SignalMends mends;
        matrix result;
        {
            TraceCapture quiet;
            TraceCapture::Scope scope(quiet);
            result = ProcessSignal(signal, params, 0, "", &mends);
        }
        const std::string name = "profile " + std::to_string(i);
        ExpectPlausible(p, params, result, name);
        if (!mends.Any()) {
            EXPECT_EQ(ResultLine(result), expected) << name;
            ++kept;
        } else {
            ++mended;
            if (ResultLine(result) != expected) ++mendedChanged;
            if (mends.filled > 0) ++filled;
        }
    }
    // The generator makes both kinds, so both paths are checked.
    EXPECT_GT(kept, kCloudyProfiles / 4);
    EXPECT_GT(filled, kCloudyProfiles / 10);
    std::printf("cloudy profiles: %d kept their path, %d mended (%d filled), %d of those changed\n",
                kept, mended, filled, mendedChanged);
}

// More missing dates than the whole-map run processes (signal files and the
// Python module take any profile): still nothing implausible.
TEST_F(CloudySeasonsTest, ManyMissingDatesGiveNothingImplausible) {
    CloudyProfileMaker maker(7);
    for (int i = 0; i < 400; ++i) {
        const CloudyProfile p = maker.Next(8);
        matrix signal = CloudySignal(p);
        const ParamSet params = CloudyParams(p.sampleRate);
        TraceCapture quiet;
        TraceCapture::Scope scope(quiet);
        const matrix result = ProcessSignal(signal, params, 0, "");
        ExpectPlausible(p, params, result, "profile " + std::to_string(i));
    }
}

// The filled samples reach the figures; column 2 keeps its markers.
TEST_F(CloudySeasonsTest, FiguresSeeTheFilledSamplesAndTheRawColumnKeepsItsMarkers) {
    const std::vector<double> days = Days(23, 1, 16);
    std::vector<double> values = SeasonCurve(days);
    values[13] = values[14] = MISSING_VALUE;
    matrix signal = MakeSignal(days, values);
    std::vector<matrix> seen;
    SetSignalDisplayHook([&seen](const SignalDisplay& d) {
        ASSERT_NE(d.filled_samples, nullptr);
        seen.push_back(*d.filled_samples);
    });
    TraceCapture quiet;
    TraceCapture::Scope scope(quiet);
    ProcessSignal(signal, SixteenDayParams(), 1, "cloudy");
    SetSignalDisplayHook(nullptr);
    ASSERT_EQ(seen.size(), 2u);  // preparation and result figures
    const matrix& filled = seen.back();
    ASSERT_EQ(filled.rows(), 2);
    // Days 209 and 225, on the line between days 193 and 241.
    EXPECT_EQ(filled(1, 1), 209);
    EXPECT_EQ(filled(2, 1), 225);
    const double step = (values[15] - values[12]) / 3;
    EXPECT_NEAR(filled(1, 2), values[12] + step, 1e-12);
    EXPECT_NEAR(filled(2, 2), values[12] + 2 * step, 1e-12);
    EXPECT_EQ(signal(14, kRawColumn), MISSING_VALUE);
    EXPECT_EQ(signal(15, kRawColumn), MISSING_VALUE);
    for (int i = 1; i <= signal.rows(); ++i) {
        EXPECT_GT(signal(i, kSmoothRawColumn), 0.1) << i;
        EXPECT_GT(signal(i, kSmoothColumn), 0.1) << i;
    }
}

// A profile without a single valid sample has nothing to fill from: no season.
TEST_F(CloudySeasonsTest, AProfileOfMarkersOnlyFindsNoSeason) {
    const std::vector<double> days = Days(23, 1, 16);
    SignalMends mends;
    const matrix result = Detect(days, std::vector<double>(23, MISSING_VALUE), &mends);
    for (int q = 1; q <= kSeasonResultSize; ++q) EXPECT_EQ(result(q), MISSING_VALUE) << q;
    EXPECT_EQ(mends.filled, 0);
}

// ---------------------------------------------------------------------------
// Plateau crossing times.

matrix DetectTable(matrix& m, bool& mended) {
    TraceCapture quiet;
    TraceCapture::Scope scope(quiet);
    return DetectSeasons(submatrix(m), kDayColumn, kSmoothColumn, kSlopeColumn, kMarkColumn, 0.1,
                         10, 200, 20, &mended);
}

struct CrossingCase {
    const char* name;
    std::vector<double> values;  // the searched curve, every 10 days from day 0
    int timeColumn;              // the crossing under test
    int indexColumn;
    int pairOffset;              // its bracketing samples: index + offset and + offset + 1
};

// Sharp peaks whose crossing samples are not monotonic in level: the quadratic
// through them with the axes swapped lands far from its samples.
TEST_F(CloudySeasonsTest, CrossingTimesStayBetweenTheirSamples) {
    const std::vector<CrossingCase> cases = {
        {"plateau end after a one-sample peak",
         {0.2, 0.2, 0.2, 0.21, 0.25, 0.3, 0.9, 0.29, 0.25, 0.22, 0.2, 0.2, 0.2},
         kPlateauEndTime, kPlateauEndIndex, -1},
        {"plateau start before a one-sample peak",
         {0.2, 0.2, 0.2, 0.21, 0.25, 0.3, 0.9, 0.29, 0.25, 0.22, 0.2, 0.2, 0.2},
         kPlateauStartTime, kPlateauStartIndex, 0},
        {"plateau start through a dip on the plateau",
         {0.2, 0.2, 0.2, 0.22, 0.5, 0.85, 0.84, 0.87, 0.9, 0.6, 0.3, 0.2, 0.2},
         kPlateauStartTime, kPlateauStartIndex, 0},
    };
    for (const CrossingCase& c : cases) {
        const std::vector<double> days = Days(static_cast<int>(c.values.size()), 0, 10);
        matrix m = MakeSearched(days, c.values);
        bool mended = false;
        const matrix table = DetectTable(m, mended);
        ASSERT_EQ(table.cols(), kSeasonTableColumns) << c.name;
        const int b = static_cast<int>(table(1, c.indexColumn));
        const double level = table(1, kPlateauLevel);
        // The fixture does make the quadratic leave its samples' days.
        const int w = c.timeColumn == kPlateauEndTime ? b - 2 : b;
        const double quadratic = Lagrange3(level, c.values[w - 1], c.values[w], c.values[w + 1],
                                           days[w - 1], days[w], days[w + 1]);
        EXPECT_TRUE(quadratic < days[w - 1] || quadratic > days[w + 1]) << c.name << " " << quadratic;
        EXPECT_TRUE(mended) << c.name;
        // The time is the linear crossing between the bracketing samples.
        const int a = b + c.pairOffset;
        const double ya = c.values[a - 1], yb = c.values[a];
        ASSERT_TRUE(std::min(ya, yb) <= level && level <= std::max(ya, yb)) << c.name;
        const double expected = days[a - 1] + (level - ya) * (days[a] - days[a - 1]) / (yb - ya);
        EXPECT_NEAR(table(1, c.timeColumn), expected, 1e-9) << c.name;
    }
}

// Smooth humps keep the quadratic crossing, bit for bit.
TEST_F(CloudySeasonsTest, MonotonicCrossingsKeepTheQuadratic) {
    const std::vector<double> days = Days(37, 0, 10);
    const std::vector<double> values = OneHumpValues(days);
    matrix m = MakeSearched(days, values);
    bool mended = true;
    const matrix table = DetectTable(m, mended);
    ASSERT_EQ(table.cols(), kSeasonTableColumns);
    EXPECT_FALSE(mended);
    const double level = table(1, kPlateauLevel);
    const int s = static_cast<int>(table(1, kPlateauStartIndex));
    const int e = static_cast<int>(table(1, kPlateauEndIndex));
    EXPECT_TRUE(SameBits(table(1, kPlateauStartTime),
                         Lagrange3(level, values[s - 1], values[s], values[s + 1], days[s - 1], days[s], days[s + 1])));
    EXPECT_TRUE(SameBits(table(1, kPlateauEndTime),
                         Lagrange3(level, values[e - 3], values[e - 2], values[e - 1], days[e - 3], days[e - 2], days[e - 1])));
}

// ---------------------------------------------------------------------------
// An empty base-line window.

TEST_F(CloudySeasonsTest, ABaseLineFromNothingIsMissing) {
    matrix signal = RealisticSignal();
    for (int i = 1; i <= signal.rows(); ++i) signal(i, kSmoothRawColumn) = 0.1 * i;
    signal(3, kSmoothRawColumn) = signal(4, kSmoothRawColumn) = MISSING_VALUE;
    EXPECT_EQ(BaseLine(signal, 3, 4), MISSING_VALUE);
    EXPECT_EQ(BaseLine(signal, 2, 4), 0.2);
    EXPECT_EQ(BaseLine(signal, 3, 6), 0.5);
    EXPECT_EQ(BaseLine(signal, 5, 5), 0.5);
}

}  // namespace
