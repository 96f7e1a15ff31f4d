#include "season/CurveOps.h"

#include "numerics/Numerics.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Design matrix of a three-point fit: rows (1, x, x^2).
matrix Design3(double x1, double x2, double x3) {
    matrix a(3, 3);
    const double x[3] = {x1, x2, x3};
    for (int i = 1; i <= 3; ++i) {
        a(i, 1) = 1.0;
        a(i, 2) = x[i - 1];
        a(i, 3) = x[i - 1] * x[i - 1];
    }
    return a;
}

// The day-only part of the three-point fit: inverse(At A) At.
matrix DayOperator(double x1, double x2, double x3) {
    matrix a = Design3(x1, x2, x3);
    matrix at = a.transpose();
    return inverse(at * a) * at;
}

matrix Column3(double y1, double y2, double y3) {
    matrix y(3, 1);
    y(1) = y1;
    y(2) = y2;
    y(3) = y3;
    return y;
}

// Day operators already computed by this thread, found by the exact bits of
// their three abscissas (a collision only costs a recomputation).
struct DayFit {
    uint64_t key[3];
    double op[9];
    bool valid;
};
constexpr unsigned kDayFitSlots = 256;
thread_local DayFit day_fits[kDayFitSlots];

uint64_t Bits(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

const double* DayOperatorReused(double x1, double x2, double x3) {
    const uint64_t key[3] = {Bits(x1), Bits(x2), Bits(x3)};
    // Days are mostly whole numbers, whose bits differ only at the top: mix
    // them down before taking a slot.
    uint64_t h = key[0] ^ (key[1] * 0x9E3779B97F4A7C15ull) ^ (key[2] * 0xC2B2AE3D27D4EB4Full);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    DayFit& slot = day_fits[h % kDayFitSlots];
    if (!slot.valid || std::memcmp(slot.key, key, sizeof key) != 0) {
        matrix op = DayOperator(x1, x2, x3);
        for (int k = 0; k < 9; ++k) slot.op[k] = op[k];
        std::memcpy(slot.key, key, sizeof key);
        slot.valid = true;
    }
    return slot.op;
}

double Vertex(const matrix& c) { return -c(2) / 2 / c(3); }

// (A, mu, sigma) from the coefficients d1, d2, d3 of the parabola fitted to ln(y).
matrix BellOfCoefficients(double d1, double d2, double d3) {
    matrix bell(3, 1);
    double sigma = std::sqrt(-0.5 / d3);
    double mu = d2 * sigma * sigma;
    double amplitude = std::exp(0.5 * mu * mu / sigma / sigma + d1);
    bell(1) = amplitude;
    bell(2) = mu;
    bell(3) = sigma;
    return bell;
}

// Row i of the design matrix of the bell fit: (1, x, x^2), x^2 as x * x
// (x to the power 2, exactly rounded).
struct DesignRow {
    double v[3];
    explicit DesignRow(double x) : v{1.0, x, x * x} {}
};

// The fit d = inverse(Xt X) Xt l, without the k x 3 design matrix X. Every sum
// is the one the matrix products form: it starts from 0 and adds the terms in
// increasing index, so the result is bit-identical to evaluating
// ((inverse(Xt * X) * Xt) * l) with the library's operators.
template <typename Table>
matrix FitBell(const Table& m, int xcol, int ycol) {
    const int n = m.rows();
    const auto usable = [&](int i) {
        return m(i, xcol) != MISSING_VALUE && m(i, ycol) != MISSING_VALUE;
    };
    // Xt X: element (r, c) sums X(i, r) X(i, c) over the usable rows.
    double xtx[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    int k = 0;
    for (int i = 1; i <= n; ++i) {
        if (!usable(i)) continue;
        ++k;
        const DesignRow row(m(i, xcol));
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) xtx[r * 3 + c] = xtx[r * 3 + c] + row.v[r] * row.v[c];
    }
    if (k < 3) {
        matrix bell(3, 1);
        bell.fill(std::numeric_limits<double>::quiet_NaN());
        return bell;
    }
    double inv[9];
    inverse(3, xtx, inv);
    // (inverse * Xt)(r, i) is the sum over c of inv(r, c) X(i, c); the result
    // sums those times ln(y(i)) over the usable rows in order.
    double d[3] = {0, 0, 0};
    for (int i = 1; i <= n; ++i) {
        if (!usable(i)) continue;
        const DesignRow row(m(i, xcol));
        const double log_y = std::log(m(i, ycol));
        for (int r = 0; r < 3; ++r) {
            double p = 0.0;
            for (int c = 0; c < 3; ++c) p = p + inv[r * 3 + c] * row.v[c];
            d[r] = d[r] + p * log_y;
        }
    }
    return BellOfCoefficients(d[0], d[1], d[2]);
}

}  // namespace

matrix QuadraticFit3(double x1, double x2, double x3, double y1, double y2, double y3) {
    matrix a = Design3(x1, x2, x3);
    matrix at = a.transpose();
    return inverse(at * a) * at * Column3(y1, y2, y3);
}

double ParabolaVertex(double x1, double x2, double x3, double y1, double y2, double y3) {
    return Vertex(QuadraticFit3(x1, x2, x3, y1, y2, y3));
}

double ParabolaVertexReusingDays(double x1, double x2, double x3, double y1, double y2,
                                 double y3) {
    // The product op * (y1, y2, y3) as the matrix product forms it: each sum
    // starts from 0 and adds the terms in order. Only c2 and c3 are needed.
    const double* op = DayOperatorReused(x1, x2, x3);
    const double y[3] = {y1, y2, y3};
    double c[3];
    for (int r = 1; r <= 2; ++r) {
        double acc = 0.0;
        for (int j = 0; j < 3; ++j) acc = acc + op[r * 3 + j] * y[j];
        c[r] = acc;
    }
    return -c[1] / 2 / c[2];
}

double Lagrange3(double a, double b, double c, double d, double e, double f, double g) {
    return e * (a - c) * (a - d) / ((b - c) * (b - d)) +
           f * (a - b) * (a - d) / ((c - b) * (c - d)) +
           g * (a - b) * (a - c) / ((d - b) * (d - c));
}

matrix FitBellCurve(const matrix& m, int xcol, int ycol) { return FitBell(m, xcol, ycol); }

matrix FitBellCurve(const submatrix& m, int xcol, int ycol) { return FitBell(m, xcol, ycol); }
