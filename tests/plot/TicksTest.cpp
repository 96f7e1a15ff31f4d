#include "plot/Ticks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct TicksCase {
    double min, max, target;
    double step, new_min, new_max;
};

TEST(Ticks, WorkedExamples) {
    const TicksCase cases[] = {
        {0, 1, 6, 0.2, 0, 1},          // e = 1.667: candidate 2 (0.333 away) beats 1
        {-3.7, 12.2, 6, 2, -4, 14},    // limits rounded outward to multiples of 2
        {0, 10, 20, 0.5, 0, 10},       // e = 0.5 is a candidate
        {0, 15, 10, 1, 0, 15},         // e = 1.5: tie between 1 and 2 keeps 1
        {0, 75, 10, 5, 0, 75},         // e = 7.5: tie between 5 and 10 keeps 5
        {-12, -3, 9, 1, -12, -3},      // negative limits already on the step
        {-12.5, -3.5, 9, 1, -13, -3},  // both rounded outward
    };
    for (const TicksCase& c : cases) {
        double min = c.min, max = c.max, step = 0, factor = 0;
        Ticks(&min, &max, &step, c.target, &factor);
        EXPECT_DOUBLE_EQ(step, c.step) << c.min << ".." << c.max;
        EXPECT_NEAR(min, c.new_min, 1e-12) << c.min << ".." << c.max;
        EXPECT_NEAR(max, c.new_max, 1e-12) << c.min << ".." << c.max;
    }
}

TEST(Ticks, FactorIsThePowerOfTenOfTheStepChoice) {
    double min = -3.7, max = 12.2, step = 0, factor = 0;
    Ticks(&min, &max, &step, 6, &factor);
    EXPECT_DOUBLE_EQ(factor, 1);
    min = 0, max = 30000;
    Ticks(&min, &max, &step, 6, &factor);
    EXPECT_DOUBLE_EQ(factor, 1000);
    EXPECT_DOUBLE_EQ(step, 5000);
}

TEST(Ticks, EqualLimitsAreWidenedByOne) {
    double min = 5, max = 5, step = 0, factor = 7;
    Ticks(&min, &max, &step, 6, &factor);
    EXPECT_EQ(min, 4);
    EXPECT_EQ(max, 6);
    EXPECT_EQ(step, 1);
    EXPECT_EQ(factor, 7);  // untouched
}

TEST(Ticks, RepeatedRoundingOnlyWidensTheLimits) {
    double min = -3.7, max = 12.2, step = 0, factor = 0;
    Ticks(&min, &max, &step, 2, &factor);  // wide intervals
    const double wide_min = min, wide_max = max;
    Ticks(&min, &max, &step, 12, &factor);  // narrow again
    EXPECT_LE(min, wide_min);
    EXPECT_GE(max, wide_max);
    EXPECT_LE(min, -3.7);
    EXPECT_GE(max, 12.2);
}

TEST(Ticks, NoIntervalAskedGivesOneInterval) {
    // A cell narrower than one interval: the target is 0.
    double min = 0, max = 10, step = 0.5, factor = 0;
    Ticks(&min, &max, &step, 0, &factor);
    double min1 = 0, max1 = 10, step1 = 0, factor1 = 0;
    Ticks(&min1, &max1, &step1, 1, &factor1);
    EXPECT_EQ(step, step1);
    EXPECT_EQ(step, 10);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 10);
}

TEST(LabelFactor, ShortLabelsNeedNoFactor) {
    double min = 0, max = 1, step = 0.2, factor = 0.1;
    LabelFactor(&min, &max, &step, &factor);
    EXPECT_EQ(factor, 1);
}

TEST(LabelFactor, ThousandsGetFactorThousand) {
    // Longest label 10000 (the first of five characters); 10, 100 and 1000 each
    // shorten it.
    double min = 0, max = 30000, step = 5000, factor = 0;
    LabelFactor(&min, &max, &step, &factor);
    EXPECT_EQ(factor, 1000);
}

TEST(LabelFactor, SmallValuesGetANegativePower) {
    double min = 0, max = 0.001, step = 0.0002, factor = 0;
    LabelFactor(&min, &max, &step, &factor);
    EXPECT_DOUBLE_EQ(factor, 1e-4);
}

TEST(LabelFactor, FactorFollowsTheRangeNotTheValues) {
    // Six-character labels over a range of 50: the range's power is 1, so the
    // labels keep their length.
    double min = 123450, max = 123500, step = 10, factor = 0;
    LabelFactor(&min, &max, &step, &factor);
    EXPECT_EQ(factor, 1);
    // Over a range of 300000 the factor is the range's power 1e4, reached by
    // shortening 100000 step by step.
    min = 0, max = 300000, step = 50000;
    LabelFactor(&min, &max, &step, &factor);
    EXPECT_EQ(factor, 1e4);
}

TEST(Ticks, LimitsAFewUlpsApartAreWidenedLikeEqualOnes) {
    const double one_up = std::nextafter(std::nextafter(1.0, 2.0), 2.0);
    double min = 1, max = one_up, step = 0, factor = 7;
    Ticks(&min, &max, &step, 6, &factor);
    EXPECT_NEAR(min, 0, 1e-15);
    EXPECT_NEAR(max, 2, 1e-15);
    EXPECT_EQ(step, 1);
    // Limits a usable distance apart keep the ordinary rule.
    min = 1, max = 1 + 1e-9;
    Ticks(&min, &max, &step, 6, &factor);
    EXPECT_GT(step, 0);
    EXPECT_LT(step, 1e-9);
}

struct SeriesCase {
    double min, max, step;
    int count;
    double last;
};

TEST(TickSeries, CountsTicksInsteadOfAccumulating) {
    const SeriesCase cases[] = {
        {0.1, 0.8, 0.05, 15, 0.8},  // accumulating lost 0.8
        {-1, 1, 0.2, 11, 1},
        {0, 30000, 5000, 7, 30000},
        {0, 1, 0.3, 4, 0.9},        // max not a multiple: the last tick below it
        {5, 5, 1, 1, 5},
    };
    for (const SeriesCase& c : cases) {
        const TickSeries ticks(c.min, c.max, c.step);
        ASSERT_EQ(ticks.count(), c.count) << c.min << ".." << c.max;
        EXPECT_NEAR(ticks.Value(c.count - 1), c.last, 1e-12) << c.min << ".." << c.max;
        EXPECT_EQ(ticks.Value(0), c.min);
    }
    // Near zero the value is exactly zero.
    const TickSeries around(-0.3, 0.4, 0.1);
    ASSERT_NE(-0.3 + 3 * 0.1, 0.0);
    EXPECT_EQ(around.Value(3), 0.0);
    EXPECT_TRUE(around.AtMax(7));
    EXPECT_FALSE(around.AtMax(6));
}

TEST(TickSeries, UnusableStepsGiveNoTicks) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double min, max, step;
    };
    const Case cases[] = {
        {0, 1, 0},       {0, 1, -0.1},  {0, 1, nan},  {0, 1, inf}, {0, inf, 1},
        {nan, 1, 0.1},   {1, 0, 0.1},   {0, 1, 1e-9},  // a billion ticks
    };
    for (const Case& c : cases) EXPECT_EQ(TickSeries(c.min, c.max, c.step).count(), 0) << c.step;
    // A step below half an ulp of the values is counted, not accumulated.
    EXPECT_EQ(TickSeries(1, 1 + 4.4e-16, 1e-17).count(), 45);
}

TEST(LabelFactor, EndsAndNeedsNoFactorForAResidueNearZero) {
    // Accumulating -0.3 + 0.1 + 0.1 + 0.1 gave -5.55112e-17, a long label that
    // brought a factor of 0.1 to labels that are short.
    double min = -0.3, max = 0.4, step = 0.1, factor = 0;
    LabelFactor(&min, &max, &step, &factor);
    EXPECT_EQ(factor, 1);
    // A step below half an ulp of the values: the loop ends.
    min = 1, max = std::nextafter(std::nextafter(1.0, 2.0), 2.0), step = 1e-17, factor = 0;
    LabelFactor(&min, &max, &step, &factor);
    EXPECT_EQ(factor, 1);
}

TEST(PlotNumbers, FormatsAreLocaleFree) {
    EXPECT_EQ(FormatG(0.2), "0.2");
    EXPECT_EQ(FormatG(10000), "10000");
    EXPECT_EQ(FormatG(1234567), "1.23457e+06");
    EXPECT_EQ(FormatFactorLabel(1000), "x 1e+03");
    EXPECT_EQ(FormatFactorLabel(1e-4), "x 1e-04");
}

}  // namespace
