/*
 * Checks season detection at two levels: DetectSeasons run alone on a prepared matrix, and
 * ProcessSignal run from raw samples to the result vector. The detection tests build a matrix, let
 * Detect write marks into it, then compare the returned table with those marks and with the traced
 * rejection messages. The ProcessSignal tests look inside a run through the display hook, which
 * copies each figure's data into a vector owned by the test. Trace output and the hook both
 * outlast a single call, so tests remove the output file between cases and the fixture resets the
 * hook. Compile-time and name checks on the layout of the result vector close the set.
 */
#include "season/CurveOps.h"
#include "season/Detection.h"
#include "season/SeasonFixtures.h"
#include "season/SignalFile.h"
#include "support/TestFolder.h"
#include "trace/TraceStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

using orvi::testing::InTempFolder;
using namespace season_test;

namespace {

// The tests remove stdout.txt by its relative name, so they depend on running in a folder of their
// own.
class DetectSeasonsTest : public InTempFolder {};

// The tests fill this by position, as in {0.1, 0, 1000, 20}, so reordering the members would
// silently change what the cases mean.
struct Thresholds {
    double humpamp_min = 0.1;
    double rise_time_min = 30;
    double rise_time_max = 200;
    // Percentage of the amplitude by which the plateau level lies below the maximum. With a
    // maximum of 0.7 and an amplitude of 0.5, 20 gives 0.6, 0 gives 0.7 and -50 gives 0.95, above
    // the maximum.
    double plat_coff = 20;
};

// Takes the matrix by non-const reference because the marks are written through the view into the
// caller's matrix, where tests read them afterwards. The view spans the whole matrix, so row
// indices in the table are also row numbers of m. When no season is found the result has a single
// element instead of a table row.
matrix Detect(matrix& m, const Thresholds& t = {}) {
    return DetectSeasons(submatrix(m), kDayColumn, kSmoothColumn, kSlopeColumn, kMarkColumn,
                         t.humpamp_min, t.rise_time_min, t.rise_time_max, t.plat_coff);
}

// Matrix rows count from 1 and vector entries from 0, so the mark of row i is at i - 1.
std::vector<int> Marks(const matrix& m) {
    std::vector<int> marks;
    for (int i = 1; i <= m.rows(); ++i) marks.push_back(static_cast<int>(m(i, kMarkColumn)));
    return marks;
}

// Stricter than ==: it tells 0.0 from -0.0, and it accepts two NaNs that have the same bit
// pattern.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The 37 samples lie on days 0, 10, ..., 360, so day 200 is row 200 / 10 + 1 = 21.
TEST_F(DetectSeasonsTest, OneHumpGivesOneSeasonWithOrderedTimes) {
    const std::vector<double> days = Days(37, 0, 10);
    matrix m = MakeSearched(days, OneHumpValues(days));
    matrix table = Detect(m);
    ASSERT_EQ(table.rows(), 1);
    ASSERT_EQ(table.cols(), kSeasonTableColumns);

    EXPECT_LT(table(1, kOnsetTime), table(1, kPlateauStartTime));
    EXPECT_LT(table(1, kPlateauStartTime), table(1, kMaxTime));
    EXPECT_LT(table(1, kMaxTime), table(1, kPlateauEndTime));
    // The time is the vertex of a fitted parabola, which carries rounding error, hence a tolerance
    // where the derived quantities below are compared exactly.
    EXPECT_NEAR(table(1, kMaxTime), 200.0, 1e-6);
    const double delta = table(1, kMaxLevel) - table(1, kOnsetLevel);
    EXPECT_EQ(table(1, kDeltaAmp), delta);
    EXPECT_EQ(table(1, kGrowTime), table(1, kMaxTime) - table(1, kOnsetTime));
    // The exact comparison needs the same order of operations as the detection; 0.2 * delta could
    // differ in the last bit.
    EXPECT_EQ(table(1, kPlateauLevel), table(1, kMaxLevel) - 20 * delta / 100);
    EXPECT_EQ(table(1, kMaxIndex), 21);  // day 200
    EXPECT_EQ(table(1, 14), MISSING_VALUE);

    // Marks: start 1, plateau start 2, maximum 3, plateau end 4.
    const std::vector<int> marks = Marks(m);
    EXPECT_EQ(marks[static_cast<int>(table(1, kStartIndex)) - 1], kMarkStart);
    EXPECT_EQ(marks[static_cast<int>(table(1, kPlateauStartIndex)) - 1], kMarkPlateauStart);
    EXPECT_EQ(marks[20], kMarkMaximum);
    EXPECT_EQ(marks[static_cast<int>(table(1, kPlateauEndIndex)) - 1], kMarkPlateauEnd);
    // The plateau times interpolate the level between their samples.
    int b = static_cast<int>(table(1, kPlateauStartIndex));
    // The start index names the sample just below the level on the rise, so the crossing falls
    // between rows b and b + 1, and the interpolated time must stay within their two days.
    EXPECT_LT(m(b, kSmoothColumn), table(1, kPlateauLevel));
    EXPECT_GE(table(1, kPlateauStartTime), m(b, kDayColumn));
    EXPECT_LE(table(1, kPlateauStartTime), m(b + 1, kDayColumn));
}

// A first run measures the hump's amplitude and grow time, and these exact doubles then serve as
// thresholds. That puts the cases right on the limits: an amplitude equal to its minimum is
// rejected, while a grow time equal to either bound is accepted.
TEST_F(DetectSeasonsTest, ThresholdsAreStrictForAmplitudeAndInclusiveForGrowTime) {
    const std::vector<double> days = Days(37, 0, 10);
    const std::vector<double> values = OneHumpValues(days);
    matrix first = MakeSearched(days, values);
    matrix table = Detect(first);
    ASSERT_EQ(table.rows(), 1);
    const double delta = table(1, kDeltaAmp);
    const double grow = table(1, kGrowTime);
    // Formatted with the trace's own number function, so the expected messages have the same
    // digits as the printed ones.
    const std::string d = trace_number_text(delta);
    const std::string g = trace_number_text(grow);
    (void)TraceOut();
    // Drops what the measuring run printed; otherwise the first case's output would not begin with
    // its own message.
    std::filesystem::remove("stdout.txt");

    struct Case {
        const char* name;
        Thresholds thresholds;
        bool accepted;
        // Expected beginning of the trace output; an empty string demands nothing of it.
        std::string message;
    };
    // The neighbouring double is the smallest possible step past the bound, so these cases would
    // catch a comparison that is off by equality alone.
    const double above = std::nextafter(grow, 1e9);
    const double below = std::nextafter(grow, -1e9);
    // In the last case the minimum of 500 exceeds the maximum of 10, so one grow time breaks both
    // limits. Its three messages show that each test is made and reported even after an earlier
    // one has failed, in the order amplitude, minimum, maximum.
    const Case cases[] = {
        {"amplitude equal to the minimum", {delta, 30, 200, 20}, false,
         "delta_amp(" + d + ")<=humpamp_min(" + d + ")\n"},
        {"grow time equal to both bounds", {0.1, grow, grow, 20}, true, ""},
        {"grow time just below the minimum", {0.1, above, 1000, 20}, false,
         "grow_time(" + g + ")<rise_time_min(" + trace_number_text(above) + ")\n"},
        {"grow time just above the maximum", {0.1, 0, below, 20}, false,
         "grow_time(" + g + ")>rise_time_max(" + trace_number_text(below) + ")\n"},
        {"all three tests fail", {1.0, 500, 10, 20}, false,
         "delta_amp(" + d + ")<=humpamp_min(1)\ngrow_time(" + g + ")<rise_time_min(500)\n"
         "grow_time(" + g + ")>rise_time_max(10)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because Detect leaves its marks in the matrix.
        matrix m = MakeSearched(days, values);
        matrix result = Detect(m, c.thresholds);
        std::string out = TraceOut();
        std::filesystem::remove("stdout.txt");
        if (c.accepted) {
            EXPECT_EQ(result.rows(), 1);
            EXPECT_EQ(result.cols(), kSeasonTableColumns);
        } else {
            EXPECT_EQ(result.size(), 1);
            // The rejected candidate's start and maximum marks are cleared.
            EXPECT_EQ(m(static_cast<int>(table(1, kStartIndex)), kMarkColumn), kMarkCleared);
            EXPECT_EQ(m(21, kMarkColumn), kMarkCleared);
        }
        // Later small candidates on the flat tail may add messages of their own;
        // the hump's messages come first.
        EXPECT_EQ(out.substr(0, c.message.size()), c.message);
    }
}

TEST_F(DetectSeasonsTest, TwoHumpsGiveTwoRowsAndTheResultReportsTheFirst) {
    auto f = [](double x) { return 0.2 + Hump(x, 0.5, 110, 25) + Hump(x, 0.4, 260, 25); };
    const std::vector<double> days = Days(37, 0, 10);
    std::vector<double> values;
    for (double x : days) values.push_back(f(x));
    matrix m = MakeSearched(days, values);
    matrix table = Detect(m);
    ASSERT_EQ(table.rows(), 2);
    // The second hump's tail lifts the sample after the first top a little, so
    // the maximum sample can be that one: the vertex lies within a sample of 110.
    EXPECT_NEAR(table(1, kMaxTime), 110, 2.0);
    EXPECT_NEAR(table(2, kMaxTime), 260, 2.0);
    EXPECT_LT(table(1, kPlateauEndTime), table(2, kOnsetTime));

    ParamSet params;
    // These three limits equal the defaults of Thresholds, so the plain Detect call below searches
    // under the same conditions as ProcessSignal.
    params.HumpampMin = 0.1;
    params.GrowthTimeMin = 30;
    params.GrowthTimeMax = 200;
    params.SampleRate = 10;
    params.SeasonBeginMin = 1;
    params.SeasonEndMax = 365;
    matrix signal = MakeSignal(37, 0, 10, f);
    matrix result = ProcessSignal(signal, params, 0, "");
    // The result is the first row of the table that the processed profile gives.
    matrix again = signal;
    // Works on a copy of the processed signal, whose smoothed and slope columns ProcessSignal has
    // already filled.
    matrix processed_table = Detect(again);
    ASSERT_EQ(processed_table.rows(), 2);
    // Table columns in the order of result entries 2 to 8. Entry 1 is the base line, which has no
    // column here, hence k + 2 below; k = 3, the maximum time, lands in entry 5.
    const int columns[] = {kOnsetLevel, kOnsetTime, kMaxLevel, kMaxTime, kPlateauLevel,
                           kPlateauStartTime, kPlateauEndTime};
    for (int k = 0; k < 7; ++k) EXPECT_TRUE(SameBits(result(k + 2), processed_table(1, columns[k])));
    EXPECT_NEAR(result(5), 110, 2.0);  // MaxTime
}

// The lowest value, 0.2, is in row 4, but its centred slope compares 0.25 with 0.3 and is
// negative. Row 5 compares 0.3 with 0.2 and is the first to rise, so it gets the mark. With no
// maximum reached, the thresholds are never tested and nothing is printed.
TEST_F(DetectSeasonsTest, RiseStillClimbingAtTheEndIsAbandonedButKeepsItsStartMark) {
    const std::vector<double> days = Days(10, 10, 10);
    matrix m = MakeSearched(days, {0.5, 0.4, 0.3, 0.2, 0.25, 0.3, 0.4, 0.5, 0.6, 0.7});
    matrix table = Detect(m);
    EXPECT_EQ(table.size(), 1);
    // The start is the first sample whose centred slope is not negative.
    EXPECT_EQ(Marks(m), (std::vector<int>{0, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(TraceOut(), "");
}

TEST_F(DetectSeasonsTest, MaximumWithAMissingRightNeighbourIsAbandoned) {
    const std::vector<double> days = Days(10, 10, 10);
    matrix m = MakeSearched(days, {0.3, 0.2, 0.25, 0.4, 0.6, 0.8, MISSING_VALUE, 0.5, 0.4, 0.3});
    // Grow time limits of 0 and 1000 keep that test from being the reason for the missing season.
    matrix table = Detect(m, {0.1, 0, 1000, 20});
    EXPECT_EQ(table.size(), 1);
    EXPECT_EQ(m(3, kMarkColumn), kMarkStart);  // the abandoned start keeps its mark
    // Still 0, not the cleared mark: the candidate is given up before its maximum is marked.
    EXPECT_EQ(m(6, kMarkColumn), 0.0);
}

// Row 8, the last sample, becomes the maximum. Nothing lies to its right, so the plateau end has
// neither an index nor a time, yet the season is still reported.
TEST_F(DetectSeasonsTest, MaximumMovedOntoTheLastSample) {
    const std::vector<double> days = Days(8, 10, 10);
    const std::vector<double> values = {0.1, 0.1, 0.2, 0.3, 0.5, 0.9, 0.6, 0.8};
    {
        matrix m = MakeSearched(days, values);
        matrix table = Detect(m, {0.1, 0, 1000, 20});
        ASSERT_EQ(table.rows(), 1);
        EXPECT_EQ(table(1, kMaxIndex), 8);
        EXPECT_EQ(table(1, kPlateauEndIndex), MISSING_VALUE);
        EXPECT_EQ(table(1, kPlateauEndTime), MISSING_VALUE);
        EXPECT_EQ(m(8, kMarkColumn), kMarkMaximum);
    }
    {
        // A plateau level above the dip before the last sample stops the
        // plateau-start walk at once; its interpolation then takes the
        // interval's last three samples.
        matrix m = MakeSearched(days, values);
        // A cut-off of -50 puts the level half an amplitude above the maximum, so row 7 with its
        // 0.6 is already below it.
        matrix table = Detect(m, {0.1, 0, 1000, -50});
        ASSERT_EQ(table.rows(), 1);
        const double level = table(1, kPlateauLevel);
        EXPECT_GT(level, 0.6);
        EXPECT_EQ(table(1, kPlateauStartIndex), 7);
        // Inverse interpolation: the curve values are the nodes and the days the ordinates, which
        // yields the day for a given level. Starting at row 7, three samples would run past row 8,
        // so rows 6 to 8 are used.
        EXPECT_TRUE(SameBits(table(1, kPlateauStartTime),
                             Lagrange3(level, 0.9, 0.6, 0.8, 60, 70, 80)));
        EXPECT_EQ(m(7, kMarkColumn), kMarkPlateauStart);
    }
}

// With no cut-off the level equals the maximum, so the walk to the left stops at the very first
// sample beside it.
TEST_F(DetectSeasonsTest, PlateauCutOffZeroPutsThePlateauAtTheMaximum) {
    const std::vector<double> days = Days(37, 0, 10);
    matrix m = MakeSearched(days, OneHumpValues(days));
    matrix table = Detect(m, {0.1, 30, 200, 0});
    ASSERT_EQ(table.rows(), 1);
    EXPECT_EQ(table(1, kPlateauLevel), table(1, kMaxLevel));
    EXPECT_EQ(table(1, kPlateauStartIndex), table(1, kMaxIndex) - 1);
}

TEST_F(DetectSeasonsTest, TinyIntervalsFindNothingAndDoNotFail) {
    for (int n = 1; n <= 3; ++n) {
        matrix m = MakeSearched(Days(n, 10, 10), std::vector<double>(n, 0.5));
        matrix table = Detect(m);
        EXPECT_EQ(table.size(), 1) << n;
    }
}

// ---------------------------------------------------------------------------

class ProcessSignalTest : public InTempFolder {
protected:
    // The recorder holds a reference to a vector local to the test. The hook has to go before
    // another test can trigger it and write into a destroyed vector.
    void TearDown() override {
        SetSignalDisplayHook(nullptr);
        InTempFolder::TearDown();
    }
};

// Holds copies, because the hook receives pointers that need not stay valid after the call. The
// recorder fills it by position, so the member order matters.
struct SeenFigure {
    SignalDisplay::Figure figure;
    // First and last signal row of the search interval, counted from 1 and both included.
    int first, last;
    // A probe that shows whether the slope column had been computed when the figure was drawn.
    double slope_at_2;
    // Left empty for the preparation figure, which comes before any detection.
    matrix points, result, table;
    double base_line;
    int onset_day, max_day;
};

// The vector must outlive the hook. The recorder reads row 2 of the signal, so displayed signals
// need at least two rows.
void RecordFigures(std::vector<SeenFigure>& seen) {
    SetSignalDisplayHook([&seen](const SignalDisplay& d) {
        SeenFigure f{d.figure, d.interval_first, d.interval_last, d.signal(2, kSlopeColumn),
                     matrix(), matrix(), matrix(), d.base_line, d.onset_day, d.max_day};
        // The three pointers are followed for the result figure only.
        if (d.figure == SignalDisplay::kResult) {
            f.points = *d.detected_points;
            f.result = *d.result;
            f.table = *d.season_table;
        }
        seen.push_back(f);
    });
}

TEST_F(ProcessSignalTest, FindsTheSeasonOfTheRealisticProfile) {
    matrix signal = RealisticSignal();
    matrix result = ProcessSignal(signal, ParamSet(), 0, "", nullptr, true);
    // Every quantity of the table is measured on this clear season (all of
    // them asked for); the two entries after them are always missing, and so
    // is the second season, not asked for.
    ASSERT_EQ(result.rows(), kSeasonResultSize);
    ASSERT_EQ(kSeasonResultSize, 2 * kSeasonQuantities + 2);
    // Quantities count from 0 here while result entries count from 1; SeasonEntry does the
    // conversion.
    for (int q = 0; q < kSeasonQuantities; ++q) EXPECT_EQ(result(SeasonEntry(q, 2)), MISSING_VALUE);
    for (int k = 1; k <= kSeasonQuantities; ++k)
        EXPECT_NE(result(k), MISSING_VALUE) << kSeasonQuantityNames[k - 1];
    EXPECT_EQ(result(kSeasonQuantities + 1), MISSING_VALUE);
    EXPECT_EQ(result(kSeasonQuantities + 2), MISSING_VALUE);
    using orvi::SeasonResultEntry;
    const double onset = result(SeasonResultEntry("OnsetTime"));
    const double plateau_start = result(SeasonResultEntry("PlateauStartTime"));
    const double max = result(SeasonResultEntry("MaxTime"));
    const double plateau_end = result(SeasonResultEntry("PlateauEndTime"));
    EXPECT_NEAR(max, 190, 10);
    EXPECT_LT(onset, plateau_start);
    EXPECT_LT(plateau_start, max);
    EXPECT_LT(max, plateau_end);
    // The cloud drop is replaced by the smoothed value in column 9.
    EXPECT_EQ(signal(14, kGapFreeColumn), signal(14, kSmoothRawColumn));
    // The neighbouring row keeps its raw value, which shows that the replacement is decided sample
    // by sample.
    EXPECT_EQ(signal(13, kGapFreeColumn), signal(13, kRawColumn));
    // Column 12 is the searched curve above the base line, on every row.
    for (int i = 1; i <= 36; ++i)
        EXPECT_EQ(signal(i, kAboveBaseColumn),
                  signal(i, kSmoothColumn) - result(orvi::SeasonResultEntry("BaseLine")))
            << i;
    // The bell curve follows the hump near its top.
    EXPECT_NEAR(signal(19, kBellColumn), signal(19, kSmoothColumn), 0.05);
}

TEST_F(ProcessSignalTest, BaseLineIsTheLowestSmoothedValueOfTheDaysBeforeTheOnset) {
    std::vector<SeenFigure> seen;
    RecordFigures(seen);
    struct Case {
        int first_days;
        // The day count divided by the 10-day sampling period, rounded down: 30 gives 3 and 15
        // gives 1. For 1000, any number beyond the series will do, since the window is cut at row
        // 1.
        int window_rows;  // rows before the start row
    };
    for (Case c : {Case{30, 3}, Case{0, 0}, Case{15, 1}, Case{1000, 1000}}) {
        SCOPED_TRACE(c.first_days);
        // The hook appends, so without this the count of two figures would hold for the first case
        // only.
        seen.clear();
        matrix signal = RealisticSignal();
        ParamSet params;
        params.FirstDaysForLower = c.first_days;
        matrix result = ProcessSignal(signal, params, 1, "profile");
        ASSERT_EQ(seen.size(), 2u);
        // The start index counts from the beginning of the search interval. If that began at row
        // 10, index 5 would mean signal row 14.
        const int start = seen[1].first + static_cast<int>(seen[1].table(1, kStartIndex)) - 1;
        const int window = std::max(1, start - c.window_rows);
        double lowest = 1e300;
        // Reads the smoothed raw column, not the searched curve, and includes the start row
        // itself, so a window of 0 rows still has one value.
        for (int i = window; i <= start; ++i) lowest = std::min(lowest, signal(i, kSmoothRawColumn));
        EXPECT_EQ(result(1), lowest);
        EXPECT_EQ(seen[1].base_line, lowest);
    }
}

TEST_F(ProcessSignalTest, SearchIntervalFromTheSeasonBoundsAndTheSamplingPeriod) {
    std::vector<SeenFigure> seen;
    RecordFigures(seen);
    struct Case {
        int begin, end, rate;
        int first, last;
    };
    // Both bounds are divided by the period and rounded down: 25 and 100 give rows 2 and 10, and
    // 19 gives row 1. An end of 10000 gives 1000, which is cut to the last row, 36.
    const Case cases[] = {
        {1, 365, 10, 1, 36},     // the defaults: the whole series
        {19, 365, 10, 1, 36},    // below twice the period: the first sample
        {25, 100, 10, 2, 10},
        {100, 250, 10, 10, 25},
        {50, 10000, 10, 5, 36},  // clamped to the last sample
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.begin);
        seen.clear();
        matrix signal = RealisticSignal();
        // A value planted beforehand, so that rows the search never touches can be recognised
        // afterwards.
        for (int i = 1; i <= 36; ++i) signal(i, kMarkColumn) = 9;
        ParamSet params;
        params.SeasonBeginMin = c.begin;
        params.SeasonEndMax = c.end;
        params.SampleRate = c.rate;
        ProcessSignal(signal, params, 1, "t");
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen[0].figure, SignalDisplay::kPreparation);
        EXPECT_EQ(seen[0].first, c.first);
        EXPECT_EQ(seen[0].last, c.last);
        // Marks are written inside the interval only.
        for (int i = 1; i <= 36; ++i) {
            if (i < c.first || i > c.last) {
                EXPECT_EQ(signal(i, kMarkColumn), 9) << i;
            }
        }
    }
}

TEST_F(ProcessSignalTest, DisplayHookSeesPreparationThenResult) {
    std::vector<SeenFigure> seen;
    RecordFigures(seen);
    matrix signal = RealisticSignal();
    // Planted so that the first figure can show the slope column is still as the caller left it.
    signal(2, kSlopeColumn) = 42;
    matrix result = ProcessSignal(signal, ParamSet(), 1, "title");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].figure, SignalDisplay::kPreparation);
    EXPECT_EQ(seen[0].slope_at_2, 42);  // the slope is computed after the first figure
    EXPECT_EQ(seen[1].figure, SignalDisplay::kResult);
    EXPECT_TRUE(seen[1].result == result);
    EXPECT_TRUE(seen[1].points == DetectedPoints(seen[1].table));
    EXPECT_EQ(seen[1].points(3, 1), result(5));
    // No interval offset is added here, since the default bounds start the search at row 1 and
    // table indices equal signal rows.
    const int start = static_cast<int>(seen[1].table(1, kStartIndex));
    const int top = static_cast<int>(seen[1].table(1, kMaxIndex));
    EXPECT_EQ(seen[1].onset_day, static_cast<int>(signal(start, kDayColumn)));
    EXPECT_EQ(seen[1].max_day, static_cast<int>(signal(top, kDayColumn)));

    // Without the display flag the hook is not called.
    seen.clear();
    matrix again = RealisticSignal();
    ProcessSignal(again, ParamSet(), 0, "");
    EXPECT_TRUE(seen.empty());

    // No season: only the preparation figure.
    matrix flat = MakeSignal(36, 5, 10, [](double) { return 0.3; });
    ProcessSignal(flat, ParamSet(), 1, "flat");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].figure, SignalDisplay::kPreparation);
}

TEST_F(ProcessSignalTest, NoSeasonLeavesTheResultMissingAndColumnsSixAndTwelveUntouched) {
    // A steady fall from 0.495 on day 5 to 0.145 on day 355 offers no rise to start a season from.
    matrix signal = MakeSignal(36, 5, 10, [](double day) { return 0.5 - day / 1000; });
    // The bell and above-base columns are filled only for a found season, so these values must
    // survive.
    for (int i = 1; i <= 36; ++i) signal(i, kBellColumn) = 7, signal(i, kAboveBaseColumn) = 8;
    matrix result = ProcessSignal(signal, ParamSet(), 0, "");
    for (int k = 1; k <= kSeasonResultSize; ++k) EXPECT_EQ(result(k), MISSING_VALUE);
    for (int i = 1; i <= 36; ++i) {
        EXPECT_EQ(signal(i, kBellColumn), 7);
        EXPECT_EQ(signal(i, kAboveBaseColumn), 8);
    }
}

TEST_F(ProcessSignalTest, OddSignalsAndParametersGiveNoSeasonWithoutFailing) {
    auto missing = [](const matrix& r) {
        for (int k = 1; k <= kSeasonResultSize; ++k)
            if (r(k) != MISSING_VALUE) return false;
        return true;
    };
    // Having no rows, or a single column without values to smooth, must lead to an all-missing
    // result; the one-column matrix is not widened either.
    matrix none(0, 15);
    EXPECT_TRUE(missing(ProcessSignal(none, ParamSet(), 0, "")));
    matrix one_column(36, 1);
    EXPECT_TRUE(missing(ProcessSignal(one_column, ParamSet(), 0, "")));
    EXPECT_EQ(one_column.cols(), 1);

    ParamSet no_rate;
    // The season bounds are divided by the sampling period, so zero allows no search interval. The
    // smoothing does not depend on it and still runs.
    no_rate.SampleRate = 0;
    matrix a = RealisticSignal();
    EXPECT_TRUE(missing(ProcessSignal(a, no_rate, 0, "")));
    EXPECT_NE(a(5, kSmoothColumn), 0.0);  // prepared all the same

    ParamSet empty_interval;
    // With the 10-day period the bounds become rows 30 and 20, an interval with nothing in it.
    empty_interval.SeasonBeginMin = 300;
    empty_interval.SeasonEndMax = 200;
    matrix b = RealisticSignal();
    EXPECT_TRUE(missing(ProcessSignal(b, empty_interval, 0, "")));

    // Only running to the end is checked: these lengths are too short for a full smoothing or
    // fitting window at every step.
    for (int n = 1; n <= 5; ++n) {
        matrix small = MakeSignal(n, 5, 10, [](double d) { return d / 100; });
        ProcessSignal(small, ParamSet(), 0, "");
    }
}

TEST_F(ProcessSignalTest, TwoColumnSignalIsWidenedAndProcessedLikeFifteen) {
    matrix wide = RealisticSignal();
    matrix narrow(36, 2);
    for (int i = 1; i <= 36; ++i) narrow(i, 1) = wide(i, 1), narrow(i, 2) = wide(i, 2);
    matrix r1 = ProcessSignal(wide, ParamSet(), 0, "");
    matrix r2 = ProcessSignal(narrow, ParamSet(), 0, "");
    EXPECT_EQ(narrow.cols(), kSignalColumns);
    EXPECT_TRUE(r1 == r2);
    // Compares all the columns, so those added by widening must end up the same as in a signal
    // that had them from the start.
    EXPECT_TRUE(wide == narrow);
}

}  // namespace

namespace {

// With N quantities the first season takes entries 1 to N, entries N + 1 and N + 2 stay missing,
// and the second season runs from N + 3 to 2N + 2. The layout is checked at compile time, and the
// names at run time by their characters, as equal names may have different pointers.
TEST(SeasonResultTest, NamesAndSizeFollowTheQuantityTable) {
    static_assert(kSeasonQuantityNames.size() == static_cast<size_t>(orvi::kSeasonQuantityCount));
    // The first season's entries, two always missing, the second season's.
    static_assert(kSeasonResultSize == 2 * orvi::kSeasonQuantityCount + 2);
    static_assert(SeasonEntry(0, 1) == 1 && SeasonEntry(0, 2) == orvi::kSeasonQuantityCount + 3);
    static_assert(SeasonEntry(orvi::kSeasonQuantityCount - 1, 2) == kSeasonResultSize);
    for (int q = 0; q < orvi::kSeasonQuantityCount; ++q)
        EXPECT_STREQ(kSeasonQuantityNames[q], orvi::kSeasonQuantityTable[q].name);
}

}  // namespace
