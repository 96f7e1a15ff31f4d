// Arithmetic operators of matrix and submatrix, comparisons, transposes and power.
#include "matrix/Calcmat.h"

#include "trace/TraceStream.h"

#include <cmath>

// ---------------------------------------------------------------------------
// Matrix with matrix

matrix operator+(const matrix& a, const matrix& b) {
    // A 1 x 1 operand counts as a number and is tested before the shapes, so 3 x 2 plus 1 x 1 is
    // valid and keeps the 3 x 2 shape.
    if (b.size() == 1) {
        matrix r(a);
        const double x = b[0];
        for (int k = 0; k < r.size(); ++k) r[k] = a[k] + x;
        return r;
    }
    if (a.size() == 1) {
        matrix r(b);
        const double x = a[0];
        for (int k = 0; k < r.size(); ++k) r[k] = b[k] + x;
        return r;
    }
    if (a.rows() != b.rows() || a.cols() != b.cols()) {
        fatal_error("matrix + matrix  error : inner dimension must agree !");
    }
    matrix r(b);
    for (int k = 0; k < r.size(); ++k) r[k] = r[k] + a[k];
    return r;
}

matrix operator-(const matrix& a, const matrix& b) {
    if (b.size() == 1) {
        matrix r(a);
        const double x = b[0];
        for (int k = 0; k < r.size(); ++k) r[k] = a[k] - x;
        return r;
    }
    if (a.size() == 1) {
        matrix r(b);
        const double x = a[0];
        // x stays on the left: 5 minus (1, 2) gives (4, 3).
        for (int k = 0; k < r.size(); ++k) r[k] = x - b[k];
        return r;
    }
    if (a.rows() != b.rows() || a.cols() != b.cols()) {
        const std::string head = "matrix - matrix  error : inner dimension must agree !(" +
                                 std::to_string(a.rows()) + "," + std::to_string(a.cols()) + ") - (" +
                                 std::to_string(b.rows()) + "," + std::to_string(b.cols()) + ") num=";
        // The report ends with the right operand's first element, which an
        // empty operand lacks: the head goes out first, so that the error of
        // that read follows it in the trace.
        trace_err << head;
        // fatal_error writes only its second argument to the trace, where the head already stands;
        // an error handler still receives both joined.
        fatal_error(head, trace_number_text(b[0]) + "\n");
    }
    matrix r(a);
    for (int k = 0; k < r.size(); ++k) r[k] = r[k] - b[k];
    return r;
}

matrix operator*(const matrix& a, const matrix& b) {
    // The 1 x 1 test precedes the inner dimension test, so such an operand scales the other
    // whatever its shape.
    if (b.size() == 1) {
        matrix r(a);
        const double x = b[0];
        for (int k = 0; k < r.size(); ++k) r[k] = a[k] * x;
        return r;
    }
    if (a.size() == 1) {
        matrix r(b);
        const double x = a[0];
        for (int k = 0; k < r.size(); ++k) r[k] = b[k] * x;
        return r;
    }
    if (a.cols() != b.rows()) {
        fatal_error("matrix * matrix  error : inner dimension must agree !");
    }
    const int n = a.rows(), m = b.cols(), inner = a.cols();
    matrix r(n, m);
    if (r.size() == 0 || inner == 0) return r;
    (void)a[0];  // reports a released table
    (void)b[0];
    // The shapes are checked above, so the tables are read directly. Each sum
    // starts from 0 and accumulates in increasing inner index.
    const double* at = a.tab;
    const double* bt = b.tab;
    double* rt = r.tab;
    for (int k = 0; k < n; ++k)
        for (int l = 0; l < m; ++l) {
            double acc = 0.0;
            // The tables are row-major with strides inner and m. For 2 x 3 times 3 x 2, the
            // element k = 1, l = 0 sums at[3] * bt[0], at[4] * bt[2] and at[5] * bt[4].
            for (int i = 0; i < inner; ++i) acc = acc + at[k * inner + i] * bt[i * m + l];
            rt[k * m + l] = acc;
        }
    return r;
}

matrix operator^(const matrix& a, const matrix& b) {
    // This is the element by element product, without the 1 x 1 case that * has. In C++ ^ binds
    // weaker than + and ==, so a ^ b + c means a ^ (b + c) and callers need parentheses.
    if (a.rows() != b.rows() || a.cols() != b.cols()) {
        fatal_error("matrix ^ matrix error : inner dimensions must agree !");
    }
    matrix r(a);
    for (int k = 0; k < r.size(); ++k) r[k] = r[k] * b[k];
    return r;
}

matrix operator/(const matrix& a, const matrix& b) {
    if (b.size() == 1) {
        matrix r(a);
        const double x = b[0];
        // A 1 x 1 zero divisor is reported and the result filled with MAX_FLOAT_VALUE, 0 / 0
        // included, whereas dividing by a plain number 0 is fatal. Only the divisor may be 1 x 1:
        // a 1 x 1 matrix over a 2 x 2 one fails the shape test.
        if (x == 0.0) {
            r.fill(MAX_FLOAT_VALUE);
            trace_err << "matrix divide by 0 !";
        } else {
            for (int k = 0; k < r.size(); ++k) r[k] = a[k] / x;
        }
        return r;
    }
    if (a.rows() != b.rows() || a.cols() != b.cols()) {
        fatal_error("matrix / matrix error : inner dimensions must agree !");
    }
    matrix r(a);
    for (int k = 0; k < r.size(); ++k) {
        if (b[k] == 0.0) {
            r[k] = MAX_FLOAT_VALUE;
            trace_err << "matrix / matrix error : divide by 0 !";
        } else {
            r[k] = r[k] / b[k];
        }
    }
    return r;
}

// ---------------------------------------------------------------------------
// Matrix with number

matrix operator+(const matrix& a, double x) {
    matrix r(a);
    for (int k = 0; k < r.size(); ++k) r[k] = r[k] + x;
    return r;
}

matrix operator+(double x, const matrix& a) { return a + x; }

matrix operator-(const matrix& a, double x) {
    matrix r(a);
    for (int k = 0; k < r.size(); ++k) r[k] = r[k] - x;
    return r;
}

matrix operator-(double x, const matrix& a) {
    matrix r(a);
    for (int k = 0; k < r.size(); ++k) r[k] = x - r[k];
    return r;
}

matrix operator*(const matrix& a, double x) {
    matrix r(a);
    for (int k = 0; k < r.size(); ++k) r[k] = r[k] * x;
    return r;
}

matrix operator*(double x, const matrix& a) { return a * x; }

matrix operator/(const matrix& a, double x) {
    if (x == 0.0) {
        fatal_error("matrix / num error : divide by 0 !");
    }
    matrix r(a);
    for (int k = 0; k < r.size(); ++k) r[k] = r[k] / x;
    return r;
}

matrix operator/(double x, const matrix& a) {
    matrix r(a);
    // A zero element gives an IEEE infinity, or NaN when x is 0 too.
    for (int k = 0; k < r.size(); ++k) r[k] = x / r[k];
    return r;
}

// The compound operators change the matrix in place but return a copy of it, so a further operator
// applied to the result changes only that copy.
matrix matrix::operator+=(double x) {
    for (int k = 0; k < size(); ++k) (*this)[k] = (*this)[k] + x;
    return *this;
}

matrix matrix::operator-=(double x) {
    for (int k = 0; k < size(); ++k) (*this)[k] = (*this)[k] - x;
    return *this;
}

matrix matrix::operator*=(double x) {
    for (int k = 0; k < size(); ++k) (*this)[k] = (*this)[k] * x;
    return *this;
}

matrix matrix::operator/=(double x) {
    for (int k = 0; k < size(); ++k) (*this)[k] = (*this)[k] / x;
    return *this;
}

matrix matrix::operator+=(const matrix& b) {
    for (int k = 0; k < size(); ++k) (*this)[k] = (*this)[k] + b[k];
    return *this;
}

matrix matrix::operator/=(const matrix& b) {
    for (int k = 0; k < size(); ++k) (*this)[k] = (*this)[k] / b[k];
    return *this;
}

// ---------------------------------------------------------------------------
// Comparison

namespace {

// Equality is exact, with no tolerance, and NaN equals nothing, so a matrix holding one differs
// from itself. Shapes count even without elements: 0 x 3 differs from 3 x 0.
template <typename A, typename B>
bool same_elements(const A& a, const B& b) {
    if (a.rows() != b.rows() || a.cols() != b.cols()) return false;
    for (int i = 1; i <= a.rows(); ++i)
        for (int j = 1; j <= a.cols(); ++j)
            if (!(a(i, j) == b(i, j))) return false;
    return true;
}

}  // namespace

bool operator==(const matrix& a, const matrix& b) { return same_elements(a, b); }
bool operator==(const matrix& a, const submatrix& b) { return same_elements(a, b); }
bool operator==(const submatrix& a, const matrix& b) { return same_elements(a, b); }
bool operator==(const submatrix& a, const submatrix& b) { return same_elements(a, b); }
bool operator!=(const matrix& a, const matrix& b) { return !(a == b); }
bool operator!=(const matrix& a, const submatrix& b) { return !(a == b); }
bool operator!=(const submatrix& a, const matrix& b) { return !(a == b); }
bool operator!=(const submatrix& a, const submatrix& b) { return !(a == b); }

// ---------------------------------------------------------------------------
// Transposes and power

matrix matrix::transpose() const {
    matrix r(col, li);
    if (r.size() == 0) return r;
    (void)(*this)[0];  // reports a released table
    // r has li columns, hence its stride: in a 2 x 3 matrix the element at i = 0, j = 2 moves from
    // index 2 to 2 * 2 + 0 = 4.
    for (int i = 0; i < li; ++i)
        for (int j = 0; j < col; ++j) r.tab[j * li + i] = tab[i * col + j];
    return r;
}

void matrix::transpose_in_place() {
    if (li == col) {
        // j starts beyond the diagonal so that each pair is swapped once; a second swap would undo
        // the first.
        for (int i = 1; i <= li; ++i)
            for (int j = i + 1; j <= col; ++j) {
                double t = (*this)(i, j);
                (*this)(i, j) = (*this)(j, i);
                (*this)(j, i) = t;
            }
    } else if (li == 1 || col == 1) {
        // A single row or column keeps its element order when transposed, so exchanging the
        // dimensions is enough.
        int t = li;
        li = col;
        col = t;
        refresh_views();
    } else {
        // Writing in place would overwrite elements not yet read, so the values come from a copy.
        // li and col change before the loop because (j, i) must address the new shape; the element
        // count stays the same, so the table is kept.
        matrix copy(*this);
        li = copy.col;
        col = copy.li;
        for (int i = 1; i <= copy.li; ++i)
            for (int j = 1; j <= copy.col; ++j) (*this)(j, i) = copy(i, j);
        refresh_views();
    }
}

matrix matrix::power(double x) const {
    // Raises each element by itself; it is not a repeated matrix product. std::pow gives NaN for a
    // negative finite element with a fractional exponent, and 1 for every element when x is 0.
    matrix r(*this);
    for (int k = 0; k < r.size(); ++k) r[k] = std::pow(r[k], x);
    return r;
}
