// submatrix: windows into a matrix's table, sharing its reference count.
#include "matrix/Calcmat.h"

#include "trace/TraceStream.h"

namespace {

[[noreturn]] void window_error() {
    fatal_error("submatrix(matrix,lmin,lmax,cmin,cmax) error : inner dimension must agree !\n");
}

}  // namespace

// ---------------------------------------------------------------------------
// Attaching and detaching

void submatrix::refresh() {
    // Reads the extents and the table pointer again from the matrix. The window's own bounds are
    // not adjusted. A view without a parent keeps the values it had.
    if (!parent) return;
    pcol = parent->col;
    pli = parent->li;
    ptab = parent->tab;
}

// Makes this view a holder of the table: it goes to the front of the list of views and raises the
// count shared with the matrix.
void submatrix::attach(const matrix& m) {
    parent = &m;
    refresh();
    sublist = m.sublist;
    subcpt = m.cpt;
    vprev = nullptr;
    vnext = *sublist;
    // The former head must point back to this view, or it could not be unlinked correctly later.
    if (vnext) vnext->vprev = this;
    *sublist = this;
    ++*subcpt;
}

// Joins the table another view is attached to (which may have lost its matrix).
void submatrix::attach_like(const submatrix& v) {
    // The extents and the table are taken from v, not read through the parent, which may be null
    // here while the table is still alive.
    parent = v.parent;
    pcol = v.pcol;
    pli = v.pli;
    ptab = v.ptab;
    sublist = v.sublist;
    subcpt = v.subcpt;
    vprev = nullptr;
    vnext = *sublist;
    if (vnext) vnext->vprev = this;
    *sublist = this;
    ++*subcpt;
}

// Leaves the table's list; the last holder of the table releases it.
void submatrix::detach() {
    // The caller must have checked that subcpt is not null. The window's bounds are left alone, as
    // assignment sets them before it detaches.
    --*subcpt;
    if (*subcpt > 0) {
        if (vnext) vnext->vprev = vprev;
        if (vprev)
            vprev->vnext = vnext;
        else
            *sublist = vnext;
    } else {
        // No unlinking is needed here: the count has reached zero and the list head itself is
        // about to be deleted.
        delete[] ptab;
        // The count and the list head share one cell.
        delete reinterpret_cast<matrix_share*>(subcpt);
        trace_out << "tableau detruit, plus de reference\n ";
    }
    // A null subcpt marks the view as unattached, which the destructor and the assignments test.
    parent = nullptr;
    ptab = nullptr;
    sublist = nullptr;
    subcpt = nullptr;
    vnext = vprev = nullptr;
}

// ---------------------------------------------------------------------------
// Construction

submatrix::submatrix() = default;

// The bounds are 1-based and inclusive, and an empty window is refused: rows 2 to 3 give li = 2.
submatrix::submatrix(const matrix& m, int l0, int l1, int c0, int c1) {
    if (l0 < 1 || l0 > l1 || l1 > m.rows() || c0 < 1 || c0 > c1 || c1 > m.cols()) window_error();
    lmin = l0;
    lmax = l1;
    cmin = c0;
    cmax = c1;
    li = lmax - lmin + 1;
    col = cmax - cmin + 1;
    attach(m);
}

submatrix::submatrix(const submatrix& v, int l0, int l1, int c0, int c1) {
    // The bounds count from v's first element and are turned into table coordinates: row 2 of a
    // view that starts at row 3 is table row 2 + 3 - 1 = 4. The limits tested are those of the
    // table.
    int nl0 = l0 + v.lmin - 1, nl1 = l1 + v.lmin - 1;
    int nc0 = c0 + v.cmin - 1, nc1 = c1 + v.cmin - 1;
    if (!v.subcpt || l0 > l1 || c0 > c1 || nl0 < 1 || nl1 > v.pli || nc0 < 1 || nc1 > v.pcol)
        window_error();
    lmin = nl0;
    lmax = nl1;
    cmin = nc0;
    cmax = nc1;
    li = lmax - lmin + 1;
    col = cmax - cmin + 1;
    attach_like(v);
}

// Covers the whole matrix. There is no bounds check, so an empty matrix gives an empty view.
submatrix::submatrix(const matrix& m) {
    lmin = 1;
    lmax = m.rows();
    cmin = 1;
    cmax = m.cols();
    li = lmax;
    col = cmax;
    attach(m);
}

// Copies the window, not the elements: both views then read and write the same table. The list
// links belong to each view and are set by attach_like.
submatrix::submatrix(const submatrix& other) : matrix_base() {
    lmin = other.lmin;
    lmax = other.lmax;
    cmin = other.cmin;
    cmax = other.cmax;
    li = other.li;
    col = other.col;
    if (other.subcpt) attach_like(other);
}

submatrix::~submatrix() {
    if (subcpt == nullptr) {
        trace_err << "~submatrix() error : subcpt is allready 0\n";
        return;
    }
    detach();
}

// ---------------------------------------------------------------------------
// Assignment

submatrix& submatrix::operator=(const submatrix& other) {
    if (this == &other) return *this;
    lmin = other.lmin;
    lmax = other.lmax;
    cmin = other.cmin;
    cmax = other.cmax;
    li = other.li;
    col = other.col;
    // The same count means the same table, so the view keeps its place in the list and the count
    // stays right.
    if (other.subcpt != subcpt) {
        if (subcpt) detach();
        if (other.subcpt) attach_like(other);
    }
    return *this;
}

submatrix& submatrix::operator=(const matrix& m) {
    lmin = 1;
    lmax = m.rows();
    cmin = 1;
    cmax = m.cols();
    li = lmax;
    col = cmax;
    if (subcpt != m.cpt) {
        if (subcpt) detach();
        attach(m);
    } else {
        // Already attached to this table, but the extents may have changed since.
        refresh();
    }
    return *this;
}

// ---------------------------------------------------------------------------
// Element access errors, column and row views, filling

void submatrix::index_error() {
    fatal_error("SubMatrix operator () error : index exceed matrix dimension.\n");
}

void submatrix::vector_error() {
    fatal_error("SubMatrix operator () error : 2 index required.\n");
}

// The result is a window on the same table, so writing to it changes the matrix. The column counts
// from the window's first one.
submatrix submatrix::vec_col(int c) const {
    if (c < 1 || c > col) {
        fatal_error("submatrix.vec_col(ind col) error : indice exceed submatrix dimension !\n");
    }
    return submatrix(*this, 1, li, c, c);
}

submatrix submatrix::vec_line(int l) const {
    if (l < 1 || l > li) {
        fatal_error("submatrix.vec_line(ind line) error : indice exceed submatrix dimension !\n");
    }
    return submatrix(*this, l, l, 1, col);
}

void submatrix::fill(double x) {
    for (int i = 1; i <= li; ++i)
        for (int j = 1; j <= col; ++j) (*this)(i, j) = x;
}

// ---------------------------------------------------------------------------
// Arithmetic in place on the window

submatrix submatrix::operator-(double x) {
    for (int i = 1; i <= li; ++i)
        for (int j = 1; j <= col; ++j) (*this)(i, j) -= x;
    return *this;
}

submatrix submatrix::operator-=(double x) { return *this - x; }

submatrix submatrix::operator/=(double x) {
    for (int i = 1; i <= li; ++i)
        for (int j = 1; j <= col; ++j) (*this)(i, j) /= x;
    return *this;
}
