#include "season/CurveOps.h"

#include "numerics/Numerics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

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

// Row i of a design matrix: (1, x, x^2), x^2 as x * x (x to the power 2,
// exactly rounded).
struct DesignRow {
    double v[3];
    explicit DesignRow(double x) : v{1.0, x, x * x} {}
};

// The day-only part of the three-point fit, inverse(At A) At, into op (row
// major). Every sum is the one the matrix product forms (from 0, terms in
// increasing index), so op is bit-identical to the matrix expression.
void DayOperator(double x1, double x2, double x3, double op[9]) {
    const DesignRow a[3] = {DesignRow(x1), DesignRow(x2), DesignRow(x3)};
    double ata[9];
    for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) {
            double acc = 0.0;
            for (int i = 0; i < 3; ++i) acc = acc + a[i].v[k] * a[i].v[l];
            ata[k * 3 + l] = acc;
        }
    double inv[9];
    inverse(3, ata, inv);
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 3; ++i) {
            double acc = 0.0;
            for (int c = 0; c < 3; ++c) acc = acc + inv[r * 3 + c] * a[i].v[c];
            op[r * 3 + i] = acc;
        }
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
// Enough for the distinct day triples of a daily series over a year.
constexpr unsigned kDayFitSlots = 1024;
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
        DayOperator(x1, x2, x3, slot.op);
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

// The fit d = inverse(Xt X) Xt l, without the k x 3 design matrix X. Every sum
// is the one the matrix products form: it starts from 0 and adds the terms in
// increasing index, so the result is bit-identical to evaluating
// ((inverse(Xt * X) * Xt) * l) with the library's operators.
matrix FitBellOfRows(const double* x, const double* y, int k) {
    if (k < 3) {
        matrix bell(3, 1);
        bell.fill(std::numeric_limits<double>::quiet_NaN());
        return bell;
    }
    // Xt X: element (r, c) sums X(i, r) X(i, c) over the rows. The products
    // commute exactly, so the matrix is symmetric bit for bit: six sums.
    double s00 = 0, s01 = 0, s02 = 0, s11 = 0, s12 = 0, s22 = 0;
    for (int i = 0; i < k; ++i) {
        const DesignRow row(x[i]);
        const double one = row.v[0], x1 = row.v[1], x2 = row.v[2];
        s00 = s00 + one * one;
        s01 = s01 + one * x1;
        s02 = s02 + one * x2;
        s11 = s11 + x1 * x1;
        s12 = s12 + x1 * x2;
        s22 = s22 + x2 * x2;
    }
    const double xtx[9] = {s00, s01, s02, s01, s11, s12, s02, s12, s22};
    double inv[9];
    inverse(3, xtx, inv);
    // (inverse * Xt)(r, i) is the sum over c of inv(r, c) X(i, c); the result
    // sums those times ln(y(i)) over the rows in order.
    double d0 = 0, d1 = 0, d2 = 0;
    for (int i = 0; i < k; ++i) {
        const DesignRow row(x[i]);
        const double one = row.v[0], x1 = row.v[1], x2 = row.v[2];
        const double log_y = std::log(y[i]);
        const double p0 = ((0.0 + inv[0] * one) + inv[1] * x1) + inv[2] * x2;
        const double p1 = ((0.0 + inv[3] * one) + inv[4] * x1) + inv[5] * x2;
        const double p2 = ((0.0 + inv[6] * one) + inv[7] * x1) + inv[8] * x2;
        d0 = d0 + p0 * log_y;
        d1 = d1 + p1 * log_y;
        d2 = d2 + p2 * log_y;
    }
    const double d[3] = {d0, d1, d2};
    return BellOfCoefficients(d[0], d[1], d[2]);
}

// Rises up to this length are fitted from stack buffers.
constexpr int kStackRows = 512;

template <typename Table>
matrix FitBell(const Table& m, int xcol, int ycol) {
    // The usable rows, read once through the checked access.
    const int n = m.rows();
    double stack[2 * kStackRows];
    std::vector<double> heap;
    double* x = stack;
    if (n > kStackRows) {
        heap.resize(2 * static_cast<size_t>(n));
        x = heap.data();
    }
    double* y = x + std::max(n, kStackRows);
    int k = 0;
    for (int i = 1; i <= n; ++i) {
        const double xi = m(i, xcol);
        const double yi = m(i, ycol);
        if (xi == MISSING_VALUE || yi == MISSING_VALUE) continue;
        x[k] = xi;
        y[k] = yi;
        ++k;
    }
    return FitBellOfRows(x, y, k);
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
