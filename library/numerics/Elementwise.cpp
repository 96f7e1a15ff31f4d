// Element-wise functions and comparisons, and the free forms of block assembly.
#include "numerics/Numerics.h"

#include "trace/TraceStream.h"

#include <cmath>

namespace {

// The copy supplies the shape and its values are then overwritten. The flat index visits each
// element whatever the shape.
template <typename F>
matrix apply(const matrix& a, F f) {
    matrix r(a);
    for (int k = 0; k < r.size(); ++k) r[k] = f(a[k]);
    return r;
}

}  // namespace

matrix exp(const matrix& a) { return apply(a, [](double x) { return std::exp(x); }); }
matrix sin(const matrix& a) { return apply(a, [](double x) { return std::sin(x); }); }
matrix cos(const matrix& a) { return apply(a, [](double x) { return std::cos(x); }); }

// The comparison is exact, without a tolerance.
matrix operator==(const matrix& a, double x) {
    return apply(a, [x](double e) { return e == x ? 1.0 : 0.0; });
}
matrix operator==(double x, const matrix& a) { return a == x; }
matrix operator!=(const matrix& a, double x) {
    return apply(a, [x](double e) { return e != x ? 1.0 : 0.0; });
}
matrix operator!=(double x, const matrix& a) { return a != x; }

// The arguments are taken by value, so the caller's matrices stay as they were.
matrix merge(matrix a, matrix b) {
    a.merge(b);
    return a;
}

matrix joint(matrix a, matrix b) {
    a.joint(b);
    return a;
}

matrix reshape(matrix a, int rows, int cols) {
    if (static_cast<long>(a.rows()) * a.cols() != static_cast<long>(rows) * cols) {
        fatal_error("reshape matrix error : inner dimension must agree !");
    }
    matrix r(rows, cols);
    for (int i = 1; i <= a.rows(); ++i)
        for (int j = 1; j <= a.cols(); ++j) {
            // Position counted down the columns of a. For 1 2 3 / 4 5 6 laid out as 3 x 2, the 5
            // at (2, 2) has pos 1 * 2 + 1 = 3 and goes to row 3 % 3 + 1 = 1, column 3 / 3 + 1 = 2.
            const int pos = (j - 1) * a.rows() + (i - 1);
            r(pos % rows + 1, pos / rows + 1) = a(i, j);
        }
    return r;
}
