// Text tables, scientific text output, "PMBI" files and printing.
#include "matrix/Calcmat.h"
#include "matrix/MatrixTestSupport.h"

#include <cstring>
#include <sstream>
#include <sys/stat.h>

using namespace orvi::testing;
namespace fs = std::filesystem;

namespace {

// Writes small text and binary files, loads them through table_reader, the matrix constructors and
// loadbin, and compares shapes, elements, file bytes and trace text. Output is checked the other
// way round: save, print and savebin produce text or bytes that are compared with literals or
// loaded again. The fixture adds nothing to MatrixTest, whose ExpectFatal runs the failing cases
// in a child process. Trace files grow as messages are appended, so a test that wants one message
// alone deletes "stdout.txt" or "stderr.txt" first.
class MatrixFiles : public MatrixTest {};

TEST_F(MatrixFiles, TextTablesGiveTheirShape) {
    struct Case {
        const char* name;
        std::string text;
        // Number of leading lines dropped before the shape is taken, so a header with three
        // numbers does not make the table three columns wide.
        int skip;
        int rows, cols;
        std::vector<double> elements;
    };
    // The first line after the skipped ones fixes the column count, and lines that are not empty
    // give the row count. Values then fill the matrix in reading order whatever line they stand
    // on: "1 2", "3 4 5", "6" becomes 3x2 with 1 to 6. When values run out, or a word such as "x"
    // stops the reading, the remaining elements are zero but the shape stays.
    const std::vector<Case> cases = {
        {"three lines", "1 2\n3 4\n5 6\n", 0, 3, 2, {1, 2, 3, 4, 5, 6}},
        {"trailing empty line", "1 2\n3 4\n5 6\n\n", 0, 3, 2, {1, 2, 3, 4, 5, 6}},
        {"empty line between rows", "1 2\n\n3 4\n5 6", 0, 3, 2, {1, 2, 3, 4, 5, 6}},
        {"carriage returns", "1 2\r\n3 4\r\n5 6\r\n", 0, 3, 2, {1, 2, 3, 4, 5, 6}},
        {"tabs and runs of blanks", "  1\t\t2   \n3 4\n", 0, 2, 2, {1, 2, 3, 4}},
        {"ragged: numbers in reading order", "1 2\n3 4 5\n6\n", 0, 3, 2, {1, 2, 3, 4, 5, 6}},
        {"skip a header of numbers", "9 9 9\n1 2\n3 4\n", 1, 2, 2, {1, 2, 3, 4}},
        {"exponents and signs", "-1.5e2 +2.5E-1\n.5 7\n", 0, 2, 2, {-150, 0.25, 0.5, 7}},
        {"values run out: zeros", "1 2\n3\n", 0, 2, 2, {1, 2, 3, 0}},
        {"text stops the reading", "1 2\n3 x\n4 5\n", 0, 3, 2, {1, 2, 3, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("table.txt", c.text);
        // The reader's shape is checked apart from the matrix built from the same file, so a
        // failure shows whether counting or filling went wrong.
        table_reader reader("table.txt", c.skip);
        EXPECT_EQ(reader.rows(), c.rows);
        EXPECT_EQ(reader.cols(), c.cols);
        matrix m("table.txt", c.skip);
        EXPECT_EQ(m.rows(), c.rows);
        EXPECT_EQ(m.cols(), c.cols);
        EXPECT_EQ(Elements(m), c.elements);
    }
}

TEST_F(MatrixFiles, LongLinesAreReadInPieces) {
    std::string first(12000, ' ');
    first[0] = '1';
    // Index 11998 is the last character of the first piece, so that piece holds the numbers 1 and
    // 2 and sets the column count to 2. The piece starting at index 11999 and the line "4 5 6" are
    // the two other rows, which makes 3.
    first[11998] = '2';
    first[11999] = '3';  // beyond the first piece: a row of its own
    WriteFile("long.txt", first + "\n4 5 6\n");
    table_reader reader("long.txt", 0);
    EXPECT_EQ(reader.cols(), 2);
    EXPECT_EQ(reader.rows(), 3);
}

TEST_F(MatrixFiles, ReaderFormsFillBlocksAndVectors) {
    WriteFile("t.txt", "header\n1 2\n3 4\n");
    // The arguments after the file name are the lines to skip and then the row and column where
    // the block starts. Skipping "header" and starting at (2,3) puts 1 2 at the end of row 2 and 3
    // 4 at the end of row 3; the rest stays zero.
    matrix block(3, 4, "t.txt", 1, 2, 3);
    EXPECT_EQ(Elements(block), (std::vector<double>{0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 3, 4}));
    // With the shape given by the caller, a file that cannot be opened leaves zeros and no
    // message. The constructor that takes its shape from the file ends the program instead.
    matrix absent(2, 2, "no-such-file.txt", 0, 1, 1);
    EXPECT_EQ(Elements(absent), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(TraceErr(), "");

    WriteFile("v.txt", "10\n20\n30\n");
    {
        table_reader reader("v.txt", 0);
        // A vector of 5 elements filled from position 2: the three values land on 2 to 4, and both
        // ends stay zero.
        matrix v(5, reader, 2);
        EXPECT_EQ(Elements(v), (std::vector<double>{0, 10, 20, 30, 0}));
    }
    {
        table_reader reader("t.txt", 1);
        matrix from_reader(2, 2, reader, 1, 1);
        EXPECT_EQ(Elements(from_reader), (std::vector<double>{1, 2, 3, 4}));
    }
    {
        table_reader reader("t.txt", 1);
        matrix assigned(1, 1);
        // The view is attached before the assignment changes the matrix from 1x1 to 2x2, so its
        // table pointer has to be brought up to date by the assignment itself.
        submatrix view(assigned);
        assigned = reader;
        EXPECT_EQ(assigned.rows(), 2);
        EXPECT_EQ(Elements(assigned), (std::vector<double>{1, 2, 3, 4}));
        EXPECT_EQ(view.ptab, assigned.tab);
    }
    {
        table_reader reader("t.txt", 1);
        double x = 0, y = 0;
        reader >> x >> y;
        EXPECT_EQ(x, 1.0);
        EXPECT_EQ(y, 2.0);
    }
}

TEST_F(MatrixFiles, MissingOrEmptyTablesAreFatal) {
    WriteFile("empty.txt", "");
    ExpectFatal([] { table_reader r("empty.txt", 0); }, 1, "\nFile error : empty.txt\n");
    ExpectFatal([] { matrix m("missing.txt", 0); }, 1, "\nFile error : missing.txt\n");
    WriteFile("header-only.txt", "a header\n");
    // Skipping the only line leaves no row to take a shape from, which counts as the same error as
    // an empty or missing file.
    ExpectFatal([] { matrix m("header-only.txt", 1); }, 1, "\nFile error : header-only.txt\n");
}

TEST_F(MatrixFiles, ScientificTextWithThreeDigitExponents) {
    // The default form is 14 characters wide with 6 decimals, followed by one blank.
    // "1.250000E+001" has 13 characters, so one blank goes in front, and a minus sign takes that
    // place.
    EXPECT_EQ(elem_text(12.5), " 1.250000E+001 ");
    EXPECT_EQ(elem_text(-0.001), "-1.000000E-003 ");
    EXPECT_EQ(elem_text(0.0), " 0.000000E+000 ");
    EXPECT_EQ(elem_text(1e300), " 1.000000E+300 ");
    EXPECT_EQ(scientific_text(12.5, 14, 6, ','), " 1,250000E+001 ");
    // The width is a minimum: "1.25E+001" needs 9 characters and is not cut to 8. Width 12 adds
    // three blanks in front, and -12 puts them behind, before the closing blank.
    EXPECT_EQ(scientific_text(12.5, 8, 2), "1.25E+001 ");
    EXPECT_EQ(scientific_text(12.5, 12, 2), "   1.25E+001 ");
    EXPECT_EQ(scientific_text(12.5, -12, 2), "1.25E+001    ");
    // Any width fits.
    EXPECT_EQ(scientific_text(1.0, 300, 2).size(), 301u);
    // Here the precision decides the length: "1." is 2 characters, then 200 decimals, 5 for
    // "E+000" and the closing blank, 208 in all.
    EXPECT_EQ(scientific_text(1.0, 2, 200).size(), 2u + 200 + 5 + 1);
    matrix m = Rows({{3.0}});
    EXPECT_EQ(m.elem_text(1, 1), " 3.000000E+000 ");
}

TEST_F(MatrixFiles, SaveWithSeparator) {
    matrix m = Rows({{12.5, -0.001}});
    // The separator replaces the decimal point inside the numbers. Elements are still parted by
    // the blank that ends each one.
    m.save("comma.txt", ',');
    EXPECT_EQ(ReadFile("comma.txt"), " 1,250000E+001 -1,000000E-003 \n");
    m.save("point.txt", '.');
    EXPECT_EQ(ReadFile("point.txt"), " 1.250000E+001 -1.000000E-003 \n");
    struct stat info {};
    ASSERT_EQ(stat("point.txt", &info), 0);
    // The owner must be able to read and write the new file again; the other permission bits are
    // left out of the check.
    EXPECT_EQ(info.st_mode & 0600, 0600);

    matrix big = Rows({{1, 2}, {3, 4}});
    // Column 2 of a two-column matrix is not contiguous in the table, so saving the view must step
    // over 1 and 3.
    submatrix column(big, 1, 2, 2, 2);
    column.save("view.txt", '.');
    EXPECT_EQ(ReadFile("view.txt"), " 2.000000E+000 \n 4.000000E+000 \n");

    // A written table reads back.
    matrix back("point.txt", 0);
    EXPECT_TRUE(back == m);
}

TEST_F(MatrixFiles, PrintForms) {
    matrix m = Rows({{0.25, 1234567}, {-2, 1e-5}});
    m.print("Title");
    // An empty title still prints the frame in this form, while print("") further down leaves the
    // frame out.
    m.print(8, 2, "");
    // Both calls append to the same trace. The first uses six significant digits, so 1234567 shows
    // as 1.23457e+006, and exponents have three digits in either form.
    EXPECT_EQ(TraceOut(),
              "\n***********************************\nTitle\n***********************************\n"
              "0.25 1.23457e+006 \n-2 1e-005 \n"
              "\n***********************************\n\n***********************************\n"
              "2.50E-001 1.23E+006 \n-2.00E+000 1.00E-005 \n");
    // Removed so that the next check sees the output of print("") alone.
    fs::remove("stdout.txt");
    m.print("");
    EXPECT_EQ(TraceOut(), std::string("0.25 1.23457e+006 \n-2 1e-005 \n"));
    fs::remove("stdout.txt");

    std::ostringstream tabs, sci;
    // The stream form puts tabs between elements and nothing after the last one, unlike the
    // printed form, which ends each element with a blank.
    m.print(tabs);
    m.print(10, 1, sci);
    EXPECT_EQ(tabs.str(), "0.25\t1.23457e+006\n-2\t1e-005\n");
    EXPECT_EQ(sci.str(), "  2.5E-001   1.2E+006 \n -2.0E+000   1.0E-005 \n");

    m.save(10, 1, "sci.txt");
    EXPECT_EQ(ReadFile("sci.txt"), sci.str());

    submatrix v(m, 2, 2, 1, 2);
    v.print("V");
    // This holds only the view's row, which also shows that printing to a stream and saving to a
    // file wrote nothing to the standard output trace.
    EXPECT_EQ(TraceOut(), "\n***********************************\nV\n***********************************\n-2 1e-005 \n");
}

TEST_F(MatrixFiles, PmbiRoundTripBitForBit) {
    // Values that a detour through text or arithmetic could alter: a fraction with no exact binary
    // form, a negative zero, a subnormal number and the largest value used by the library.
    matrix m = Rows({{1.0 / 3, -0.0, 1e-310}, {MAX_FLOAT_VALUE, -9999, 2.5}});
    m.savebin("m.bin");
    const std::string bytes = ReadFile("m.bin");
    // Twelve header bytes (signature, row count, column count, four bytes each) and 6 elements of
    // 8 bytes: 12 + 48 = 60.
    ASSERT_EQ(bytes.size(), 60u);
    // The length is passed because the expected header contains zero bytes, where a plain C string
    // would end.
    EXPECT_EQ(bytes.substr(0, 12), std::string("PMBI\x02\0\0\0\x03\0\0\0", 12));
    // Elements are stored row by row, so -9999 at (2,2) of a matrix with 3 columns is at index 4
    // and starts at byte 12 + 32 = 44.
    EXPECT_EQ(bytes.substr(12 + 8 * 4, 8), std::string("\0\0\0\0\x80\x87\xc3\xc0", 8));  // -9999, little-endian

    matrix back(1, 1);
    submatrix view(back);
    back.loadbin("m.bin");
    EXPECT_EQ(back.rows(), 2);
    EXPECT_EQ(back.cols(), 3);
    // Bytes are compared because == takes -0.0 and 0.0 for equal and would miss a lost sign.
    EXPECT_EQ(std::memcmp(back.tab, m.tab, sizeof(double) * 6), 0);
    EXPECT_EQ(view.ptab, back.tab);

    // 7000 elements of 8 bytes make 56000 bytes, more than one block, so the transfer has to
    // continue correctly across a block boundary.
    matrix large(100, 70);  // several blocks of 32768 bytes
    for (int k = 0; k < large.size(); ++k) large[k] = k * 0.1;
    large.savebin("large.bin");
    matrix large_back;
    large_back.loadbin("large.bin");
    EXPECT_TRUE(large_back == large);

    // Row 2, columns 2 to 3. The file must carry the window's own 1x2 shape and elements, not
    // those of the parent.
    submatrix window(m, 2, 2, 2, 3);
    window.savebin("w.bin");
    matrix w;
    w.loadbin("w.bin");
    EXPECT_EQ(Elements(w), (std::vector<double>{-9999, 2.5}));
    EXPECT_EQ(TraceErr(), "");
}

TEST_F(MatrixFiles, DamagedBinaryFilesLeaveAnEmptyMatrix) {
    matrix m = Rows({{1, 2}, {3, 4}});
    m.savebin("good.bin");
    const std::string good = ReadFile("good.bin");
    // Of the 44 bytes of good.bin, 30 keep the header, two whole elements and a part of the third.
    // The 9 bytes of the next file end inside the column count.
    WriteFile("short.bin", good.substr(0, 30));
    WriteFile("header.bin", good.substr(0, 9));
    std::string huge = good;
    // Bytes 4 to 7 hold the row count, lowest byte first, so these four make it 2147483647. The
    // size must be refused from the header before any table of that size is used.
    huge[4] = '\xff';
    huge[5] = '\xff';
    huge[6] = '\xff';
    huge[7] = '\x7f';
    WriteFile("huge.bin", huge);
    std::string negative = good;
    // Byte 11 is the highest byte of the column count; 0x80 sets its sign bit and makes the count
    // negative.
    negative[11] = '\x80';
    WriteFile("negative.bin", negative);

    struct Case {
        const char* file;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"absent.bin", "matrix loadbin(absent.bin) error : cannot open file\n"},
        {"short.bin", "matrix loadbin(short.bin) error : file shorter than its header announces\n"},
        {"header.bin", "matrix loadbin(header.bin) error : file shorter than its header announces\n"},
        {"huge.bin", "matrix loadbin(huge.bin) error : bad dimensions\n"},
        {"negative.bin", "matrix loadbin(negative.bin) error : bad dimensions\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Starts as 3x3 so that the zero sizes below prove that a failed load empties the matrix
        // instead of keeping its old content. The attached view must survive this as well.
        matrix target(3, 3);
        submatrix view(target, 1, 1, 1, 1);
        target.loadbin(c.file);
        EXPECT_EQ(target.rows(), 0);
        EXPECT_EQ(target.cols(), 0);
        EXPECT_EQ(target.size(), 0);
        EXPECT_EQ(TraceErr(), c.message);
        // Each case expects its own message alone, so the trace is cleared before the next one.
        fs::remove("stderr.txt");
    }
    // The view of the emptied matrix is refused rather than read.
    ExpectFatal(
        [] {
            matrix target(3, 3);
            submatrix view(target, 1, 1, 1, 1);
            target.loadbin("absent.bin");
            (void)view(1, 1);
        },
        1,
        "matrix loadbin(absent.bin) error : cannot open file\n"
        "SubMatrix operator () error : index exceed matrix dimension.\n");

    WriteFile("bad.bin", "PMBX" + good.substr(4));
    // Only the signature differs from a valid file, and this ends the program, whereas the damaged
    // files above merely leave an empty matrix.
    ExpectFatal([] { matrix t; t.loadbin("bad.bin"); }, 1, "matrix loadbin(bad.bin) error : bad signature\n");
}

TEST_F(MatrixFiles, WritersReportFilesTheyCannotCreate) {
    matrix m(1, 1);
    // A file that cannot be created is reported without ending the program, so both writers run
    // here and their messages follow each other.
    m.savebin("no-such-dir/m.bin");
    m.save("no-such-dir/m.txt", '.');
    EXPECT_EQ(TraceErr(),
              "matrix savebin(no-such-dir/m.bin) error : cannot create file\n"
              "matrix save(no-such-dir/m.txt) error : cannot create file\n");
}

}  // namespace
