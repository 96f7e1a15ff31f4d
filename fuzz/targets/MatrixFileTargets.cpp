// The two matrix file readers: the text table (matrix(filename, 0)) and the
// "PMBI" binary file (loadbin).
#include "matrix/Calcmat.h"
#include "params/ParamSet.h"
#include "season/Detection.h"
#include "season/SignalFile.h"
#include "targets/TargetSupport.h"
#include "trace/TraceStream.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace orvi::fuzz {

namespace {

// A text line is read in pieces of at most this many characters.
constexpr size_t kLinePiece = 11999;
// The table reader refuses a table of more elements than this or than its
// file has bytes, whichever is larger.
constexpr int64_t kPaddedElements = int64_t{1} << 20;

// The next line piece from pos: the text up to the line feed (consumed) or
// the end, at most kLinePiece characters; a carriage return before the line
// feed is not part of it.
bool NextPiece(const uint8_t* data, size_t size, size_t& pos, std::string& line) {
    line.clear();
    if (pos >= size) return false;
    while (pos < size) {
        const char c = static_cast<char>(data[pos++]);
        if (c == '\n') break;
        line.push_back(c);
        if (line.size() == kLinePiece) {
            if (pos < size && data[pos] == '\n') ++pos;
            break;
        }
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

int64_t FieldCount(const std::string& line) {
    int64_t fields = 0;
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

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

double Le64(const uint8_t* p) {
    uint64_t u = 0;
    for (int b = 0; b < 8; ++b) u |= static_cast<uint64_t>(p[b]) << (8 * b);
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

}  // namespace

bool TableRefused(const TableShape& shape, size_t size);

TableShape ScanTableShape(const uint8_t* data, size_t size) {
    TableShape shape;
    size_t pos = 0;
    std::string line;
    if (!NextPiece(data, size, pos, line)) return shape;
    shape.rows = 1;
    shape.cols = FieldCount(line);
    while (NextPiece(data, size, pos, line))
        if (!line.empty()) ++shape.rows;
    return shape;
}

bool TableRefused(const TableShape& shape, size_t size) {
    const int64_t elements = shape.rows * shape.cols;
    return shape.rows == 0 || shape.rows > INT_MAX ||
           elements > std::max<int64_t>(kPaddedElements, static_cast<int64_t>(size));
}

void FuzzTextTable(const uint8_t* data, size_t size, FuzzReport& report) {
    TraceCapture capture;
    TraceCapture::Scope scope(capture);
    ClearScratchFolder();
    const std::string input = WriteScratchFile("input.txt", data, size);

    // No data line, or a shape far beyond what the file holds: the reader
    // ends the process with "File error", by design. table_shape tells
    // beforehand, and must agree with the shape the bytes describe.
    const TableShape shape = ScanTableShape(data, size);
    const bool refused = TableRefused(shape, size);
    int rows = -1, cols = -1;
    const bool readable = table_shape(input.c_str(), 0, rows, cols);
    if (readable == refused || (readable && (rows != shape.rows || cols != shape.cols))) {
        report.Fail("table_shape answers " + std::to_string(readable) + " " + std::to_string(rows) +
                    " x " + std::to_string(cols) + " for a table of " + std::to_string(shape.rows) +
                    " x " + std::to_string(shape.cols));
        return;
    }
    if (!readable) return;

    matrix table(input.c_str(), 0);
    if (table.rows() != shape.rows || table.cols() != shape.cols) {
        report.Fail("the table is " + std::to_string(table.rows()) + " x " +
                    std::to_string(table.cols()) + ", its file describes " +
                    std::to_string(shape.rows) + " x " + std::to_string(shape.cols));
        return;
    }
    // A saved row takes 15 characters per column: beyond 799 columns its line
    // is longer than the reader's line piece and reads as several rows. A
    // large table mostly padded with zeros is not worth a round trip of
    // megabytes.
    if (table.size() == 0 || table.cols() > 799 || table.size() > 65536) return;

    // Written as a scientific table and read back: same shape, and every value
    // as its "%14.6E" text reads.
    const std::string copy = ScratchPathOf("copy.txt");
    table.save(copy.c_str(), '.');
    matrix again(copy.c_str(), 0);
    if (again.rows() != table.rows() || again.cols() != table.cols()) {
        report.Fail("a saved table reads back with another shape");
        return;
    }
    for (int k = 0; k < table.size(); ++k) {
        const double expected = std::strtod(elem_text(table[k]).c_str(), nullptr);
        if (!SameBits(again[k], expected)) {
            report.Fail("element " + std::to_string(k) + " saved as " + elem_text(table[k]) +
                        "reads back as " + elem_text(again[k]));
            return;
        }
    }
    ExpectOnlyFiles({"input.txt", "copy.txt"}, report);
}

void FuzzBinaryMatrix(const uint8_t* data, size_t size, FuzzReport& report) {
    // A file that does not start with the signature ends the process, by design.
    if (size < 4 || std::memcmp(data, "PMBI", 4) != 0) return;

    TraceCapture capture;
    TraceCapture::Scope scope(capture);
    ClearScratchFolder();
    const std::string input = WriteScratchFile("input.bin", data, size);

    matrix m(2, 2);
    m.fill(1.0);
    m.loadbin(input.c_str());

    // Expected: the header's shape when the file holds all its values, else
    // an empty matrix.
    bool holds = size >= 12;
    int64_t rows = 0, cols = 0;
    if (holds) {
        rows = static_cast<int32_t>(Le32(data + 4));
        cols = static_cast<int32_t>(Le32(data + 8));
        holds = rows >= 0 && cols >= 0 && rows * cols <= INT_MAX &&
                static_cast<int64_t>(size) - 12 >= rows * cols * 8;
    }
    if (!holds) {
        if (m.size() != 0) report.Fail("loadbin of a short or bad file left a non-empty matrix");
        return;
    }
    if (m.rows() != rows || m.cols() != cols) {
        report.Fail("loadbin gave " + std::to_string(m.rows()) + " x " + std::to_string(m.cols()) +
                    ", the header says " + std::to_string(rows) + " x " + std::to_string(cols));
        return;
    }
    for (int k = 0; k < m.size(); ++k)
        if (!SameBits(m[k], Le64(data + 12 + 8 * static_cast<size_t>(k)))) {
            report.Fail("element " + std::to_string(k) + " differs from the file");
            return;
        }

    // savebin writes back the bytes it read (nothing after the values).
    const std::string copy = ScratchPathOf("copy.bin");
    m.savebin(copy.c_str());
    const std::string expected(reinterpret_cast<const char*>(data),
                               12 + 8 * static_cast<size_t>(rows * cols));
    if (ReadWholeFile(copy) != expected) report.Fail("savebin did not write back the file read");
    ExpectOnlyFiles({"input.bin", "copy.bin"}, report);
}

void FuzzSignalFile(const uint8_t* data, size_t size, FuzzReport& report) {
    TraceCapture capture;
    TraceCapture::Scope scope(capture);
    ClearScratchFolder();
    const std::string input = WriteScratchFile("input.sig", data, size);

    // Refused with a message, never an end of the process: a table the reader
    // refuses, a first data line of fewer than two fields, or a field that is
    // not a number. What is read has the shape of the table after the header
    // line, when one was skipped (the notice says so).
    matrix signal;
    std::string message;
    std::string notice;
    const bool read = ReadSignalFile(input, signal, &message, &notice);
    if (!read) {
        if (message.empty()) report.Fail("a refused signal file gave no message");
        if (!notice.empty()) report.Fail("a refused signal file gave a notice");
        return;
    }
    size_t start = 0;
    if (!notice.empty()) {
        while (start < size && data[start] != '\n') ++start;
        start = std::min(start + 1, size);
    }
    const TableShape shape = ScanTableShape(data + start, size - start);
    if (TableRefused(shape, size - start) || shape.cols < 2) {
        report.Fail("ReadSignalFile read a file of " + std::to_string(shape.rows) + " x " +
                    std::to_string(shape.cols));
        return;
    }
    if (signal.rows() != shape.rows || signal.cols() < 12)
        report.Fail("the signal read is " + std::to_string(signal.rows()) + " x " +
                    std::to_string(signal.cols()));

    // The test from a file: the default parameters on what was read.
    const ParamSet params;
    const matrix result = ProcessSignal(signal, params, 0, input);
    if (result.rows() != kSeasonResultSize || result.cols() != 1)
        report.Fail("the result is not a column of one entry per quantity and two more");
}

}  // namespace orvi::fuzz
