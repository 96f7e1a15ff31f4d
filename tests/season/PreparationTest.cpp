#include "season/Preparation.h"
#include "support/TestFolder.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using Values = std::vector<double>;

Values Pass(void (*pass)(std::span<const double>, std::span<double>), const Values& x,
            size_t out_size) {
    Values y(out_size, 12345.0);
    pass(x, y);
    return y;
}

double SortedMedian(Values w) {
    std::sort(w.begin(), w.end());
    size_t n = w.size();
    return n % 2 ? w[n / 2] : (w[n / 2 - 1] + w[n / 2]) / 2;
}

TEST(SmoothPasses, WorkedExamples) {
    EXPECT_EQ(Pass(SmoothPass3, {5, 1, 2, 3, 4}, 5), (Values{2, 2, 2, 3, 4}));
    // Pass 4 lies between the samples: n + 1 values.
    EXPECT_EQ(Pass(SmoothPass4, {1, 2, 3, 4, 10}, 6), (Values{1, 1.5, 2.5, 3.5, 7, 10}));
    EXPECT_EQ(Pass(SmoothPass2, {1, 1.5, 2.5, 3.5, 7, 10}, 5), (Values{1, 2, 3, 5.25, 10}));
    // Pass 5: the second value uses the already smoothed third one, the
    // second-last the already smoothed third-last.
    EXPECT_EQ(Pass(SmoothPass5, {5, 1, 9, 2, 8, 3, 7}, 7), (Values{5, 5, 5, 3, 7, 7, 7}));
    EXPECT_EQ(Pass(SmoothPassH, {0, 4, 0, 4}, 4), (Values{0, 2, 2, 4}));
}

// The medians of the passes must be the order statistics of the window,
// also with ties: compare the interior values against sorting.
TEST(SmoothPasses, InteriorMediansAreTheSortedOrderStatistics) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> few(0, 4);  // small range: many ties
    for (int round = 0; round < 2000; ++round) {
        const size_t n = 9;
        Values x(n);
        for (double& v : x) v = few(random) * 0.5 - 1;
        Values y4 = Pass(SmoothPass4, x, n + 1);
        for (size_t j = 3; j + 1 <= n; ++j)
            ASSERT_EQ(y4[j - 1], SortedMedian({x[j - 3], x[j - 2], x[j - 1], x[j]}));
        Values y5 = Pass(SmoothPass5, x, n);
        for (size_t i = 3; i + 2 <= n; ++i)
            ASSERT_EQ(y5[i - 1], SortedMedian({x[i - 3], x[i - 2], x[i - 1], x[i], x[i + 1]}));
        Values y3 = Pass(SmoothPass3, x, n);
        for (size_t i = 2; i + 1 <= n; ++i)
            ASSERT_EQ(y3[i - 1], SortedMedian({x[i - 2], x[i - 1], x[i]}));
    }
}

TEST(Smooth4253HTwice, ConstantProfileIsUnchanged) {
    for (size_t n : {2u, 3u, 4u, 5u, 12u, 36u}) {
        Values v(n, 0.4375);
        Smooth4253HTwice(v);
        EXPECT_EQ(v, Values(n, 0.4375)) << n;
    }
}

TEST(Smooth4253HTwice, SingleSpikeDisappearsUnlessAtAnEnd) {
    for (size_t at = 0; at < 12; ++at) {
        Values v(12, 1.0);
        v[at] = 9.0;
        Smooth4253HTwice(v);
        bool flat = std::all_of(v.begin(), v.end(), [](double x) { return x == 1.0; });
        EXPECT_EQ(flat, at != 0 && at != 11) << "spike at " << at;
    }
}

TEST(Smooth4253HTwice, ShortProfilesStayFiniteAndInside) {
    for (size_t n = 0; n <= 5; ++n) {
        Values v;
        for (size_t i = 0; i < n; ++i) v.push_back(i % 2 ? 3.0 : 1.0);
        Values before = v;
        Smooth4253HTwice(v);
        for (double x : v) {
            EXPECT_TRUE(std::isfinite(x));
            EXPECT_GE(x, 1.0 - 2.0);  // end-point extrapolation may leave the range a little
            EXPECT_LE(x, 3.0 + 2.0);
        }
        if (n <= 1) {
            EXPECT_EQ(v, before);
        }
    }
}

TEST(Smooth4253HTwice, MatrixFormSmoothsTheColumnInPlace) {
    matrix v(5, 1);
    const double values[] = {5, 1, 2, 3, 4};
    for (int i = 1; i <= 5; ++i) v(i) = values[i - 1];
    Values expected(values, values + 5);
    Smooth4253HTwice(expected);
    Smooth4253HTwice(v);
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(v(i), expected[i - 1]);
}

TEST(SmoothColumn, MissingValueInARampIsSmoothedAwayAndReplaced) {
    matrix m(15, 15);
    for (int i = 1; i <= 15; ++i) m(i, 1) = i, m(i, 2) = i;
    m(8, 2) = MISSING_VALUE;
    SmoothColumn(m, 2, 3);
    EXPECT_EQ(m(8, 2), MISSING_VALUE);  // the source column is left alone
    for (int i = 1; i <= 15; ++i) EXPECT_GT(m(i, 3), -100.0) << i;
    EXPECT_GT(m(8, 3), m(7, 2));
    EXPECT_LT(m(8, 3), m(9, 2));
    EliminateGaps(m, 2, 3, 9);
    EXPECT_EQ(m(8, 9), m(8, 3));
    EXPECT_EQ(m(7, 9), m(7, 2));
}

TEST(EliminateGaps, ThresholdIsStrictlyAboveTenPercent) {
    struct Case {
        double raw, smooth, expected;
    };
    const Case cases[] = {
        {9.0, 10.0, 9.0},             // exactly 10 % below: kept
        {8.99, 10.0, 10.0},           // 10.1 % below: replaced
        {MISSING_VALUE, 0.5, 0.5},    // a missing sample under a positive curve
        {12.0, 10.0, 12.0},           // above the curve: kept
        {0.0, 0.0, 0.0},              // 0 / 0 is not a number: raw kept
        {-2.0, -1.0, -2.0},           // negative curve: the ratio's sign turns, so a
        {-1.0, -2.0, -2.0},           // value above the curve is the one replaced
    };
    matrix m(std::size(cases), 12);
    for (int i = 1; i <= m.rows(); ++i) {
        m(i, 2) = cases[i - 1].raw;
        m(i, 3) = cases[i - 1].smooth;
    }
    EliminateGaps(m, 2, 3, 9);
    for (int i = 1; i <= m.rows(); ++i) EXPECT_EQ(m(i, 9), cases[i - 1].expected) << i;
}

TEST(SlopeColumn, OneSidedAtTheEndsCentredBetween) {
    matrix m(4, 5);
    const double x[] = {0, 10, 30, 40};
    const double y[] = {1, 3, 2, 6};
    for (int i = 1; i <= 4; ++i) m(i, 1) = x[i - 1], m(i, 2) = y[i - 1];
    SlopeColumn(m, 1, 2, 4);
    EXPECT_DOUBLE_EQ(m(1, 4), (1.0 - 3.0) / (0.0 - 10.0));
    EXPECT_DOUBLE_EQ(m(2, 4), (2.0 - 1.0) / (30.0 - 0.0));
    EXPECT_DOUBLE_EQ(m(3, 4), (6.0 - 3.0) / (40.0 - 10.0));
    EXPECT_DOUBLE_EQ(m(4, 4), (6.0 - 2.0) / (40.0 - 30.0));

    matrix one(1, 5);
    one(1, 1) = 5, one(1, 2) = 7, one(1, 4) = 99;
    SlopeColumn(one, 1, 2, 4);
    EXPECT_EQ(one(1, 4), 0.0);
}

}  // namespace
