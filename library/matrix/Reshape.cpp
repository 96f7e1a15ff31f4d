// Reshaping, extraction, column operations, statistics, extremes, searches and
// the row sort of matrix and submatrix.
#include "matrix/Calcmat.h"

#include "matrix/ResizedCopy.h"
#include "trace/TraceStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Reshaping in place

// The old table of a matrix being reshaped: a heap table is kept as it is (and
// released at the end), a table inside the matrix is copied out first, since
// the new table may take its place.
struct matrix::taken_table {
    // Null when the matrix had no table; copy_resized then keeps nothing and fills the new table
    // with zeros.
    const double* values = nullptr;
    // Set only for a heap table, so the destructor frees exactly what was taken from the heap; for
    // an inline table it stays null and delete[] does nothing.
    double* owned = nullptr;
    double scratch[inline_capacity];
    ~taken_table() { delete[] owned; }
};

// Moves the table out of the matrix and leaves li and col alone. It must run while they still hold
// the old shape, because size() tells how many elements to save. The caller's taken_table has to
// outlive the copy into the new table.
void matrix::take_table(taken_table& taken) {
    const int n = size();
    if (n > 0) (void)(*this)[0];  // reports a released table
    if (tab && heap_) {
        taken.values = taken.owned = tab;
    } else if (tab) {
        std::memcpy(taken.scratch, tab, sizeof(double) * static_cast<size_t>(n));
        taken.values = taken.scratch;
    }
    // From here a heap table belongs to taken alone. The matrix must forget it before newtab()
    // runs, or two owners would hold the same pointer.
    tab = nullptr;
    heap_ = false;
    cap_ = 0;
}

// Changes the length of a vector and keeps its direction. Growing moves the values to a new table
// with zeros behind them; shrinking keeps the table and only lowers the extent, so the first n
// values stay where they are.
void matrix::resize(int n) {
    if (n == size()) return;
    if (std::min(li, col) != 1) {
        fatal_error("matrix resize(" + std::to_string(n) + ") error : two parameters required\n");
    }
    if (n < 1) {
        fatal_error("matrix resize(" + std::to_string(n) + ") error : two parameters required\n");
    }
    // A 1 x 1 matrix is not a row vector by this test, so it grows downwards: resize(3) makes it 3
    // x 1.
    const bool row_vector = li < col;
    if (n > size()) {
        const int old_size = size();
        taken_table old;
        take_table(old);
        newtab(n);
        // Row and column vectors both lie contiguously in the table, so either can be copied as a
        // single row.
        copy_resized(old.values, 1, old_size, tab, 1, n);
    }
    if (row_vector)
        col = n;
    else
        li = n;
    // Views keep their own copies of the extents and the table pointer (see submatrix::refresh),
    // which are out of date after a reshape.
    refresh_views();
}

// Keeps each element at its (row, column) place, not at its place in the table: 1 2 3 / 4 5 6
// resized to 3 x 2 becomes 1 2 / 4 5 / 0 0. A new table is built even when the matrix shrinks,
// since another column count moves the start of each row after the first.
void matrix::resize(int r, int c) {
    if (r == li && c == col) return;
    if (std::min(r, c) < 1) {
        fatal_error("matrix resize(" + std::to_string(r) + "," + std::to_string(c) +
                    ") error : bad dimensions !\n");
    }
    // The old shape is needed to read the old table and would be lost once li and col are
    // overwritten.
    const int old_rows = li, old_cols = col;
    taken_table old;
    take_table(old);
    li = r;
    col = c;
    newtab(table_count(r, c));
    copy_resized(old.values, old_rows, old_cols, tab, r, c);
    refresh_views();
}

// Appends the rows of other below this matrix; both need the same number of columns. A 2 x 3
// matrix merged with a 1 x 3 one becomes 3 x 3, the new row being row 3.
void matrix::merge(const matrix& other) {
    matrix b(other);  // a copy, so a matrix can be merged with itself
    if (b.cols() != cols()) {
        fatal_error("matrix merge() error : size1 = " + std::to_string(cols()) + " size2 = " +
                    std::to_string(b.cols()) + " dimensions must be equal!\n");
    }
    // Read before resize() changes li; it is the offset of the first appended row.
    const int old_rows = li;
    resize(li + b.rows(), col);
    for (int i = 1; i <= b.rows(); ++i)
        for (int j = 1; j <= col; ++j) (*this)(old_rows + i, j) = b(i, j);
}

// The window is first copied into a matrix of its own, so it may be a window on this very matrix.
void matrix::merge(const submatrix& b) { merge(matrix(b)); }

// Appends the columns of other to the right; both need the same number of rows. resize() moves the
// old rows apart to the new width, which leaves a zeroed gap at the end of each row for the loop
// to fill.
void matrix::joint(const matrix& other) {
    matrix b(other);
    if (b.rows() != rows()) {
        fatal_error("matrix joint() error : size1 = " + std::to_string(rows()) + " size2 = " +
                    std::to_string(b.rows()) + " dimensions must be equal!\n");
    }
    const int old_cols = col;
    resize(li, col + b.cols());
    for (int i = 1; i <= li; ++i)
        for (int j = 1; j <= b.cols(); ++j) (*this)(i, old_cols + j) = b(i, j);
}

void matrix::joint(const submatrix& b) { joint(matrix(b)); }

// Closes up the table in place, without a new allocation. The write position never passes the read
// position, so running forwards reads each element before it is overwritten. Deleting column 2 of
// 1 2 3 / 4 5 6 leaves 1 3 4 6 at the front of the table. A c above col removes the last column. A
// matrix with one column is left unchanged, with a message.
void matrix::del_col(int c) {
    if (col <= 1) {
        trace_err << "matrix.del_col() error : inner dimension must agree !";
        return;
    }
    const int nc = col - 1;
    if (li > 0) (void)(*this)[0];  // reports a released table
    for (int i = 1; i <= li; ++i)
        for (int j = 1; j <= nc; ++j)
            tab[(i - 1) * nc + (j - 1)] = tab[(i - 1) * col + (j < c ? j - 1 : j)];
    // Only now may col change: the loop above still needs the old width to find its source
    // elements.
    col = nc;
    refresh_views();
}

// Moves everything after row l up by one row in the same table. With 3 x 2 elements and l = 1,
// elements 2 to 5 go to places 0 to 3. A single row is left in place, with a message.
void matrix::del_line(int l) {
    if (li <= 1) {
        trace_err << "matrix.del_line() error : inner dimension must agree !";
        return;
    }
    // After this clamp the last row is the one removed: l * col equals n, so nothing is moved and
    // only li drops.
    if (l > li) l = li;
    const int n = size();
    for (int k = l * col; k < n; ++k) (*this)[k - col] = (*this)[k];
    --li;
    refresh_views();
}

// ---------------------------------------------------------------------------
// Extraction

matrix matrix::vec_line(int l) const {
    if (l < 1 || l > li) {
        fatal_error("matrix.vec_line() error : inner dimension must agree !");
    }
    matrix r(1, col);
    if (col > 0) std::memcpy(r.tab, &(*this)(l, 1), sizeof(double) * static_cast<size_t>(col));
    return r;
}

// Returns a li x 1 copy. The elements of a column lie col doubles apart, so they are picked up one
// by one from the address of (1, c).
matrix matrix::vec_col(int c) const {
    if (c < 1 || c > col) {
        fatal_error("matrix.vec_col() error : inner dimension must agree !");
    }
    matrix r(li, 1);
    if (li > 0) {
        const double* source = &(*this)(1, c);
        for (int i = 0; i < li; ++i) r.tab[i] = source[static_cast<long>(i) * col];
    }
    return r;
}

namespace {

std::string submat_error_text(int lmin, int lmax, int cmin, int cmax) {
    return "matrix.submat(" + std::to_string(lmin) + "," + std::to_string(lmax) + "," + std::to_string(cmin) +
           "," + std::to_string(cmax) + ") error : inner dimension must agree !";
}

}  // namespace

// Copies the block with both bounds included: submat(2, 3, 1, 2) gives a 2 x 2 matrix whose (1, 1)
// is element (2, 1) here. An upper bound just one below the lower one gives an empty block, so
// submat(1, 0, 1, 3) is 0 x 3.
matrix matrix::submat(int lmin, int lmax, int cmin, int cmax) const {
    if (lmax > li || cmax > col) {
        fatal_error(submat_error_text(lmin, lmax, cmin, cmax));
    }
    if (lmax < lmin - 1 || cmax < cmin - 1) {
        // A negative extent: reported like a block outside the matrix.
        fatal_error(submat_error_text(lmin, lmax, cmin, cmax));
    }
    matrix r(lmax - lmin + 1, cmax - cmin + 1);
    // Lower bounds matter only when there is something to read; an empty block passes with a start
    // below 1. The index reported is the flat position: lmin = 0 and cmin = 1 with 3 columns give
    // -3.
    if (r.size() > 0 && (lmin < 1 || cmin < 1)) {
        // The first element lies before the table.
        fatal_error("Error : matrix[" + std::to_string((lmin - 1) * col + (cmin - 1)) +
                    "]: index out of range! Exit...\n");
    }
    for (int i = lmin; i <= lmax; ++i)
        for (int j = cmin; j <= cmax; ++j) r(i - lmin + 1, j - cmin + 1) = (*this)(i, j);
    return r;
}

// ---------------------------------------------------------------------------
// Column and diagonal operations

void matrix::copy_col(int a, int b) {
    if (a < 1 || a > col || b < 1 || b > col) {
        // The copy is still attempted; element access then ends the process.
        trace_err << "matrix::copy_col() error : col exceed matrix dimension";
        for (int i = 1; i <= li; ++i) (*this)(i, b) = (*this)(i, a);
        return;
    }
    if (li > 0) (void)(*this)[0];  // reports a released table
    for (int i = 0; i < li; ++i) tab[i * col + (b - 1)] = tab[i * col + (a - 1)];
}

// Exchanges the columns element by element with checked access; a equal to b changes nothing. A
// bad column ends the process before any element has moved.
void matrix::swap_col(int a, int b) {
    if (a < 1 || a > col || b < 1 || b > col) {
        fatal_error("matrix.swap_col() error : inner dimension must agree !");
    }
    for (int i = 1; i <= li; ++i) std::swap((*this)(i, a), (*this)(i, b));
}

void matrix::fill_col(int c, double x) {
    if (c < 1 || c > col) {
        fatal_error("matrix.swap_col() error : inner dimension must agree !");
    }
    for (int i = 1; i <= li; ++i) (*this)(i, c) = x;
}

void matrix::fill_line(int l, double x) {
    if (l < 1 || l > li) {
        fatal_error("matrix.swap_col() error : inner dimension must agree !");
    }
    for (int j = 1; j <= col; ++j) (*this)(l, j) = x;
}

// Sets the diagonal only and keeps the other elements, so an identity matrix needs a table that is
// zero beforehand.
void matrix::fill_diag(double x) {
    if (li != col) {
        fatal_error("matrix.fill_diag() error : inner dimension must agree !");
    }
    for (int i = 1; i <= li; ++i) (*this)(i, i) = x;
}

// ---------------------------------------------------------------------------
// Statistics, extremes and searches, shared by matrix and submatrix through
// their (i, j) access. c = 0 selects every column.

namespace {

// Direct (i, j) reads of a table whose extent has been checked: rows x cols
// elements, `stride` doubles from one row to the next.
struct strided {
    const double* base;
    int li, col, stride;
    int rows() const { return li; }
    int cols() const { return col; }
    // The step between rows is stride, not col, because a window is narrower than the table it
    // lies in.
    double operator()(int i, int j) const { return base[(i - 1) * stride + (j - 1)]; }
};

// Runs f on direct access when every element of m can be read, else on m's
// own checked access (which then reports the first bad element).
template <typename F>
auto with_access(const matrix& m, F f) {
    // f is compiled for both kinds of access and has to return the same type from each, as the
    // return type is deduced.
    if (m.tab || m.size() == 0) return f(strided{m.tab, m.rows(), m.cols(), m.cols()});
    return f(m);
}

template <typename F>
auto with_access(const submatrix& v, F f) {
    if (v.size() == 0) return f(strided{nullptr, 0, 0, 0});
    // The window must lie wholly inside the table as last refreshed. If its matrix has shrunk
    // below the window, this fails and the checked access is used.
    if (v.ptab && v.lmin >= 1 && v.cmin >= 1 && v.lmax <= v.pli && v.cmax <= v.pcol)
        return f(strided{v.ptab + static_cast<long>(v.lmin - 1) * v.pcol + (v.cmin - 1), v.rows(), v.cols(), v.pcol});
    return f(v);
}

// Adds the values that are not missing. The count n tells a true sum of 0 from a table with
// nothing to add, which gives MISSING_VALUE.
template <typename M>
double sum_of(const M& m) {
    double s = 0.0;
    int n = 0;
    for (int i = 1; i <= m.rows(); ++i)
        for (int j = 1; j <= m.cols(); ++j) {
            double v = m(i, j);
            if (v != MISSING_VALUE) {
                s += v;
                ++n;
            }
        }
    return n ? s : MISSING_VALUE;
}

// Averages over the values present, so 1, missing, 3 gives 4 / 2 = 2. With none present the result
// is MISSING_VALUE and the division by zero is avoided.
template <typename M>
double mean_of(const M& m, int c) {
    double s = 0.0;
    int n = 0;
    const int j0 = c == 0 ? 1 : c, j1 = c == 0 ? m.cols() : c;
    for (int i = 1; i <= m.rows(); ++i)
        for (int j = j0; j <= j1; ++j) {
            double v = m(i, j);
            if (v != MISSING_VALUE) {
                s += v;
                ++n;
            }
        }
    return n ? s / n : MISSING_VALUE;
}

// Sample variance in two passes: the mean first, then the squared deviations from it over the same
// elements. The divisor is n - 1, so 1 and 3 give (1 + 1) / 1 = 2, and a single value gives
// MISSING_VALUE.
template <typename M>
double var_of(const M& m, int c) {
    const double mean = mean_of(m, c);
    if (mean == MISSING_VALUE) return MISSING_VALUE;
    double s = 0.0;
    int n = 0;
    const int j0 = c == 0 ? 1 : c, j1 = c == 0 ? m.cols() : c;
    for (int i = 1; i <= m.rows(); ++i)
        for (int j = j0; j <= j1; ++j) {
            double v = m(i, j);
            if (v != MISSING_VALUE) {
                s += (v - mean) * (v - mean);
                ++n;
            }
        }
    return n < 2 ? MISSING_VALUE : s / (n - 1);
}

// Finds the minimum or the maximum, chosen at compile time by Min. When there is no value to
// compare, the start value comes back: MAX_FLOAT_VALUE for a minimum, its negative for a maximum.
// This differs from the mean and the sum, which return MISSING_VALUE.
template <bool Min, typename M>
double extreme_of(const M& m, int c) {
    if (c < 0 || c > m.cols()) {
        trace_err << "Matrix::mini() error : indice col out of range\n";
        return 0.0;
    }
    double best = Min ? MAX_FLOAT_VALUE : -MAX_FLOAT_VALUE;
    const int j0 = c == 0 ? 1 : c, j1 = c == 0 ? m.cols() : c;
    for (int i = 1; i <= m.rows(); ++i)
        for (int j = j0; j <= j1; ++j) {
            double v = m(i, j);
            // The missing marker is an ordinary number, so it has to be skipped before it can
            // compete as an extreme.
            if (v == MISSING_VALUE) continue;
            if (Min ? v <= best : v >= best) best = v;
        }
    return best;
}

// Returns the first row at or after start whose element is exactly equal to x. Rows count from 1,
// which leaves 0 free to mean not found.
template <typename M>
int find_in_column(const M& m, double x, int c, int start) {
    for (int i = start; i <= m.rows(); ++i)
        if (m(i, c) == x) return i;
    return 0;
}

// Returns the row with the smallest distance to x. The strict comparison keeps the earliest row on
// a tie: in a column 1, 3, the value 2 gives row 1. The result is 0 if the column is empty.
template <typename M>
int nearest_in_column(const M& m, double x, int c) {
    double best = MAX_FLOAT_VALUE;
    int result = 0;
    for (int i = 1; i <= m.rows(); ++i) {
        double d = std::fabs(x - m(i, c));
        if (d < best) {
            best = d;
            result = i;
        }
    }
    return result;
}

}  // namespace

// The lambda takes its argument as auto because with_access passes either a strided or the matrix
// itself.
double matrix::sum() const {
    return with_access(*this, [](const auto& m) { return sum_of(m); });
}
double matrix::mean(int c) const {
    return with_access(*this, [c](const auto& m) { return mean_of(m, c); });
}
double matrix::var(int c) const {
    return with_access(*this, [c](const auto& m) { return var_of(m, c); });
}
double matrix::mini(int c) const {
    return with_access(*this, [c](const auto& m) { return extreme_of<true>(m, c); });
}
double matrix::maxi(int c) const {
    return with_access(*this, [c](const auto& m) { return extreme_of<false>(m, c); });
}

// Adds the diagonal as it is, without skipping missing values, and gives 0 for an empty matrix
// where sum() gives MISSING_VALUE.
double matrix::trace() const {
    double s = 0.0;
    for (int i = 1; i <= li; ++i) s += (*this)(i, i);
    return s;
}

double submatrix::sum() const {
    return with_access(*this, [](const auto& m) { return sum_of(m); });
}
double submatrix::mean(int c) const {
    return with_access(*this, [c](const auto& m) { return mean_of(m, c); });
}
double submatrix::var(int c) const {
    return with_access(*this, [c](const auto& m) { return var_of(m, c); });
}
double submatrix::mini(int c) const {
    return with_access(*this, [c](const auto& m) { return extreme_of<true>(m, c); });
}
double submatrix::maxi(int c) const {
    return with_access(*this, [c](const auto& m) { return extreme_of<false>(m, c); });
}

int matrix::nb_find(double x) const {
    int n = 0;
    for (int k = 0; k < size(); ++k)
        if ((*this)[k] == x) ++n;
    return n;
}

int matrix::nb_find(double x, int c) const {
    if (c > col) {
        trace_err << "matrix::find() error : col exceed matrix dimension";
        return 0;
    }
    int n = 0;
    for (int i = 1; i <= li; ++i)
        if ((*this)(i, c) == x) ++n;
    return n;
}

// Returns a position counted from 1 through the rows in turn, not a row number: in a 2 x 3 matrix,
// 5 means element (2, 2).
int matrix::find(double x) const {
    for (int k = 0; k < size(); ++k)
        if ((*this)[k] == x) return k + 1;
    return 0;
}

// The column searches of matrix and submatrix: one algorithm; the messages
// name the kind of table searched.
namespace {

// Without from_start the search begins at row 1 and start is not checked.
template <typename M>
int column_find(const M& m, const char* kind, double x, int c, bool from_start, int start) {
    if (from_start && (c <= 0 || start <= 0)) {
        const std::string text = std::string(kind) + "::find() error : indice <=0";
        trace_err << text;
        trace_out << text;
        return 0;
    }
    if (c > m.cols()) {
        trace_err << std::string(kind) + "::find() error : col exceed " + kind + " dimension";
        return 0;
    }
    if (from_start && start > m.rows()) {
        trace_err << std::string(kind) + "::find() error : start exceed " + kind + " dimension";
        return 0;
    }
    return find_in_column(m, x, c, start);
}

template <typename M>
int vector_nearest(const M& m, const char* kind, double x) {
    // Either direction of vector passes. So does an empty table, for which the loop does not run
    // and the result is 0.
    if (std::min(m.rows(), m.cols()) > 1) {
        trace_err << std::string(kind) + "::find_nearest() error : don't work with matrix, but vector";
        return 0;
    }
    double best = MAX_FLOAT_VALUE;
    int result = 0;
    for (int k = 1; k <= m.size(); ++k) {
        double d = std::fabs(x - m(k));
        if (d < best) {
            best = d;
            result = k;
        }
    }
    return result;
}

template <typename M>
int column_nearest(const M& m, const char* kind, double x, int c) {
    if (c > m.cols()) {
        trace_err << std::string(kind) + "::find_nearest() error : col exceed " + kind + " dimension";
        return 0;
    }
    return nearest_in_column(m, x, c);
}

}  // namespace

int matrix::find(double x, int c) const { return column_find(*this, "matrix", x, c, false, 1); }
int matrix::find(double x, int c, int start) const {
    return column_find(*this, "matrix", x, c, true, start);
}
int matrix::find_nearest(double x) const { return vector_nearest(*this, "matrix", x); }
int matrix::find_nearest(double x, int c) const { return column_nearest(*this, "matrix", x, c); }

// Unlike matrix::find(x), this accepts only a window one row or one column wide, so the result is
// the position along that vector.
int submatrix::find(double x) const {
    if (std::min(li, col) > 1) {
        trace_err << "submatrix::find() error : don't work with submatrix, but subvector";
        return 0;
    }
    for (int k = 1; k <= size(); ++k)
        if ((*this)(k) == x) return k;
    return 0;
}

int submatrix::find(double x, int c) const { return column_find(*this, "submatrix", x, c, false, 1); }
int submatrix::find(double x, int c, int start) const {
    return column_find(*this, "submatrix", x, c, true, start);
}
int submatrix::find_nearest(double x) const { return vector_nearest(*this, "submatrix", x); }
int submatrix::find_nearest(double x, int c) const {
    return column_nearest(*this, "submatrix", x, c);
}

// ---------------------------------------------------------------------------
// Row sort. The comparison carries the row length, so sorts on different
// threads do not share anything.

namespace {

struct row_order {
    int length;
    // Lexicographic: the first element where one row is smaller decides.
    bool operator()(const double* a, const double* b) const {
        for (int j = 0; j < length; ++j) {
            if (a[j] < b[j]) return true;
            if (a[j] > b[j]) return false;
        }
        // Equal rows are not less than each other, which std::stable_sort requires of its
        // comparison.
        return false;
    }
};

}  // namespace

// Sorts the rows in ascending order, with the first column deciding and later ones breaking ties:
// (1, 3), (1, 5), (2, 0). The table keeps its address and shape, so attached views stay valid
// without a refresh and see the new order.
void matrix::sort() {
    const int n = li, w = col;
    if (n < 2 || w < 1) return;
    (void)(*this)[0];  // reports a released table
    const row_order less{w};
    if (w == 1) {
        // Insertion sort of single values; small windows (running medians) dominate.
        if (n <= 32) {
            // Everything before i is already sorted; larger values shift right until v fits. 3 1 2
            // becomes 1 3 2, then 1 2 3.
            for (int i = 1; i < n; ++i) {
                double v = tab[i];
                int j = i;
                while (j > 0 && v < tab[j - 1]) {
                    tab[j] = tab[j - 1];
                    --j;
                }
                tab[j] = v;
            }
            return;
        }
    }
    // Sort row positions, then lay the rows out in their new order.
    std::vector<const double*> order(static_cast<size_t>(n));
    // These pointers lead into tab itself, so the table must stay untouched until each row has
    // been copied to the second buffer.
    for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = tab + static_cast<size_t>(i) * w;
    std::stable_sort(order.begin(), order.end(), less);
    std::vector<double> sorted(static_cast<size_t>(n) * w);
    for (int i = 0; i < n; ++i)
        std::memcpy(sorted.data() + static_cast<size_t>(i) * w, order[static_cast<size_t>(i)],
                    sizeof(double) * static_cast<size_t>(w));
    std::memcpy(tab, sorted.data(), sizeof(double) * sorted.size());
}
