// byte_matrix: pixel tables with the access rules, registry and resize of matrix.
#include "matrix/Calcmat.h"
#include "matrix/MatrixTestSupport.h"

#include <cstdio>
#include <fstream>
#include <sstream>

using namespace orvi::testing;

namespace {

// Checks byte_matrix through its public calls: shape changes, copies, extremes, raw and text
// output, and the registry count nbo. Parentheses index from 1 and brackets from 0, so both forms
// reach the same row-major table. Some bad arguments only leave a trace message, while bad
// indices, bad resizes and a second allocation end the process with status 1.
class ByteMatrix : public MatrixTest {};

TEST_F(ByteMatrix, ConstructionResizeAndAssignment) {
    byte_matrix d;
    EXPECT_EQ(d.size(), 1);
    EXPECT_EQ(d(1, 1), 0);
    d.resize(3, 4);
    EXPECT_EQ(d.size(), 12);
    EXPECT_EQ(d.maxi(0), 0);

    byte_matrix m(3, 4);
    for (int k = 0; k < 12; ++k) m[k] = static_cast<unsigned char>(k + 1);
    byte_matrix copy(m);
    copy(1, 1) = 200;
    EXPECT_EQ(m(1, 1), 1);
    // Shrinking keeps cells by row and column, not the first four stored values: old row 2 began
    // with 5, so (2,1) is 5 and not 3.
    m.resize(2, 2);
    EXPECT_EQ(m(1, 1), 1);
    EXPECT_EQ(m(1, 2), 2);
    EXPECT_EQ(m(2, 1), 5);
    EXPECT_EQ(m(2, 2), 6);
    m.resize(3, 3);
    EXPECT_EQ(m(3, 3), 0);
    EXPECT_EQ(m(2, 2), 6);

    byte_matrix wide(100, 50);
    byte_matrix tall(50, 100);
    // Both shapes hold 5000 elements, so the assignment changes the shape but must reuse this
    // table.
    unsigned char* table = tall.tab;
    tall = wide;
    EXPECT_EQ(tall.rows(), 100);
    EXPECT_EQ(tall.cols(), 50);
    EXPECT_EQ(tall.tab, table);

    byte_matrix one(static_cast<unsigned char>(7));
    EXPECT_EQ(one[0], 7);
    one.zeros();
    EXPECT_EQ(one[0], 0);
}

TEST_F(ByteMatrix, ExtremesCountEveryElement) {
    byte_matrix m(1, 3);
    m(1, 1) = 7;
    m(1, 2) = 3;
    m(1, 3) = 200;
    // Argument 0 searches the whole table and a positive one a single column; a column out of
    // range yields 0 and a message.
    EXPECT_EQ(m.mini(0), 3);
    EXPECT_EQ(m.maxi(0), 200);
    EXPECT_EQ(m.mini(3), 200);
    EXPECT_EQ(byte_matrix(0, 0).mini(0), 255);
    EXPECT_EQ(m.maxi(4), 0);
    EXPECT_EQ(TraceErr(), "Matrix::mini() error : indice col out of range\n");
}

TEST_F(ByteMatrix, RawTransferAndText) {
    byte_matrix m(2, 3);
    for (int k = 0; k < 6; ++k) m[k] = static_cast<unsigned char>(k * 50);
    {
        // The block closes the stream, which flushes the six bytes before the file is read back.
        std::ofstream out("raw.bin", std::ios::binary);
        EXPECT_EQ(m.write_raw(out), 6);
    }
    std::FILE* file = std::fopen("raw.bin", "rb");
    ASSERT_NE(file, nullptr);
    byte_matrix back(2, 3);
    EXPECT_EQ(back.read_raw(file), 6);
    std::fclose(file);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(back[k], m[k]);
    byte_matrix larger(3, 3);
    std::ifstream in("raw.bin", std::ios::binary);
    EXPECT_EQ(larger.read_raw(in), 6);  // a short read shows in the count

    std::ostringstream text;
    // Values are padded to width three with no separator, so 50 and 100 print as " 50100".
    m.print_bytes(text);
    EXPECT_EQ(text.str(), "  0 50100\n150200250\n");
    m.save("bytes.txt");
    EXPECT_EQ(ReadFile("bytes.txt"), text.str());
}

TEST_F(ByteMatrix, RegistryAndFatalPaths) {
    const int before = nbo;
    {
        byte_matrix a(2, 2), b;
        EXPECT_EQ(nbo, before + 2);
    }
    EXPECT_EQ(nbo, before);
    ExpectFatal([] { byte_matrix m(3, 4); (void)m(4, 1); }, 1, "Matrix operator () : Index exceed matrix dimensions.\n");
    ExpectFatal([] { byte_matrix m(3, 4); (void)m[12]; }, 1, "Error : matrix[12]: index out of range! Exit...\n");
    ExpectFatal([] { byte_matrix m(3, 4); m.resize(0, 1); }, 1, "matrix resize(0,1) error : bad dimensions !\n");
    ExpectFatal([] { byte_matrix m(3, 4); m.newtab(2); }, 1, "Double allocation dans newtab ! Program exit ... \n");
}

}  // namespace
