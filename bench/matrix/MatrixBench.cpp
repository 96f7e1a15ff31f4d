// The small matrix operations the season detection performs for every profile.
#include "matrix/Calcmat.h"
#include "numerics/Numerics.h"

#include <benchmark/benchmark.h>

namespace {

// A 36-date signal matrix with 15 columns, as built for one pixel.
matrix SignalMatrix() {
    matrix m(36, 15);
    for (int i = 1; i <= 36; ++i) {
        m(i, 1) = (i - 1) * 10 + 5;
        m(i, 2) = 0.2 + 0.5 * ((i * 7919) % 37) / 37.0;
    }
    return m;
}

// Parabola through three points: (A^T A)^-1 A^T y with a 3 x 3 design.
void BM_NormalEquations3x3(benchmark::State& state) {
    const double x[3] = {100, 110, 120};
    const double y[3] = {0.3, 0.45, 0.41};
    for (auto _ : state) {
        matrix a(3, 3);
        matrix v(3, 1);
        for (int i = 1; i <= 3; ++i) {
            a(i, 1) = 1;
            a(i, 2) = x[i - 1];
            a(i, 3) = x[i - 1] * x[i - 1];
            v(i) = y[i - 1];
        }
        matrix c = inverse(a.transpose() * a) * a.transpose() * v;
        benchmark::DoNotOptimize(c(3));
    }
}
BENCHMARK(BM_NormalEquations3x3);

// The bell-curve fit: a 36 x 3 design through the same normal equations.
void BM_NormalEquations36x3(benchmark::State& state) {
    matrix s = SignalMatrix();
    for (auto _ : state) {
        matrix x(36, 3);
        matrix l(36, 1);
        for (int i = 1; i <= 36; ++i) {
            x(i, 1) = 1;
            x(i, 2) = s(i, 1);
            x(i, 3) = s(i, 1) * s(i, 1);
            l(i) = s(i, 2);
        }
        matrix d = inverse(x.transpose() * x) * x.transpose() * l;
        benchmark::DoNotOptimize(d(3));
    }
}
BENCHMARK(BM_NormalEquations36x3);

// Running median of five: a 5 x 1 window sorted with the row sort.
void BM_MedianOfFive(benchmark::State& state) {
    matrix s = SignalMatrix();
    int start = 1;
    for (auto _ : state) {
        matrix w(5, 1);
        for (int k = 1; k <= 5; ++k) w(k) = s(start + k - 1, 2);
        w.sort();
        benchmark::DoNotOptimize(w(3));
        start = start == 32 ? 1 : start + 1;
    }
}
BENCHMARK(BM_MedianOfFive);

// A column of the signal matrix copied out as a vector (vec_col).
void BM_ColumnCopy(benchmark::State& state) {
    matrix s = SignalMatrix();
    for (auto _ : state) {
        matrix c = s.vec_col(2);
        benchmark::DoNotOptimize(c(36));
    }
}
BENCHMARK(BM_ColumnCopy);

// A column copied inside the signal matrix (copy_col).
void BM_ColumnCopyInPlace(benchmark::State& state) {
    matrix s = SignalMatrix();
    for (auto _ : state) {
        s.copy_col(2, 9);
        benchmark::DoNotOptimize(s(36, 9));
    }
}
BENCHMARK(BM_ColumnCopyInPlace);

// A one-column view over rows 1..n and a reduction through it.
void BM_ColumnViewMaxi(benchmark::State& state) {
    matrix s = SignalMatrix();
    for (auto _ : state) {
        submatrix v(s, 1, 36, 2, 2);
        benchmark::DoNotOptimize(v.maxi(0));
    }
}
BENCHMARK(BM_ColumnViewMaxi);

// Construction and destruction of a small temporary (registry, inline table).
void BM_SmallTemporary(benchmark::State& state) {
    for (auto _ : state) {
        matrix t(3, 1);
        benchmark::DoNotOptimize(t.tab);
    }
}
BENCHMARK(BM_SmallTemporary);

}  // namespace
