// Matrix library: tables of doubles with 1-based (row, column) access, views
// into them, arithmetic, search and reshaping, text and binary files, and the
// byte table that holds image pixels. Every fatal error goes through
// fatal_error: its message is written to trace_err, and the process ends with
// status 1 unless a fatal-error handler turns it into an exception.
#pragma once

#include <cstdio>
#include <iosfwd>
#include <fstream>
#include <string>

class matrix_base;
class matrix;
class submatrix;
class byte_matrix;
class table_reader;

// The marker of a missing value; statistics and extremes skip it.
constexpr double MISSING_VALUE = -9999.0;
// The largest single-precision value, stored as a double: the library's
// "undefined or too large" value (start of the minimum searches, quotient of a
// division by zero).
constexpr double MAX_FLOAT_VALUE = 3.4028234663852886e38;

// Registry of the live matrix and byte_matrix objects: matrix_list is the most
// recently constructed one, nbo their number. Worker threads process image lines
// in parallel, so the registry is per thread: an object is entered in the
// registry of the thread that constructs it and must be destroyed on that thread;
// program_exit walks the registry of the thread that calls it.
extern thread_local constinit matrix_base* matrix_list;
extern thread_local constinit int nbo;

// Fatal exit of the library: waits for a key when standard input is a terminal
// (and waiting is enabled), releases the tables of the calling thread's live
// objects and ends the process with std::exit(code), so the trace streams are
// flushed by the normal end-of-process clean-up.
[[noreturn]] void program_exit(int code);
// Enables or disables the key wait of program_exit (on by default; tests turn
// it off so that a run from a terminal does not stop on a fatal path).
void set_program_exit_key_wait(bool wait);

// A fatal error of the library: writes message to trace_err, then calls the
// installed fatal-error handler, if any, on the calling thread; when there is
// none (or it returns) the process ends through program_exit(1), so a script
// sees a failure.
[[noreturn]] void fatal_error(const std::string& message);
// The same for a message whose head the caller has already written to
// trace_err: writes rest; the handler receives head + rest.
[[noreturn]] void fatal_error(const std::string& head, const std::string& rest);
// A handler receives the message of a fatal error and throws to abandon the
// failing operation instead of ending the process (the Python module turns
// the error into a Python exception this way). It is process-wide because the
// error may come from any worker thread. The matrices being built or used
// when it throws are destroyed by the unwinding and leave the registry, so
// the library stays usable. A fatal error inside a noexcept function (a move
// that has to copy and runs out of memory) cannot be thrown through it: the
// process then ends through std::terminate.
using fatal_error_handler = void (*)(const std::string& message);
// Installs handler (null: none) and returns the previous one.
fatal_error_handler set_fatal_error_handler(fatal_error_handler handler);

// Writes the registry and the reference counts of every live object to trace_out.
void list_info();

// Element count of a rows x cols table, or -1 when a dimension is negative or
// the count does not fit 32 bits (newtab then reports the allocation failure).
inline int table_count(long rows, long cols) {
    if (rows < 0 || cols < 0) return -1;
    long n = rows * cols;
    return n > 0x7fffffff ? -1 : static_cast<int>(n);
}

// "%14.6E " text of a number (three-digit exponent), as the scientific tables hold it.
std::string elem_text(double x);
// Text of x in the element format "%<width>.<precision>E " with a three-digit
// exponent; when separator is not '.', the '.' among the first `width`
// characters becomes separator.
std::string scientific_text(double x, int width, int precision, char separator = '.');

// ---------------------------------------------------------------------------
// Common base of matrix, submatrix and byte_matrix.
class matrix_base {
public:
    int col = 0;                    // columns (of a view: of its window)
    int li = 0;                     // rows (of a view: of its window)
    matrix_base* prev = nullptr;    // newer neighbour in the registry
    matrix_base* next = nullptr;    // older neighbour in the registry

    virtual void free_tab() {}
    virtual void fill(double) {}
    virtual void zeros() {}
    virtual void ones() {}
    virtual int size() const { return 0; }
    virtual int cols() const { return 0; }
    virtual int rows() const { return 0; }
    virtual void print(const char* /*title*/) const {}
    virtual void print(std::ostream& /*stream*/) const {}
    virtual void print(int /*width*/, int /*precision*/, const char* /*title*/) const {}
    virtual void print(int /*width*/, int /*precision*/, std::ostream& /*stream*/) const {}
    virtual void save(int /*width*/, int /*precision*/, const char* /*filename*/) const {}
    virtual void save(const char* /*filename*/) const {}
    virtual void print_bytes(std::ostream& /*stream*/) const {}
    virtual void info(const char* /*title*/) const {}
    virtual double sum() const { return 0; }

    // Virtual so that owning pointers of any of the three kinds delete safely.
    virtual ~matrix_base() = default;

protected:
    matrix_base() = default;
    matrix_base(const matrix_base&) = default;
    matrix_base& operator=(const matrix_base&) = default;

    void enter_registry();
    void leave_registry();
};

inline void matrix_base::enter_registry() {
    prev = nullptr;
    next = matrix_list;
    if (next) next->prev = this;
    matrix_list = this;
    ++nbo;
}

inline void matrix_base::leave_registry() {
    if (nbo-- == 1) {
        matrix_list = nullptr;
    } else {
        if (next) next->prev = prev;
        if (prev)
            prev->next = next;
        else
            matrix_list = next;
    }
    prev = next = nullptr;
}

// The reference count of a table and the head of its list of views. It lives
// inside the matrix while the matrix lives, and moves to the heap together with
// the table when the matrix goes while views of it remain.
struct matrix_share {
    int count = 1;
    submatrix* views = nullptr;
};

// ---------------------------------------------------------------------------
class matrix : public matrix_base {
public:
    // Small tables live inside the object; larger ones on the heap.
    static constexpr int inline_capacity = 48;

    double* tab = nullptr;          // li x col values, row-major; null when empty
    int* cpt = nullptr;             // shared reference count: 1 + attached views
    submatrix** sublist = nullptr;  // head of the list of attached views

    matrix();
    matrix(int rows, int cols);
    explicit matrix(double x);
    matrix(const matrix& other);
    matrix(matrix&& other) noexcept;
    matrix(const submatrix& view);
    // Text tables (whitespace-separated numbers after `skip` header lines).
    explicit matrix(const char* filename, int skip = 0);
    matrix(int rows, int cols, const char* filename, int skip, int startrow, int startcol);
    matrix(int rows, int cols, table_reader& reader, int startrow, int startcol);
    matrix(int n, table_reader& reader, int start);
    ~matrix();

    matrix& operator=(const matrix& other);
    matrix& operator=(matrix&& other) noexcept;
    matrix& operator=(const submatrix& view);
    matrix& operator=(double x);
    matrix& operator=(table_reader& reader);

    // Element access, checked; (i, j) and (k) reach the element through [k].
    double& operator()(int i, int j) {
        if (i < 1 || i > li || j < 1 || j > col || tab == nullptr) [[unlikely]] index_error(i, j);
        return tab[(i - 1) * col + (j - 1)];
    }
    const double& operator()(int i, int j) const { return const_cast<matrix&>(*this)(i, j); }
    double& operator()(int k) {
        if ((li > 1 && col > 1) || k < 1 || k > li * col || tab == nullptr) [[unlikely]] vector_error(k);
        return tab[k - 1];
    }
    const double& operator()(int k) const { return const_cast<matrix&>(*this)(k); }
    double& operator[](int k) {
        if (static_cast<unsigned>(k) >= static_cast<unsigned>(li * col) || tab == nullptr) [[unlikely]]
            linear_error(k);
        return tab[k];
    }
    const double& operator[](int k) const { return const_cast<matrix&>(*this)[k]; }

    // Table management.
    void newtab(int n);
    void free_tab() override;
    void refresh_views();
    int capacity() const { return cap_; }

    void fill(double x) override;
    void zeros() override { fill(0.0); }
    void ones() override { fill(1.0); }
    int size() const final { return li * col; }
    int cols() const final { return col; }
    int rows() const final { return li; }

    // Printing and files.
    using matrix_base::print;
    using matrix_base::save;
    void print(const char* title) const override;
    void print(std::ostream& stream) const override;
    void print(int width, int precision, const char* title) const override;
    void print(int width, int precision, std::ostream& stream) const override;
    void save(int width, int precision, const char* filename) const override;
    void save(const char* filename, char separator) const;
    void savebin(const char* filename) const;
    void loadbin(const char* filename);
    std::string elem_text(int i, int j) const;
    void info(const char* title) const override;

    // Reshaping in place.
    void resize(int n);
    void resize(int r, int c);
    void merge(const matrix& b);
    void merge(const submatrix& b);
    void joint(const matrix& b);
    void joint(const submatrix& b);
    void del_col(int c);
    void del_line(int l);

    // Extraction.
    matrix vec_line(int l) const;
    matrix vec_col(int c) const;
    matrix submat(int lmin, int lmax, int cmin, int cmax) const;

    // Column and diagonal operations.
    void copy_col(int a, int b);
    void swap_col(int a, int b);
    void fill_col(int c, double x);
    void fill_line(int l, double x);
    void fill_diag(double x);

    // Statistics skipping MISSING_VALUE (c = 0: all columns, else column c).
    double sum() const final;
    double mean(int c = 0) const;
    double var(int c = 0) const;
    double trace() const;
    double mini(int c = 0) const;
    double maxi(int c = 0) const;

    // Searches (1-based results, 0 when not found or on error).
    int nb_find(double x) const;
    int nb_find(double x, int c) const;
    int find(double x) const;
    int find(double x, int c) const;
    int find(double x, int c, int start) const;
    int find_nearest(double x) const;
    int find_nearest(double x, int c) const;

    // Sorts the rows in ascending lexicographic order.
    void sort();

    // Compound operators: change the matrix, then return a copy of it.
    matrix operator+=(double x);
    matrix operator-=(double x);
    matrix operator*=(double x);
    matrix operator/=(double x);
    matrix operator+=(const matrix& b);
    matrix operator/=(const matrix& b);

    // Transposes.
    matrix transpose() const;
    void transpose_in_place();
    // Every element raised to the power x.
    matrix power(double x) const;

private:
    friend class submatrix;

    // The registered, empty matrix every constructor delegates to.
    struct registered_tag {};
    explicit matrix(registered_tag);

    [[noreturn]] void index_error(int i, int j) const;
    [[noreturn]] void vector_error(int k) const;
    [[noreturn]] void linear_error(int k) const;
    void attach_cells() {
        cpt = &share_.count;
        sublist = &share_.views;
    }
    void release_table() {
        if (heap_) delete[] tab;
        tab = nullptr;
        heap_ = false;
        cap_ = 0;
    }
    void copy_from(const matrix& other);
    void copy_window(const submatrix& view);
    void read_all(table_reader& reader);
    void read_block(table_reader& reader, int startrow, int startcol);
    void hand_over_to_views();
    struct taken_table;
    void take_table(taken_table& taken);

    int cap_ = 0;          // doubles the table can hold
    bool heap_ = false;    // the table is on the heap (else it is local_ or absent)
    matrix_share share_;
    double local_[inline_capacity];
};

// ---------------------------------------------------------------------------
// A window into a matrix's table, reading and writing it in place. It keeps the
// table alive (through the shared count) after the matrix itself is gone.
class submatrix : public matrix_base {
public:
    const matrix* parent = nullptr;  // null when not attached or when the matrix is gone
    int cmin = 1, cmax = 0, lmin = 1, lmax = 0;  // window, in the parent's coordinates
    int pcol = 0;                    // cached parent columns
    int pli = 0;                     // cached parent rows
    double* ptab = nullptr;          // cached parent table
    submatrix** sublist = nullptr;   // the shared head of the list of views
    submatrix* vnext = nullptr;      // next view of the same table
    submatrix* vprev = nullptr;      // previous view (null for the head)
    int* subcpt = nullptr;           // the shared count; null while not attached

    submatrix();
    submatrix(const matrix& m, int lmin, int lmax, int cmin, int cmax);
    submatrix(const submatrix& v, int lmin, int lmax, int cmin, int cmax);
    submatrix(const matrix& m);
    submatrix(const submatrix& other);
    ~submatrix();

    submatrix& operator=(const submatrix& other);
    submatrix& operator=(const matrix& m);

    double& operator()(int i, int j) const {
        int r = lmin + i - 2;
        int c = cmin + j - 2;
        // The second test guards a window that no longer fits a shrunk parent.
        if (i < 1 || i > li || j < 1 || j > col || r >= pli || c >= pcol) [[unlikely]] index_error();
        return ptab[r * pcol + c];
    }
    double& operator()(int k) const {
        if (li > 1 && col > 1) [[unlikely]] vector_error();
        // One checked access (a row view walks its columns, else the rows).
        const bool row_view = li == 1;
        return (*this)(row_view ? 1 : k, row_view ? k : 1);
    }

    submatrix vec_col(int c) const;
    submatrix vec_line(int l) const;

    // Copies the parent's current shape and table into the cached fields.
    void refresh();

    void free_tab() override {}
    void fill(double x) override;
    void zeros() override { fill(0.0); }
    void ones() override { fill(1.0); }
    int size() const final { return li * col; }
    int cols() const final { return col; }
    int rows() const final { return li; }

    using matrix_base::print;
    using matrix_base::save;
    void print(const char* title) const override;
    void save(const char* filename, char separator) const;
    void savebin(const char* filename) const;
    std::string elem_text(int i, int j) const;

    double sum() const final;
    double mean(int c = 0) const;
    double var(int c = 0) const;
    double mini(int c = 0) const;
    double maxi(int c = 0) const;

    int find(double x) const;
    int find(double x, int c) const;
    int find(double x, int c, int start) const;
    int find_nearest(double x) const;
    int find_nearest(double x, int c) const;

    // In place on the viewed elements; return a copy of the view.
    submatrix operator-(double x);
    submatrix operator-=(double x);
    submatrix operator/=(double x);

private:
    [[noreturn]] static void index_error();
    [[noreturn]] static void vector_error();
    void attach(const matrix& m);
    void attach_like(const submatrix& v);
    void detach();
};

// ---------------------------------------------------------------------------
// Arithmetic. A one-element operand acts as a number in + - * /.
matrix operator+(const matrix& a, const matrix& b);
matrix operator-(const matrix& a, const matrix& b);
matrix operator*(const matrix& a, const matrix& b);
matrix operator^(const matrix& a, const matrix& b);  // element-wise product
matrix operator/(const matrix& a, const matrix& b);

matrix operator+(const matrix& a, double x);
matrix operator+(double x, const matrix& a);
matrix operator-(const matrix& a, double x);
matrix operator-(double x, const matrix& a);
matrix operator*(const matrix& a, double x);
matrix operator*(double x, const matrix& a);
matrix operator/(const matrix& a, double x);
matrix operator/(double x, const matrix& a);

bool operator==(const matrix& a, const matrix& b);
bool operator==(const matrix& a, const submatrix& b);
bool operator==(const submatrix& a, const matrix& b);
bool operator!=(const matrix& a, const matrix& b);
bool operator!=(const matrix& a, const submatrix& b);
bool operator!=(const submatrix& a, const matrix& b);
bool operator==(const submatrix& a, const submatrix& b);
bool operator!=(const submatrix& a, const submatrix& b);

// ---------------------------------------------------------------------------
// An input file opened on a text table; once constructed it knows the table's
// shape and stands at its first data line. Ends the process when the file
// cannot be opened, holds no data line, or describes far more elements than
// it holds (more than one per byte of the file, beyond 2^20).
class table_reader : public std::ifstream {
public:
    table_reader(const char* filename, int skip);
    int rows() const { return nrows_; }
    int cols() const { return ncols_; }
    // Reads the next number; on failure x is left unchanged and the stream fails.
    table_reader& operator>>(double& x);

    const char* filename;

private:
    void skip_lines(int skip);
    int nrows_ = 0;
    int ncols_ = 0;
};

// The shape table_reader(filename, skip) would find, without ending the
// process: false, with rows and cols 0, where the reader would end it.
bool table_shape(const char* filename, int skip, int& rows, int& cols);

// ---------------------------------------------------------------------------
// Table of unsigned bytes (image pixels), same access rules as matrix; no views.
class byte_matrix : public matrix_base {
public:
    unsigned char* tab = nullptr;

    byte_matrix();
    byte_matrix(int rows, int cols);
    explicit byte_matrix(unsigned char v);
    byte_matrix(const byte_matrix& other);
    byte_matrix(byte_matrix&& other) noexcept;
    ~byte_matrix();

    byte_matrix& operator=(const byte_matrix& other);
    byte_matrix& operator=(byte_matrix&& other) noexcept;

    unsigned char& operator()(int i, int j) {
        if (i < 1 || i > li || j < 1 || j > col || tab == nullptr) [[unlikely]] index_error(i, j);
        return tab[(i - 1) * col + (j - 1)];
    }
    const unsigned char& operator()(int i, int j) const { return const_cast<byte_matrix&>(*this)(i, j); }
    unsigned char& operator[](int k) {
        if (static_cast<unsigned>(k) >= static_cast<unsigned>(li * col) || tab == nullptr) [[unlikely]]
            linear_error(k);
        return tab[k];
    }
    const unsigned char& operator[](int k) const { return const_cast<byte_matrix&>(*this)[k]; }

    void newtab(int n);
    void free_tab() override;
    void zeros() override;
    int size() const final { return li * col; }
    int cols() const final { return col; }
    int rows() const final { return li; }

    void resize(int r, int c);

    // Raw transfer of the li x col bytes in one block; return the bytes moved.
    long read_raw(std::FILE* file);
    long read_raw(std::istream& file);
    long write_raw(std::FILE* file) const;
    long write_raw(std::ostream& file) const;

    unsigned char mini(int c = 0) const;
    unsigned char maxi(int c = 0) const;

    using matrix_base::save;
    void save(const char* filename) const override;
    void print_bytes(std::ostream& stream) const override;

private:
    // The registered, empty table every constructor delegates to.
    struct registered_tag {};
    explicit byte_matrix(registered_tag);

    [[noreturn]] void index_error(int i, int j) const;
    [[noreturn]] void linear_error(int k) const;
};
