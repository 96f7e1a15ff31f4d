// matrix: storage, construction, copying, element access errors, table
// management and the reference diagnostics.
#include "matrix/Calcmat.h"

#include "trace/TraceStream.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

// ---------------------------------------------------------------------------
// Construction and destruction

// Every constructor starts from this one, so the object is fully constructed
// (in the registry, with an empty table) before anything can fail: when a
// fatal-error handler throws from the rest of a constructor, the destructor
// runs and the object leaves the registry.
matrix::matrix(registered_tag) {
    enter_registry();
    attach_cells();
}

matrix::matrix() : matrix(registered_tag{}) {
    li = col = 1;
    newtab(1);
    tab[0] = 0.0;
}

matrix::matrix(int rows, int cols) : matrix(registered_tag{}) {
    li = rows;
    col = cols;
    const int n = table_count(rows, cols);
    if (n != 0) {
        newtab(n);
        std::memset(tab, 0, sizeof(double) * static_cast<size_t>(n));
    }
}

matrix::matrix(double x) : matrix(registered_tag{}) {
    li = col = 1;
    newtab(1);
    tab[0] = x;
}

matrix::matrix(const matrix& other) : matrix(registered_tag{}) {
    li = other.li;
    col = other.col;
    int n = li * col;
    if (n != 0) {
        newtab(n);
        std::memcpy(tab, other.tab, sizeof(double) * static_cast<size_t>(n));
    }
}

// A heap table without views changes hands; anything else is copied, so the
// views of the source stay with the source.
matrix::matrix(matrix&& other) noexcept : matrix(registered_tag{}) {
    li = other.li;
    col = other.col;
    if (other.heap_ && other.share_.views == nullptr) {
        tab = other.tab;
        cap_ = other.cap_;
        heap_ = true;
        other.tab = nullptr;
        other.cap_ = 0;
        other.heap_ = false;
        other.li = other.col = 0;
        return;
    }
    int n = li * col;
    if (n != 0) {
        newtab(n);
        std::memcpy(tab, other.tab, sizeof(double) * static_cast<size_t>(n));
    }
}

matrix::matrix(const submatrix& view) : matrix(registered_tag{}) {
    li = view.rows();
    col = view.cols();
    if (li * col != 0) newtab(li * col);
    for (int i = 1; i <= li; ++i)
        for (int j = 1; j <= col; ++j) (*this)(i, j) = view(i, j);
}

matrix::~matrix() {
    if (share_.views)
        hand_over_to_views();
    else
        release_table();
    leave_registry();
}

// The matrix goes while views of its table remain: the table (moved to the
// heap if it lived inside the matrix) and the shared cells now belong to the
// views; the last of them releases them.
void matrix::hand_over_to_views() {
    double* table = tab;
    if (tab && !heap_) {
        table = new double[static_cast<size_t>(cap_)];
        std::memcpy(table, tab, sizeof(double) * static_cast<size_t>(li * col));
    }
    matrix_share* cell = new matrix_share{share_.count - 1, share_.views};
    for (submatrix* v = cell->views; v; v = v->vnext) {
        v->ptab = table;
        v->subcpt = &cell->count;
        v->sublist = &cell->views;
        v->parent = nullptr;
    }
    tab = nullptr;
    heap_ = false;
    cap_ = 0;
}

// ---------------------------------------------------------------------------
// Table management

void matrix::newtab(int n) {
    if (tab != nullptr) {
        fatal_error("Double allocation dans newtab ! Program exit ... \n");
    }
    if (n <= 0) {
        if (n < 0) {
            fatal_error("Memory full or heap corrupted ! Program exit ... \n"
                        "test ... \n");
        }
        return;
    }
    if (n <= inline_capacity) {
        tab = local_;
        cap_ = inline_capacity;
        heap_ = false;
        return;
    }
    tab = new (std::nothrow) double[static_cast<size_t>(n)];
    if (tab == nullptr) {
        fatal_error("Memory full or heap corrupted ! Program exit ... \n"
                    "test ... \n");
    }
    cap_ = n;
    heap_ = true;
}

void matrix::free_tab() { release_table(); }

void matrix::refresh_views() {
    for (submatrix* v = share_.views; v; v = v->vnext) v->refresh();
}

void matrix::fill(double x) {
    const int n = li * col;
    if (n > 0) (void)(*this)[0];  // reports a released table
    for (int k = 0; k < n; ++k) tab[k] = x;
}

// ---------------------------------------------------------------------------
// Assignment

void matrix::copy_from(const matrix& other) {
    if (size() == other.size()) {
        li = other.li;
        col = other.col;
    } else {
        free_tab();
        li = other.li;
        col = other.col;
        newtab(li * col);
        refresh_views();
    }
    int n = li * col;
    if (n != 0) std::memmove(tab, other.tab, sizeof(double) * static_cast<size_t>(n));
}

matrix& matrix::operator=(const matrix& other) {
    if (this == &other) return *this;
    copy_from(other);
    return *this;
}

// Without views on either side a heap source table changes hands; otherwise
// this is the copy assignment (views stay attached and see the new values).
matrix& matrix::operator=(matrix&& other) noexcept {
    if (this == &other) return *this;
    if (share_.views == nullptr && other.share_.views == nullptr && other.heap_) {
        release_table();
        li = other.li;
        col = other.col;
        tab = other.tab;
        cap_ = other.cap_;
        heap_ = true;
        other.tab = nullptr;
        other.cap_ = 0;
        other.heap_ = false;
        other.li = other.col = 0;
        return *this;
    }
    copy_from(other);
    return *this;
}

void matrix::copy_window(const submatrix& view) {
    // The view may look into this very table: read the window out first.
    matrix source(view);
    copy_from(source);
    refresh_views();
}

matrix& matrix::operator=(const submatrix& view) {
    copy_window(view);
    return *this;
}

matrix& matrix::operator=(double x) {
    if (tab == nullptr) newtab(1);
    li = col = 1;
    tab[0] = x;
    refresh_views();
    return *this;
}

// ---------------------------------------------------------------------------
// Element access errors

void matrix::index_error(int i, int j) const {
    if (i < 1 || i > li || j < 1 || j > col) {
        fatal_error("Matrix operator () : Index exceed matrix dimensions.\n");
    }
    linear_error((i - 1) * col + (j - 1));
}

void matrix::vector_error(int k) const {
    if (li > 1 && col > 1) {
        fatal_error("Matrix operator () error : 2 index required.\n");
    }
    if (k < 1 || k > li * col) {
        fatal_error("Vector(" + std::to_string(k) + ") error : Index exceed vector dimensions.\n");
    }
    linear_error(k - 1);
}

void matrix::linear_error(int k) const {
    if (k < 0 || k >= li * col) {
        fatal_error("Error : matrix[" + std::to_string(k) + "]: index out of range! Exit...\n");
    }
    fatal_error("tab not alloc... ");
}

// ---------------------------------------------------------------------------
// Reference diagnostics

void matrix::info(const char* title) const {
    if (title)
        trace_out << "//////// Begin " << title << " Info nbre de ref : " << *cpt << "\n";
    else
        trace_out << "//////// Begin Info nbre de ref : " << *cpt << "\n";
    int k = 0;
    for (const submatrix* v = share_.views; v; v = v->vnext) {
        trace_out << v->rows() << "\n";
        ++k;
        if (k + 1 > *cpt) {
            trace_out << "\\\\\\\\\\\\\\\\\\\\ !!! Error references !!!!!\n";
            return;
        }
    }
    trace_out << "\\\\\\\\\\\\\\\\\\\\ End Info\n";
}

void list_info() {
    trace_out << "nbo : " << nbo << "\n";
    trace_out << "     li      col        tab \n";
    int k = 0;
    for (matrix_base* o = matrix_list; o && k < nbo; o = o->next, ++k) {
        char line[96];
        std::snprintf(line, sizeof line, "* %8ld %8ld %10ld\n", static_cast<long>(o->li),
                      static_cast<long>(o->col), static_cast<long>(o->li) * o->col * 8L);
        trace_out << line;
        trace_out << (o->next ? "next non NULL\n" : "next == NULL\n");
    }
    trace_out << "-----------------------------------------------fin liste\n";
    k = 0;
    for (matrix_base* o = matrix_list; o; o = o->next, ++k) {
        if (k >= nbo) {
            trace_out << "!!!!!!!! Error references !!!!!\n";
            break;
        }
        char title[2] = {static_cast<char>('A' + k % 26), '\0'};
        o->info(title);
    }
    trace_out << "-----------------------------------------------fin check\n";
}
