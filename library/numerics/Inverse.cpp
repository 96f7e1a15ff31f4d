// Inverse and determinant by LU factorisation with scaled partial pivoting.
#include "numerics/Numerics.h"

#include <cassert>
#include <cmath>
#include <vector>

namespace {

// Factorises w in place (rows addressed through perm) and eliminates on b,
// then solves column by column into r. Returns the determinant.
double lu_inverse(matrix& w, matrix& r) {
    const int n = w.rows();
    assert(w.cols() == n);
    matrix s(n, 1);
    matrix b(n, n);
    b.fill_diag(1.0);
    std::vector<int> perm(static_cast<size_t>(n) + 1);
    int sign = 1;

    for (int i = 1; i <= n; ++i) {
        perm[i] = i;
        double big = 0.0;
        for (int j = 1; j <= n; ++j) {
            double v = std::fabs(w(i, j));
            if (v > big) big = v;
        }
        s(i, 1) = big;
    }

    for (int d = 1; d <= n - 1; ++d) {
        double best = 0.0;
        int pivot = d;
        for (int p = d; p <= n; ++p) {
            double ratio = std::fabs(w(perm[p], d)) / s(perm[p], 1);
            if (ratio > best) {
                best = ratio;
                pivot = p;
            }
        }
        if (pivot != d) {
            std::swap(perm[pivot], perm[d]);
            sign = -sign;
        }
        const int rrow = perm[d];
        for (int p = d + 1; p <= n; ++p) {
            const int q = perm[p];
            double f = w(q, d) / w(rrow, d);
            for (int j = d + 1; j <= n; ++j) w(q, j) = w(q, j) - f * w(rrow, j);
            w(q, d) = f;
            for (int j = 1; j <= n; ++j) b(q, j) = b(q, j) - w(q, d) * b(rrow, j);
        }
    }

    double det = sign;
    for (int i = 1; i <= n; ++i) det *= w(perm[i], i);

    for (int c = 1; c <= n; ++c) {
        r(n, c) = b(perm[n], c) / w(perm[n], n);
        for (int p = n - 1; p >= 1; --p) {
            double acc = b(perm[p], c);
            for (int j = p + 1; j <= n; ++j) acc = acc - w(perm[p], j) * r(j, c);
            r(p, c) = acc / w(perm[p], p);
        }
    }
    return det;
}

}  // namespace

matrix inverse(matrix a) {
    matrix r(a);
    lu_inverse(a, r);
    return r;
}

double inverse(matrix a, matrix& result) {
    result = a;
    return lu_inverse(a, result);
}
