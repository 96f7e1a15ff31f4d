// byte_matrix: the table of unsigned bytes that holds image pixels.
#include "matrix/Calcmat.h"

#include "matrix/ResizedCopy.h"
#include "trace/TraceStream.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <istream>
#include <new>
#include <ostream>

// As for matrix: the object is complete before anything can fail, so a
// throwing fatal-error handler leaves the registry consistent.
byte_matrix::byte_matrix(registered_tag) { enter_registry(); }

byte_matrix::byte_matrix() : byte_matrix(registered_tag{}) {
    li = col = 1;
    newtab(1);
    tab[0] = 0;
}

// table_count gives -1 for a negative dimension or a product beyond 32 bits. That is not 0, so
// newtab still runs and raises the fatal error. With a zero dimension, tab stays null and the
// shape is kept, e.g. 0 x 5.
byte_matrix::byte_matrix(int rows, int cols) : byte_matrix(registered_tag{}) {
    li = rows;
    col = cols;
    const int n = table_count(rows, cols);
    if (n != 0) {
        newtab(n);
        std::memset(tab, 0, static_cast<size_t>(n));
    }
}

byte_matrix::byte_matrix(unsigned char v) : byte_matrix(registered_tag{}) {
    li = col = 1;
    newtab(1);
    tab[0] = v;
}

byte_matrix::byte_matrix(const byte_matrix& other) : byte_matrix(registered_tag{}) {
    li = other.li;
    col = other.col;
    if (li * col != 0) {
        newtab(li * col);
        std::memcpy(tab, other.tab, static_cast<size_t>(li * col));
    }
}

// Takes over the table without allocating, so newtab's fatal path can't arise inside this noexcept
// function. The source becomes an empty 0 x 0 object that keeps its own registry entry until it is
// destroyed.
byte_matrix::byte_matrix(byte_matrix&& other) noexcept : byte_matrix(registered_tag{}) {
    li = other.li;
    col = other.col;
    tab = other.tab;
    other.tab = nullptr;
    other.li = other.col = 0;
}

byte_matrix::~byte_matrix() {
    free_tab();
    leave_registry();
}

byte_matrix& byte_matrix::operator=(const byte_matrix& other) {
    if (this == &other) return *this;
    // Equal element counts reuse the block even when the shapes differ: 2 x 6 assigned from 3 x 4
    // keeps its 12 bytes. Otherwise the old table goes first, because newtab refuses to run while
    // tab is set.
    if (size() != other.size()) {
        free_tab();
        newtab(other.size());
    }
    li = other.li;
    col = other.col;
    if (li * col != 0) std::memcpy(tab, other.tab, static_cast<size_t>(li * col));
    return *this;
}

byte_matrix& byte_matrix::operator=(byte_matrix&& other) noexcept {
    if (this == &other) return *this;
    free_tab();
    li = other.li;
    col = other.col;
    tab = other.tab;
    other.tab = nullptr;
    other.li = other.col = 0;
    return *this;
}

void byte_matrix::index_error(int i, int j) const {
    if (i < 1 || i > li || j < 1 || j > col) {
        fatal_error("Matrix operator () : Index exceed matrix dimensions.\n");
    }
    // The indices are in range here, so the accessor came because tab is null. In a 3 x 4 table
    // (2, 3) becomes k = 1 * 4 + 2 = 6, which passes the range test of linear_error and ends in
    // its "tab not alloc" message.
    linear_error((i - 1) * col + (j - 1));
}

void byte_matrix::linear_error(int k) const {
    if (k < 0 || k >= li * col) {
        fatal_error("Error : matrix[" + std::to_string(k) + "]: index out of range! Exit...\n");
    }
    fatal_error("tab not alloc... ");
}

void byte_matrix::newtab(int n) {
    if (tab != nullptr) {
        fatal_error("Double allocation dans newtab ! Program exit ... \n");
    }
    if (n == 0) return;
    // A negative n skips the allocation and leaves tab null, so it shares the fatal error below
    // with a failed nothrow new.
    if (n > 0) tab = new (std::nothrow) unsigned char[static_cast<size_t>(n)];
    if (tab == nullptr) {
        fatal_error("Memory full or heap corrupted ! Program exit ... \n"
                    "test ... \n");
    }
}

void byte_matrix::free_tab() {
    delete[] tab;
    tab = nullptr;
}

void byte_matrix::zeros() {
    if (tab) std::memset(tab, 0, static_cast<size_t>(li * col));
}

void byte_matrix::resize(int r, int c) {
    if (r == li && c == col) return;
    if (std::min(r, c) < 1) {
        fatal_error("matrix resize(" + std::to_string(r) + "," + std::to_string(c) +
                    ") error : bad dimensions !\n");
    }
    if (size() > 0) (void)(*this)[0];  // reports a released table
    // The old block and shape are set aside because copy_resized needs them after li and col
    // change. tab must be null before newtab, and the old block is deleted only once the copy is
    // done.
    unsigned char* old = tab;
    const int old_rows = li, old_cols = col;
    tab = nullptr;
    li = r;
    col = c;
    newtab(table_count(r, c));
    copy_resized(old, old_rows, old_cols, tab, r, c);
    delete[] old;
}

long byte_matrix::read_raw(std::FILE* file) {
    if (!tab || !file) return 0;
    return static_cast<long>(std::fread(tab, 1, static_cast<size_t>(li * col), file));
}

long byte_matrix::read_raw(std::istream& file) {
    if (!tab) return 0;
    file.read(reinterpret_cast<char*>(tab), li * col);
    // A short read returns fewer bytes than li * col, and the elements past that point keep their
    // former values.
    return static_cast<long>(file.gcount());
}

long byte_matrix::write_raw(std::FILE* file) const {
    if (!tab || !file) return 0;
    return static_cast<long>(std::fwrite(tab, 1, static_cast<size_t>(li * col), file));
}

long byte_matrix::write_raw(std::ostream& file) const {
    if (!tab) return 0;
    file.write(reinterpret_cast<const char*>(tab), li * col);
    // Unlike fwrite, the stream gives no partial count, so the result is the full size or 0.
    return file ? static_cast<long>(li) * col : 0;
}

unsigned char byte_matrix::mini(int c) const {
    if (c < 0 || c > col) {
        trace_err << "Matrix::mini() error : indice col out of range\n";
        return 0;
    }
    unsigned char best = 255;
    // c = 0 scans all columns; otherwise both bounds equal c, so c = 2 visits only (i, 2). An
    // empty table returns the starting 255.
    const int j0 = c == 0 ? 1 : c, j1 = c == 0 ? col : c;
    for (int i = 1; i <= li; ++i)
        for (int j = j0; j <= j1; ++j) best = std::min(best, (*this)(i, j));
    return best;
}

unsigned char byte_matrix::maxi(int c) const {
    if (c < 0 || c > col) {
        trace_err << "Matrix::mini() error : indice col out of range\n";
        return 0;
    }
    // Starting from the lowest byte value means an empty table returns 0.
    unsigned char best = 0;
    const int j0 = c == 0 ? 1 : c, j1 = c == 0 ? col : c;
    for (int i = 1; i <= li; ++i)
        for (int j = j0; j <= j1; ++j) best = std::max(best, (*this)(i, j));
    return best;
}

void byte_matrix::save(const char* filename) const {
    // Binary mode keeps each "\n" a single byte on every platform, though the content is decimal
    // text.
    std::ofstream out(filename, std::ios::binary | std::ios::trunc);
    if (!out) {
        trace_err << "matrix save(" << filename << ") error : cannot create file\n";
        return;
    }
    print_bytes(out);
}

void byte_matrix::print_bytes(std::ostream& stream) const {
    char text[16];
    for (int i = 1; i <= li; ++i) {
        for (int j = 1; j <= col; ++j) {
            // Values are padded to three characters with no separator, so 7, 42, 255 print as "  7
            // 42255" and columns must be split by width.
            std::snprintf(text, sizeof text, "%3u", static_cast<unsigned>((*this)(i, j)));
            stream << text;
        }
        stream << "\n";
    }
}
