// Linear solver by LU decomposition, inverse of a symmetric positive definite
// matrix, and eigenvalues of a symmetric matrix by Jacobi rotations.
#include "numerics/Numerics.h"

#include "trace/TraceStream.h"

#include <cmath>
#include <vector>

namespace {

constexpr double kEpsilon = 2.22e-16;

}  // namespace

// The factors overwrite a: the upper triangle with its diagonal, and below it the lower triangle,
// whose diagonal of ones is not stored. b takes one index, so a single right-hand side is solved.
matrix lusolve(matrix a, matrix b) {
    const int n = a.rows();
    std::vector<double> scale(static_cast<size_t>(n) + 1);
    std::vector<int> index(static_cast<size_t>(n) + 1);

    // Implicit pivoting: each row is weighed by the inverse of its largest element.
    for (int i = 1; i <= n; ++i) {
        double big = 0.0;
        for (int j = 1; j <= n; ++j) {
            double v = std::fabs(a(i, j));
            if (v > big) big = v;
        }
        if (big == 0.0) {
            fatal_error("lusolve error : Singular matrix.\nProgram exit.\n");
        }
        scale[static_cast<size_t>(i)] = 1.0 / big;
    }

    // Crout decomposition with row exchanges.
    int parity = 1;
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i < j; ++i) {
            double sum = a(i, j);
            for (int k = 1; k < i; ++k) sum -= a(i, k) * a(k, j);
            a(i, j) = sum;
        }
        double big = 0.0;
        int pivot = j;
        for (int i = j; i <= n; ++i) {
            double sum = a(i, j);
            for (int k = 1; k < j; ++k) sum -= a(i, k) * a(k, j);
            a(i, j) = sum;
            double merit = scale[static_cast<size_t>(i)] * std::fabs(sum);
            // With >= a tie goes to the later row, and a column of zeros still gives a pivot.
            if (merit >= big) {
                big = merit;
                pivot = i;
            }
        }
        if (pivot != j) {
            for (int k = 1; k <= n; ++k) std::swap(a(pivot, k), a(j, k));
            parity = -parity;
            // Row j is settled and not searched again, so only the displaced row's weight is kept.
            scale[static_cast<size_t>(pivot)] = scale[static_cast<size_t>(j)];
        }
        index[static_cast<size_t>(j)] = pivot;
        // Keeps the divisions here and in back substitution off zero. Rows (1, 2) and (2, 4) pass
        // the row test above, yet reach this line with 2 - 0.5 * 4 = 0.
        if (a(j, j) == 0.0) a(j, j) = kEpsilon;
        if (j < n)
            for (int i = j + 1; i <= n; ++i) a(i, j) = a(i, j) / a(j, j);
    }
    (void)parity;

    // Forward substitution, starting at the first non-zero right-hand side.
    int first = 0;
    for (int i = 1; i <= n; ++i) {
        // Replays the row exchanges on b in the order they were made.
        const int p = index[static_cast<size_t>(i)];
        double sum = b(p);
        b(p) = b(i);
        if (first) {
            for (int k = first; k < i; ++k) sum -= a(i, k) * b(k);
        } else if (sum != 0.0) {
            first = i;
        }
        b(i) = sum;
    }
    // Back substitution.
    for (int i = n; i >= 1; --i) {
        double sum = b(i);
        for (int k = i + 1; k <= n; ++k) sum -= a(i, k) * b(k);
        b(i) = sum / a(i, i);
    }
    return b;
}

// Each pass pivots on a(1, 1), shifts the lower triangle one place up and left and puts the
// pivot's row last, so n passes restore the order. For rows (4, 2) and (2, 3) the lower triangle
// becomes 2, -0.5, 0.25 and then 0.375, -0.25, 0.5, the inverse.
matrix inv_gauss_j(matrix a) {
    if (a.rows() != a.cols()) {
        fatal_error("inv_gauss_j error : Matrix must be square ! \n");
    }
    const int n = a.rows();
    if (n == 1) {
        a(1, 1) = 1.0 / a(1, 1);
        return a;
    }
    std::vector<double> h(static_cast<size_t>(n) + 1);
    for (int k = n; k >= 1; --k) {
        const double p = a(1, 1);
        // The negated test also stops on NaN.
        if (!(p > 0.0)) {
            fatal_error("inv_gauss_j error : Matrix not defined positive ");
        }
        for (int i = 2; i <= n; ++i) {
            const double q = a(i, 1);
            // Rows beyond k have already been pivoted, which flips the sign of their factor.
            h[static_cast<size_t>(i)] = i > k ? q / p : -q / p;
            for (int j = 2; j <= i; ++j) a(i - 1, j - 1) = a(i, j) + q * h[static_cast<size_t>(j)];
        }
        a(n, n) = 1.0 / p;
        for (int i = 2; i <= n; ++i) a(n, i - 1) = h[static_cast<size_t>(i)];
    }
    for (int r = 1; r <= n; ++r)
        for (int l = r; l <= n; ++l) a(r, l) = a(l, r);
    return a;
}

// The eigenvalues in d are not sorted. a is working space whose upper triangle is destroyed; v
// gets eigenvectors as columns, only when vectors is non-zero.
void jacobi_eigen(const matrix& source, matrix& d, matrix& a, matrix& v, int vectors) {
    const int n = source.rows();
    a = source;
    d = matrix(n, 1);
    for (int i = 1; i <= n; ++i) d(i) = a(i, i);
    matrix b(d);
    matrix z(n, 1);
    if (vectors) {
        v = matrix(n, n);
        v.fill_diag(1.0);
    }
    // Equals x = c*g - s*h and y = s*g + c*h, because 1 - s*tau = c; this form loses less to
    // rounding.
    auto rotate = [](double& x, double& y, double s, double tau) {
        const double g = x, h = y;
        x = g - s * (h + g * tau);
        y = h + s * (g - h * tau);
    };

    for (int sweep = 1; sweep <= 50; ++sweep) {
        double sm = 0.0;
        for (int p = 1; p < n; ++p)
            for (int q = p + 1; q <= n; ++q) sm += std::fabs(a(p, q));
        if (sm == 0.0) return;
        // The first three sweeps rotate only the larger elements: a sum of 10 with n = 10 gives
        // 0.02.
        const double threshold = sweep < 4 ? 0.2 * sm / (n * n) : 0.0;
        for (int p = 1; p < n; ++p)
            for (int q = p + 1; q <= n; ++q) {
                const double g = 100.0 * std::fabs(a(p, q));
                if (sweep > 4 && std::fabs(d(p)) * kEpsilon > g && g < std::fabs(d(q)) * kEpsilon) {
                    a(p, q) = 0.0;
                    continue;
                }
                // Also skips exact zeros, so theta below never divides by zero.
                if (!(std::fabs(a(p, q)) > threshold)) continue;
                double h = d(q) - d(p);
                double t;
                // For a huge theta, t is practically 1 / (2 * theta), and squaring theta could
                // overflow.
                if (std::fabs(h) * kEpsilon > g) {
                    t = a(p, q) / h;
                } else {
                    const double theta = 0.5 * h / a(p, q);
                    // The smaller root keeps the angle within 45 degrees. With both diagonal
                    // values 2 and a(p, q) = 1, t is 1 and they become 1 and 3.
                    t = 1.0 / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                    if (theta < 0.0) t = -t;
                }
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double s = t * c;
                const double tau = s / (1.0 + c);
                h = t * a(p, q);
                z(p) -= h;
                z(q) += h;
                d(p) -= h;
                d(q) += h;
                a(p, q) = 0.0;
                // Three ranges of j keep every access above the diagonal.
                for (int j = 1; j < p; ++j) rotate(a(j, p), a(j, q), s, tau);
                for (int j = p + 1; j < q; ++j) rotate(a(p, j), a(j, q), s, tau);
                for (int j = q + 1; j <= n; ++j) rotate(a(p, j), a(q, j), s, tau);
                if (vectors)
                    for (int j = 1; j <= n; ++j) rotate(v(j, p), v(j, q), s, tau);
            }
        // Rebuilding d from the sweep's summed changes limits the build-up of rounding errors.
        for (int p = 1; p <= n; ++p) {
            b(p) += z(p);
            d(p) = b(p);
            z(p) = 0.0;
        }
    }
    trace_err << "Solution will not converge\n";
}

void eigenvalues(const matrix& a, matrix& d) {
    matrix work, v;
    jacobi_eigen(a, d, work, v, 0);
}

void eigensystem(const matrix& a, matrix& d, matrix& v) {
    matrix work;
    jacobi_eigen(a, d, work, v, 1);
}
