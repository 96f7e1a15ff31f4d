// Inverse and determinant by LU factorisation with scaled partial pivoting.
#include "numerics/Numerics.h"

#include <cassert>
#include <cmath>
#include <vector>

namespace {

// Element (i, j), 1-based, of a square n x n table read directly: the shape is
// checked before this access is chosen.
struct direct {
    double* tab;
    int n;
    double& operator()(int i, int j) const { return tab[(i - 1) * n + (j - 1)]; }
};

// Element (i, j) through the matrix's checked access (non-square arguments,
// whose out-of-range reads must end the process with the index error).
struct checked {
    matrix* m;
    double& operator()(int i, int j) const { return (*m)(i, j); }
};

// Factorises w in place (rows addressed through perm, the multipliers stored
// below the diagonal), eliminates on the identity b, then solves column by
// column into r. Returns the determinant.
template <typename Access>
double lu_inverse(int n, Access w, Access b, Access r, double* s, int* perm) {
    int sign = 1;

    // Row scales, taken once from the argument.
    for (int i = 1; i <= n; ++i) {
        perm[i] = i;
        double big = 0.0;
        for (int j = 1; j <= n; ++j) {
            double v = std::fabs(w(i, j));
            if (v > big) big = v;
        }
        s[i] = big;
    }

    for (int d = 1; d <= n - 1; ++d) {
        // Pivot: the largest scaled element of column d; ties keep the earliest row.
        double best = 0.0;
        int pivot = d;
        for (int p = d; p <= n; ++p) {
            double ratio = std::fabs(w(perm[p], d)) / s[perm[p]];
            if (ratio > best) {
                best = ratio;
                pivot = p;
            }
        }
        if (pivot != d) {
            int t = perm[pivot];
            perm[pivot] = perm[d];
            perm[d] = t;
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

    // Back substitution, one column of the inverse at a time.
    for (int c = 1; c <= n; ++c) {
        r(n, c) = b(perm[n], c) / w(perm[n], n);
        for (int p = n - 1; p >= 1; --p) {
            // The products are summed first (from 0, increasing j) and the sum
            // is subtracted once: the rounding of ill-conditioned systems
            // depends on this order.
            double sum = 0.0;
            for (int j = p + 1; j <= n; ++j) sum = sum + w(perm[p], j) * r(j, c);
            r(p, c) = (b(perm[p], c) - sum) / w(perm[p], p);
        }
    }
    return det;
}

double lu_inverse(matrix& w, matrix& r) {
    const int n = w.rows();
    assert(w.cols() == n);
    matrix b(n, n);
    b.fill_diag(1.0);
    // Scales and permutation live on the stack for the small systems of the detection.
    constexpr int kSmall = 16;
    double small_s[kSmall + 1];
    int small_perm[kSmall + 1];
    std::vector<double> large_s;
    std::vector<int> large_perm;
    double* s = small_s;
    int* perm = small_perm;
    if (n > kSmall) {
        large_s.resize(static_cast<size_t>(n) + 1);
        large_perm.resize(static_cast<size_t>(n) + 1);
        s = large_s.data();
        perm = large_perm.data();
    }
    if (w.cols() == n && r.rows() == n && r.cols() == n && n > 0 && w.tab && r.tab)
        return lu_inverse(n, direct{w.tab, n}, direct{b.tab, n}, direct{r.tab, n}, s, perm);
    return lu_inverse(n, checked{&w}, checked{&b}, checked{&r}, s, perm);
}

}  // namespace

double inverse(int n, const double* a, double* result) {
    // Work copies on the stack for the small systems of the detection.
    constexpr int kSmall = 4;
    double small_w[kSmall * kSmall], small_b[kSmall * kSmall], small_s[kSmall + 1];
    int small_perm[kSmall + 1];
    std::vector<double> large;
    std::vector<int> large_perm;
    double* w = small_w;
    double* b = small_b;
    double* s = small_s;
    int* perm = small_perm;
    const size_t count = static_cast<size_t>(n) * static_cast<size_t>(n);
    if (n > kSmall) {
        large.resize(2 * count + static_cast<size_t>(n) + 1);
        large_perm.resize(static_cast<size_t>(n) + 1);
        w = large.data();
        b = w + count;
        s = b + count;
        perm = large_perm.data();
    }
    for (size_t k = 0; k < count; ++k) {
        w[k] = a[k];
        b[k] = 0.0;
        result[k] = a[k];
    }
    for (int i = 0; i < n; ++i) b[static_cast<size_t>(i) * static_cast<size_t>(n + 1)] = 1.0;
    return lu_inverse(n, direct{w, n}, direct{b, n}, direct{result, n}, s, perm);
}

matrix inverse(matrix a) {
    matrix r(a);
    lu_inverse(a, r);
    return r;
}

double inverse(matrix a, matrix& result) {
    result = a;
    return lu_inverse(a, result);
}
