// Text tables, scientific text output, "PMBI" binary files and printing.
#include "matrix/Calcmat.h"
#include "params/InputFile.h"

#include "trace/TraceStream.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <locale>
#include <ostream>
#include <vector>

namespace {

// Longest line piece a text table read takes at once (the rest of a longer
// line is read as further lines).
constexpr size_t kLinePiece = 11999;
// Must stay a multiple of 8: write_pmbi flushes only when the fill level equals the block size
// exactly, and loadbin reads up to kBinaryBlock / 8 = 4096 values per round.
constexpr size_t kBinaryBlock = 32768;
// Elements a text table may have beyond one per byte of its file (the rows
// and columns that its values do not fill stay 0).
constexpr int64_t kPaddedElements = int64_t{1} << 20;

const char kBanner[] = "\n***********************************\n";

// Stores the low byte first by shifting, so the file bytes do not depend on the host's byte order:
// 258 (0x0102) becomes 02 01 00 00.
void put_le32(unsigned char* p, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int b = 0; b < 4; ++b) p[b] = static_cast<unsigned char>(u >> (8 * b));
}

int32_t get_le32(const unsigned char* p) {
    uint32_t u = 0;
    for (int b = 0; b < 4; ++b) u |= static_cast<uint32_t>(p[b]) << (8 * b);
    return static_cast<int32_t>(u);
}

void put_le64(unsigned char* p, double x) {
    uint64_t u;
    // The bits are copied with memcpy because reading a double through an integer pointer would
    // break the aliasing rules.
    std::memcpy(&u, &x, sizeof u);
    for (int b = 0; b < 8; ++b) p[b] = static_cast<unsigned char>(u >> (8 * b));
}

double get_le64(const unsigned char* p) {
    uint64_t u = 0;
    for (int b = 0; b < 8; ++b) u |= static_cast<uint64_t>(p[b]) << (8 * b);
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// Writes a "PMBI" file of `rows` x `cols` values given by value(k), k row-major.
template <typename Value>
void write_pmbi(const char* filename, int rows, int cols, Value value) {
    std::ofstream out(filename, std::ios::binary | std::ios::trunc);
    if (!out) {
        trace_err << "matrix savebin(" << filename << ") error : cannot create file\n";
        return;
    }
    // The values start at offset 12, after the signature, the rows at offset 4 and the columns at
    // offset 8. loadbin relies on these offsets.
    unsigned char head[12] = {'P', 'M', 'B', 'I'};
    put_le32(head + 4, rows);
    put_le32(head + 8, cols);
    out.write(reinterpret_cast<const char*>(head), sizeof head);
    const long n = static_cast<long>(rows) * cols;
    std::vector<unsigned char> block(kBinaryBlock);
    size_t used = 0;
    for (long k = 0; k < n; ++k) {
        put_le64(block.data() + used, value(k));
        used += 8;
        if (used == block.size()) {
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(used));
            used = 0;
        }
    }
    if (used) out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(used));
    // Closing flushes what the stream still buffers, so the test after it catches a failure of
    // that flush as well as of any earlier write.
    out.close();
    if (!out) trace_err << "matrix savebin(" << filename << ") error : cannot write file\n";
}

void open_for_text(std::ofstream& out, const char* filename) {
    out.open(filename, std::ios::binary | std::ios::trunc);
    if (!out) trace_err << "matrix save(" << filename << ") error : cannot create file\n";
}

}  // namespace

// ---------------------------------------------------------------------------
// Number texts

std::string scientific_text(double x, int width, int precision, char separator) {
    char small[64];
    // snprintf returns the length the text needs, without its terminator, even when it does not
    // fit. A precision of 60 already exceeds the buffer; the text is then formatted again in a
    // string of n + 1 characters and the terminator is cut off.
    int n = std::snprintf(small, sizeof small, "%.*E", precision, x);
    std::string text;
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else if (n >= 0) {
        text.resize(static_cast<size_t>(n) + 1);
        std::snprintf(text.data(), text.size(), "%.*E", precision, x);
        text.resize(static_cast<size_t>(n));
    }
    // Exponents are written with three digits: "E+01" becomes "E+001".
    size_t e = text.find('E');
    if (e != std::string::npos && e + 2 <= text.size()) {
        size_t digits = e + 2;
        size_t count = text.size() - digits;
        if (count < 3) text.insert(digits, 3 - count, '0');
    }
    if (separator != '.')
        for (char& c : text)
            if (c == '.') c = separator;
    // Right-aligned in `width` characters (left-aligned for a negative width).
    long w = width;
    // Negation is done in a long so that the lowest int does not overflow where long is wider.
    // Text longer than the width is kept whole.
    size_t span = static_cast<size_t>(w < 0 ? -w : w);
    if (text.size() < span) {
        if (w < 0)
            text.append(span - text.size(), ' ');
        else
            text.insert(0, span - text.size(), ' ');
    }
    text.push_back(' ');
    return text;
}

// With six decimals 1.5 becomes 1.500000E+000, 13 characters, so a width of 14 leaves room for a
// minus sign; the closing blank makes it 15.
std::string elem_text(double x) { return scientific_text(x, 14, 6); }

std::string matrix::elem_text(int i, int j) const { return ::elem_text((*this)(i, j)); }

std::string submatrix::elem_text(int i, int j) const { return ::elem_text((*this)(i, j)); }

// ---------------------------------------------------------------------------
// table_reader

namespace {

// Reads one line piece of at most kLinePiece characters; a carriage return
// before the line end is not part of it. False at the end of the file.
bool read_piece(std::istream& in, std::string& line) {
    line.clear();
    std::streambuf* buf = in.rdbuf();
    using traits = std::char_traits<char>;
    // Peeking first tells the end of the file from an empty line: a line feed that closes the file
    // does not start another line.
    if (traits::eq_int_type(buf->sgetc(), traits::eof())) {
        in.setstate(std::ios::eofbit | std::ios::failbit);
        return false;
    }
    for (;;) {
        traits::int_type ch = buf->sbumpc();
        if (traits::eq_int_type(ch, traits::eof()) || ch == '\n') break;
        line.push_back(traits::to_char_type(ch));
        if (line.size() == kLinePiece) {
            // A line of exactly 11999 characters has its line feed taken here; otherwise the next
            // call would return an empty piece and skip counts would be off by one.
            if (buf->sgetc() == '\n') buf->sbumpc();
            break;
        }
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

int field_count(const std::string& line) {
    int fields = 0;
    bool blank = true;
    for (char c : line) {
        if (c == ' ' || c == '\t') {
            blank = true;
        } else if (blank) {
            ++fields;
            blank = false;
        }
    }
    return fields;
}

}  // namespace

namespace {

// Counts pieces, not lines: a line of 20000 characters uses up two.
void skip_pieces(std::istream& in, int skip) {
    std::string line;
    for (int k = 0; k < skip; ++k)
        if (!read_piece(in, line)) return;
}

// Determines the shape of the table in `in` after `skip` lines: false when
// there is no data line, or when the shape announces far more elements than
// the file holds. The shape comes from the first line's fields and the number
// of lines only, so a wide first line followed by a mass of short lines
// would otherwise make the reader allocate gigabytes for a small file: at
// most one element per byte of the file is allowed, or kPaddedElements for a
// small file. Leaves the stream cleared, at an unspecified position.
bool scan_shape(std::ifstream& in, int skip, int& rows_out, int& cols_out) {
    rows_out = cols_out = 0;
    if (!in.is_open()) return false;
    std::string line;
    int64_t rows = 0;
    int64_t cols = 0;
    skip_pieces(in, skip);
    if (read_piece(in, line)) {
        rows = 1;
        cols = field_count(line);
        // Empty lines after the first add no row, but a line holding only blanks does.
        while (read_piece(in, line))
            if (!line.empty()) ++rows;
    }
    // The scan ended with eofbit and failbit set, and the caller's later seek and reads would fail
    // while they stand.
    in.clear();
    const std::streamoff bytes = in.rdbuf()->pubseekoff(0, std::ios::end, std::ios::in);
    // A failed size query gives -1, which the padded minimum overrides. A file of 3000 bytes may
    // announce 1048576 elements, one of 5000000 bytes as many as its bytes.
    const int64_t limit = std::min<int64_t>(INT_MAX, std::max<int64_t>(kPaddedElements, bytes));
    // A piece of 11999 characters holds at most 6000 fields and rows is limited first, so the
    // 64-bit product cannot overflow. The limit also lets the readers compute rows * cols in int.
    if (rows == 0 || rows > INT_MAX || rows * cols > limit) return false;
    rows_out = static_cast<int>(rows);
    cols_out = static_cast<int>(cols);
    return true;
}

}  // namespace

table_reader::table_reader(const char* name, int skip)
    : std::ifstream(AcceptInputFile(name) ? name : "", std::ios::in | std::ios::binary), filename(name) {
    imbue(std::locale::classic());
    // The file is read twice: scan_shape runs through it to fix the shape, then the stream returns
    // to the start and skips the same lines again, which leaves it at the first data line for
    // operator>>.
    if (!scan_shape(*this, skip, nrows_, ncols_)) {
        close();
        fatal_error(std::string("\nFile error : ") + name + "\n");
    }
    seekg(0);
    skip_lines(skip);
}

bool table_shape(const char* filename, int skip, int& rows, int& cols) {
    // A rejected file returns before rows and cols are written; on the other failures they are 0.
    if (!AcceptInputFile(filename)) return false;
    std::ifstream in(filename, std::ios::in | std::ios::binary);
    return scan_shape(in, skip, rows, cols);
}

void table_reader::skip_lines(int skip) { skip_pieces(*this, skip); }

table_reader& table_reader::operator>>(double& x) {
    double value = 0.0;
    // The cast selects the istream operator; without it this function would call itself. x is
    // assigned only on success, as a failed extraction can store 0 in its target.
    if (static_cast<std::istream&>(*this) >> value) x = value;
    return *this;
}

// ---------------------------------------------------------------------------
// Reading matrices from text tables; elements the file does not fill stay 0.

void matrix::read_all(table_reader& reader) {
    // Values are taken in file order, without regard to line ends. Lines of 3, 2 and 3 fields give
    // a 3 x 3 shape: the third line's first value lands at row 2, column 3, and the last element
    // stays 0.
    const int n = li * col;
    for (int k = 0; k < n; ++k) {
        double v = 0.0;
        if (!(reader >> v)) break;
        (*this)[k] = v;
    }
}

void matrix::read_block(table_reader& reader, int startrow, int startcol) {
    // The loop follows the table's shape, not the matrix's, so the matrix must have room for it
    // from the start position. Indices are 1-based: a start of 1, 1 puts the first value at the
    // top left.
    for (int i = 0; i < reader.rows(); ++i)
        for (int j = 0; j < reader.cols(); ++j) {
            double v = 0.0;
            if (!(reader >> v)) return;
            (*this)(startrow + i, startcol + j) = v;
        }
}

matrix::matrix(const char* filename, int skip) : matrix(registered_tag{}) {
    table_reader reader(filename, skip);
    li = reader.rows();
    col = reader.cols();
    // An empty first line gives 1 row and 0 columns; no table is allocated then, and read_all
    // reads nothing.
    if (li * col != 0) {
        newtab(li * col);
        std::memset(tab, 0, sizeof(double) * static_cast<size_t>(li * col));
    }
    read_all(reader);
}

matrix::matrix(int rows, int cols, const char* filename, int skip, int startrow, int startcol)
    : matrix(rows, cols) {
    if (!AcceptInputFile(filename)) return;
    // table_reader treats a missing file as fatal, so the file is probed first: one that is
    // rejected or cannot be opened leaves the matrix as constructed. A file that opens but has no
    // data line is still fatal.
    std::ifstream probe(filename);
    if (!probe) return;
    probe.close();
    table_reader reader(filename, skip);
    read_block(reader, startrow, startcol);
}

matrix::matrix(int rows, int cols, table_reader& reader, int startrow, int startcol)
    : matrix(rows, cols) {
    read_block(reader, startrow, startcol);
}

matrix::matrix(int n, table_reader& reader, int start) : matrix(n, 1) {
    // Takes rows() values in file order, which is one per line only for a table with a single
    // column.
    for (int k = 0; k < reader.rows(); ++k) {
        double v = 0.0;
        if (!(reader >> v)) return;
        (*this)(start + k) = v;
    }
}

matrix& matrix::operator=(table_reader& reader) {
    if (reader.rows() != li || reader.cols() != col) {
        free_tab();
        li = reader.rows();
        col = reader.cols();
        newtab(li * col);
        refresh_views();
    }
    // Needed even when the shape matched, because the kept table still holds the old values and
    // read_all stops where the file ends.
    fill(0.0);
    read_all(reader);
    return *this;
}

// ---------------------------------------------------------------------------
// Binary files

void matrix::savebin(const char* filename) const {
    write_pmbi(filename, li, col, [this](long k) { return tab[k]; });
}

void submatrix::savebin(const char* filename) const {
    const int w = col;
    // k counts row by row from 0: with 4 columns, k = 6 is row 2, column 3. An empty submatrix
    // makes no call, so w = 0 is not divided by.
    write_pmbi(filename, li, col, [this, w](long k) {
        return (*this)(static_cast<int>(k / w) + 1, static_cast<int>(k % w) + 1);
    });
}

// A file that cannot be read in full leaves the matrix empty (0 x 0) after a
// message; only a wrong signature is fatal.
void matrix::loadbin(const char* filename) {
    free_tab();
    auto give_up = [this, filename](const char* why) {
        trace_err << "matrix loadbin(" << filename << ") error : " << why << "\n";
        li = col = 0;
        refresh_views();
    };
    if (!AcceptInputFile(filename)) return give_up("not a regular file");
    std::ifstream in(filename, std::ios::binary);
    if (!in) return give_up("cannot open file");
    unsigned char head[12] = {};
    in.read(reinterpret_cast<char*>(head), 4);
    if (in.gcount() != 4 || std::memcmp(head, "PMBI", 4) != 0) {
        fatal_error(std::string("matrix loadbin(") + filename + ") error : bad signature\n");
    }
    in.read(reinterpret_cast<char*>(head + 4), 8);
    if (in.gcount() != 8) return give_up("file shorter than its header announces");
    const int32_t rows = get_le32(head + 4), cols = get_le32(head + 8);
    const int64_t count = static_cast<int64_t>(rows) * cols;
    // The signs are tested separately because -2 by -3 would give a plausible count of 6.
    if (rows < 0 || cols < 0 || count > INT_MAX) return give_up("bad dimensions");
    in.seekg(0, std::ios::end);
    // The length is compared before allocating, so a damaged header cannot request a table the
    // file does not back. A 2 x 3 matrix needs 48 bytes after the header; bytes beyond that are
    // ignored.
    const int64_t available = static_cast<int64_t>(in.tellg()) - 12;
    in.seekg(12);
    if (available < count * 8) return give_up("file shorter than its header announces");

    li = rows;
    col = cols;
    newtab(static_cast<int>(count));
    std::vector<unsigned char> block(kBinaryBlock);
    int64_t k = 0;
    while (k < count) {
        const int64_t take = std::min<int64_t>(count - k, static_cast<int64_t>(kBinaryBlock / 8));
        in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(take * 8));
        if (in.gcount() != take * 8) {
            // The table is only partly filled here and is released before give_up sets the shape
            // to 0 x 0.
            free_tab();
            return give_up("file shorter than its header announces");
        }
        for (int64_t t = 0; t < take; ++t) tab[k + t] = get_le64(block.data() + 8 * t);
        k += take;
    }
    refresh_views();
}

// ---------------------------------------------------------------------------
// Printing and text files

namespace {

// A matrix or a view of one, under its title, to "stdout.txt".
template <typename Table>
void print_titled(const Table& m, const char* title) {
    if (title && *title) trace_out << kBanner << title << kBanner;
    for (int i = 1; i <= m.rows(); ++i) {
        for (int j = 1; j <= m.cols(); ++j) trace_out << m(i, j) << " ";
        trace_out << "\n";
    }
}

// A matrix or a view of one as a text file, its values separated by `separator`.
template <typename Table>
void save_separated(const Table& m, const char* filename, char separator) {
    std::ofstream out;
    open_for_text(out, filename);
    if (!out) return;
    for (int i = 1; i <= m.rows(); ++i) {
        for (int j = 1; j <= m.cols(); ++j) out << scientific_text(m(i, j), 14, 6, separator);
        out << "\n";
    }
}

}  // namespace

void matrix::print(const char* title) const { print_titled(*this, title); }

void submatrix::print(const char* title) const { print_titled(*this, title); }

void matrix::print(std::ostream& stream) const {
    for (int i = 1; i <= li; ++i) {
        for (int j = 1; j <= col; ++j) {
            if (j > 1) stream << "\t";
            stream << trace_number_text((*this)(i, j));
        }
        stream << "\n";
    }
}

void matrix::print(int width, int precision, const char* title) const {
    // The banner appears here even without a title, unlike in print(title).
    trace_out << kBanner << (title ? title : "") << kBanner;
    for (int i = 1; i <= li; ++i) {
        for (int j = 1; j <= col; ++j) trace_out << scientific_text((*this)(i, j), width, precision);
        trace_out << "\n";
    }
}

void matrix::print(int width, int precision, std::ostream& stream) const {
    for (int i = 1; i <= li; ++i) {
        for (int j = 1; j <= col; ++j) stream << scientific_text((*this)(i, j), width, precision);
        stream << "\n";
    }
}

void matrix::save(int width, int precision, const char* filename) const {
    std::ofstream out;
    open_for_text(out, filename);
    if (!out) return;
    print(width, precision, out);
}

void matrix::save(const char* filename, char separator) const { save_separated(*this, filename, separator); }

void submatrix::save(const char* filename, char separator) const { save_separated(*this, filename, separator); }
