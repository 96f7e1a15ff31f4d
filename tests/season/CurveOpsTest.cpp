#include "numerics/Numerics.h"
#include "season/CurveOps.h"
#include "support/TestFolder.h"

#include <cmath>
#include <cstring>
#include <random>

namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(CurveOps, ParabolaThroughThreePoints) {
    matrix c = QuadraticFit3(0, 1, 2, 1, 0, 1);
    ASSERT_EQ(c.rows(), 3);
    ASSERT_EQ(c.cols(), 1);
    EXPECT_NEAR(c(1), 1.0, 1e-12);
    EXPECT_NEAR(c(2), -2.0, 1e-12);
    EXPECT_NEAR(c(3), 1.0, 1e-12);
    EXPECT_NEAR(ParabolaVertex(0, 1, 2, 1, 0, 1), 1.0, 1e-12);
    EXPECT_EQ(Lagrange3(1, 0, 1, 2, 1, 0, 1), 0.0);
}

TEST(CurveOps, VertexOfSymmetricSamplesAtDaysInTheHundreds) {
    // Symmetric samples around day 200: the exact vertex is 200; the normal
    // equations leave only a rounding error in the last digits.
    double v = ParabolaVertex(190, 200, 210, 0.55, 0.7, 0.55);
    EXPECT_NEAR(v, 200.0, 1e-6);
}

TEST(CurveOps, LagrangeInterpolation) {
    EXPECT_EQ(Lagrange3(3, 3, 5, 9, 10, 20, 30), 10.0);  // at a node: its ordinate
    EXPECT_EQ(Lagrange3(5, 3, 5, 9, 10, 20, 30), 20.0);
    EXPECT_EQ(Lagrange3(9, 3, 5, 9, 10, 20, 30), 30.0);
    EXPECT_NEAR(Lagrange3(0.5, 0.2, 0.4, 0.6, 100, 110, 120), 115.0, 1e-9);
}

TEST(CurveOps, DegenerateWindowsDoNotFail) {
    // On a straight line the quadratic coefficient is zero up to rounding: the
    // vertex is far away or not finite.
    double v = ParabolaVertex(0, 1, 2, 0, 1, 2);
    EXPECT_TRUE(!std::isfinite(v) || std::fabs(v) > 1e12) << v;
    // A repeated day makes the normal equations singular; the fit still returns
    // its three coefficients (whatever rounding makes of them).
    matrix c = QuadraticFit3(5, 5, 6, 1, 2, 3);
    EXPECT_EQ(c.rows(), 3);
    EXPECT_FALSE(std::isfinite(Lagrange3(1, 2, 2, 3, 1, 1, 1)));  // equal nodes
}

TEST(CurveOps, ReusedDayFitsAreBitIdentical) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> level(-1, 1);
    std::uniform_int_distribution<int> start(0, 300);
    // More distinct day triples than the thread keeps, each met several times.
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 200; ++k) {
            double x1 = start(random) * 1.0 + 5, x2 = x1 + 10, x3 = x2 + (k % 3 ? 10 : 16);
            double y1 = level(random), y2 = level(random), y3 = level(random);
            double full = ParabolaVertex(x1, x2, x3, y1, y2, y3);
            double reused = ParabolaVertexReusingDays(x1, x2, x3, y1, y2, y3);
            ASSERT_TRUE(SameBits(full, reused)) << x1 << " " << full << " " << reused;
        }
    }
    // Degenerate windows agree as well.
    EXPECT_TRUE(SameBits(ParabolaVertex(5, 5, 6, 1, 2, 3), ParabolaVertexReusingDays(5, 5, 6, 1, 2, 3)));
}

matrix Bell(const std::vector<double>& days, double a, double mu, double sigma) {
    matrix m(static_cast<int>(days.size()), 2);
    for (int i = 1; i <= m.rows(); ++i) {
        double x = days[i - 1];
        m(i, 1) = x;
        m(i, 2) = a * std::exp(-(x - mu) * (x - mu) / (2 * sigma * sigma));
    }
    return m;
}

TEST(CurveOps, BellCurveFitRecoversTheGaussian) {
    matrix m = Bell({4, 6, 8, 10, 12, 14, 16}, 2, 10, 3);
    matrix p = FitBellCurve(m, 1, 2);
    ASSERT_EQ(p.rows(), 3);
    EXPECT_NEAR(p(1), 2.0, 1e-9);
    EXPECT_NEAR(p(2), 10.0, 1e-9);
    EXPECT_NEAR(p(3), 3.0, 1e-9);

    // A row with a missing value is skipped without changing the result.
    matrix with_gap(8, 2);
    for (int i = 1; i <= 7; ++i) {
        int row = i < 4 ? i : i + 1;
        with_gap(row, 1) = m(i, 1);
        with_gap(row, 2) = m(i, 2);
    }
    with_gap(4, 1) = 7;
    with_gap(4, 2) = MISSING_VALUE;
    matrix q = FitBellCurve(with_gap, 1, 2);
    for (int k = 1; k <= 3; ++k) EXPECT_TRUE(SameBits(p(k), q(k))) << k;

    // The view form reads the window's rows.
    matrix r = FitBellCurve(submatrix(m, 1, 7, 1, 2), 1, 2);
    for (int k = 1; k <= 3; ++k) EXPECT_TRUE(SameBits(p(k), r(k))) << k;
}

// The fit as its definition reads with the library's operators:
// d = inverse(Xt * X) * Xt * ln(y) over the usable rows, then (A, mu, sigma).
matrix BellByDefinition(const matrix& m) {
    matrix design(m.rows(), 3), logs(m.rows(), 1);
    int k = 0;
    for (int i = 1; i <= m.rows(); ++i) {
        if (m(i, 1) == MISSING_VALUE || m(i, 2) == MISSING_VALUE) continue;
        ++k;
        logs(k) = std::log(m(i, 2));
        design(k, 1) = 1.0;
        design(k, 2) = m(i, 1);
        design(k, 3) = std::pow(m(i, 1), 2);
    }
    design.resize(k, 3);
    logs.resize(k);
    const matrix dt = design.transpose();
    const matrix d = inverse(dt * design) * dt * logs;
    matrix bell(3, 1);
    const double sigma = std::sqrt(-0.5 / d(3));
    const double mu = d(2) * sigma * sigma;
    bell(1) = std::exp(0.5 * mu * mu / sigma / sigma + d(1));
    bell(2) = mu;
    bell(3) = sigma;
    return bell;
}

TEST(CurveOps, BellCurveFitIsBitIdenticalToItsDefinition) {
    // Rises of 3 to 60 rows at days in the hundreds (where the normal equations
    // are ill-conditioned and any other summation order shows), with noise,
    // missing days and values, non-positive values and repeated days.
    std::mt19937 random(2024);
    std::uniform_real_distribution<double> u(0, 1);
    int compared = 0;
    for (int k = 0; k < 4000; ++k) {
        const int n = 3 + k % 58;
        const double step = k % 3 == 0 ? 1 : (k % 3 == 1 ? 5 : 10);
        matrix m(n, 2);
        for (int i = 1; i <= n; ++i) {
            m(i, 1) = 100 + step * i + (k % 7 == 0 ? u(random) : 0.0);
            m(i, 2) = 0.02 + 0.6 * u(random);
            if (u(random) < 0.05) m(i, 2) = MISSING_VALUE;
            if (u(random) < 0.03) m(i, 1) = MISSING_VALUE;
            if (k % 11 == 0 && i == 2) m(i, 1) = m(1, 1);
            if (k % 13 == 0 && i == n) m(i, 2) = -0.1;
        }
        int usable = 0;
        for (int i = 1; i <= n; ++i) usable += m(i, 1) != MISSING_VALUE && m(i, 2) != MISSING_VALUE;
        if (usable < 3) continue;
        const matrix expected = BellByDefinition(m);
        const matrix fitted = FitBellCurve(m, 1, 2);
        const matrix viewed = FitBellCurve(submatrix(m, 1, n, 1, 2), 1, 2);
        for (int q = 1; q <= 3; ++q) {
            ASSERT_TRUE(SameBits(fitted(q), expected(q))) << k << " " << q;
            ASSERT_TRUE(SameBits(viewed(q), expected(q))) << k << " " << q;
        }
        ++compared;
    }
    EXPECT_GT(compared, 3500);
}

TEST(CurveOps, BellCurveFitNeedsThreeUsableRows) {
    matrix m = Bell({4, 6, 8}, 2, 10, 3);
    m(2, 2) = MISSING_VALUE;
    matrix p = FitBellCurve(m, 1, 2);
    for (int k = 1; k <= 3; ++k) EXPECT_TRUE(std::isnan(p(k)));
    matrix none(0, 2);
    matrix e = FitBellCurve(none, 1, 2);
    EXPECT_TRUE(std::isnan(e(1)));
}

}  // namespace
