// Reshaping in place, extraction, column operations, statistics, extremes,
// searches and the row sort.
#include "matrix/Calcmat.h"
#include "matrix/MatrixTestSupport.h"

#include <thread>

using namespace orvi::testing;

namespace {

// Exercises the calls that change a matrix in place (resize, merge, joint, deletions, fills, sort)
// and those that read from it (extraction, statistics, searches). Matrices are small enough for
// the expected elements to be written out in row order, and larger ones are filled by a formula
// from which the result can be derived. Row, column and search positions count from 1, and 0
// stands for "not found". Bad arguments have three outcomes, which the tests keep apart: clamping
// to the nearest column or row, a message with a neutral result, or the end of the program.
class Reshape : public MatrixTest {};

TEST_F(Reshape, ResizeVectorsAndMatrices) {
    matrix v = Column({1, 2, 3});
    v.resize(5);
    EXPECT_EQ(v.rows(), 5);
    EXPECT_EQ(Elements(v), (std::vector<double>{1, 2, 3, 0, 0}));
    // Kept to show that shrinking reuses the same table, so the address does not change.
    double* table = v.tab;
    v.resize(2);
    EXPECT_EQ(Elements(v), (std::vector<double>{1, 2}));
    EXPECT_EQ(v.tab, table);

    matrix row = Rows({{1, 2}});
    // A single row grows along its columns and stays a row, while the column above grows along its
    // rows.
    row.resize(4);
    EXPECT_EQ(row.rows(), 1);
    EXPECT_EQ(Elements(row), (std::vector<double>{1, 2, 0, 0}));

    matrix single(9.0);
    single.resize(60);  // grows past the inline table, a column
    EXPECT_EQ(single.rows(), 60);
    EXPECT_EQ(single(1), 9.0);
    EXPECT_EQ(single(60), 0.0);

    matrix square = Rows({{1, 2}, {3, 4}});
    square.resize(4);  // same size: accepted on any shape
    EXPECT_EQ(square.rows(), 2);
    // Growing in both directions has to move elements: the 3 at (2,1) goes from index 2 to index 3
    // of the table because a row is now 3 long.
    square.resize(3, 3);
    EXPECT_EQ(Elements(square), (std::vector<double>{1, 2, 0, 3, 4, 0, 0, 0, 0}));
    square.resize(1, 1);
    EXPECT_EQ(Elements(square), (std::vector<double>{1}));

    // With one argument on a true matrix the new shape is ambiguous, so only the present size, 4,
    // would be accepted.
    ExpectFatal([] { matrix m(2, 2); m.resize(6); }, 1, "matrix resize(6) error : two parameters required\n");
    ExpectFatal([] { matrix m(2, 2); m.resize(0, 3); }, 1, "matrix resize(0,3) error : bad dimensions !\n");
}

// matrix and byte_matrix share one reshaping rule: the common top-left block
// keeps its values, everything else is zero, across tables inside the object
// and on the heap, and views see the new shape.
TEST_F(Reshape, ResizeKeepsTheCommonBlockOfBothTableKinds) {
    struct Case {
        int rows, cols, new_rows, new_cols;
    };
    // The shapes grow, shrink and do both at once. In 1x40 to 40x1 the size stays 40 but only
    // (1,1) is common, so the other 39 elements must become zero; 10x10 to 3x20 loses rows while
    // gaining columns.
    const Case cases[] = {{3, 4, 2, 2}, {2, 2, 3, 3},  {6, 8, 7, 9},  {7, 9, 6, 8},
                          {1, 40, 40, 1}, {10, 10, 3, 20}, {3, 14, 1, 14}, {5, 5, 5, 2}};
    for (const Case& c : cases) {
        matrix m(c.rows, c.cols);
        byte_matrix b(c.rows, c.cols);
        // Values start at 1 so that a kept element is never mistaken for a cleared one. The
        // largest table has 100 elements, which still fits an unsigned char.
        for (int k = 0; k < m.size(); ++k) {
            m[k] = k + 1;
            b[k] = static_cast<unsigned char>(k + 1);
        }
        // Attached before the resize, so the checks on its pointer and row count show whether the
        // view was brought up to date.
        submatrix view(m);
        m.resize(c.new_rows, c.new_cols);
        b.resize(c.new_rows, c.new_cols);
        ASSERT_EQ(m.rows(), c.new_rows);
        ASSERT_EQ(m.cols(), c.new_cols);
        ASSERT_EQ(b.rows(), c.new_rows);
        ASSERT_EQ(b.cols(), c.new_cols);
        EXPECT_EQ(view.ptab, m.tab);
        EXPECT_EQ(view.pli, c.new_rows);
        for (int i = 1; i <= c.new_rows; ++i)
            for (int j = 1; j <= c.new_cols; ++j) {
                const bool kept = i <= c.rows && j <= c.cols;
                // A kept element still has the value given by its old place, so the old column
                // count is used. From 2x2 to 3x3, (2,1) expects 1*2 + 1 = 3.
                const int expected = kept ? (i - 1) * c.cols + j : 0;
                ASSERT_EQ(m(i, j), expected) << c.rows << "x" << c.cols << " " << i << "," << j;
                ASSERT_EQ(b(i, j), expected) << c.rows << "x" << c.cols << " " << i << "," << j;
            }
    }
    // Once its table has been released, a matrix or byte_matrix cannot be resized back into use;
    // the attempt ends the program.
    ExpectFatal([] { matrix m(2, 2); m.free_tab(); m.resize(3, 3); }, 1, "tab not alloc... ");
    ExpectFatal([] { byte_matrix m(2, 2); m.free_tab(); m.resize(3, 3); }, 1, "tab not alloc... ");
}

TEST_F(Reshape, MergeAndJoint) {
    matrix m = Rows({{1, 2, 3}, {4, 5, 6}});
    m.merge(Rows({{7, 8, 9}}));
    EXPECT_EQ(m.rows(), 3);
    EXPECT_EQ(Elements(m.vec_line(3)), (std::vector<double>{7, 8, 9}));
    // Source and destination are one object, so the rows must be read correctly although the call
    // itself changes the row count from 3 to 6. Row 6 is then a copy of row 3.
    m.merge(m);  // with itself
    EXPECT_EQ(m.rows(), 6);
    EXPECT_EQ(m(6, 3), 9.0);

    matrix j = Rows({{1}, {2}});
    matrix wide = Rows({{0, 3, 4}, {0, 5, 6}});
    // The argument is a view of columns 2 to 3, so the zeros in the first column of wide must not
    // be taken over.
    j.joint(submatrix(wide, 1, 2, 2, 3));
    EXPECT_EQ(Elements(j), (std::vector<double>{1, 3, 4, 2, 5, 6}));
    j.joint(j);
    EXPECT_EQ(j.cols(), 6);

    // Merging adds rows and so compares the column counts, 3 and 2; joining adds columns and
    // compares the row counts.
    ExpectFatal([] { matrix a(2, 3); a.merge(matrix(2, 2)); }, 1,
                "matrix merge() error : size1 = 3 size2 = 2 dimensions must be equal!\n");
    ExpectFatal([] { matrix a(2, 3); a.joint(matrix(3, 3)); }, 1,
                "matrix joint() error : size1 = 2 size2 = 3 dimensions must be equal!\n");
}

TEST_F(Reshape, DeleteColumnsAndRows) {
    struct Case {
        const char* name;
        int column;
        std::vector<double> expected;
    };
    // A column number outside the matrix is clamped: 0 removes the first column and 9 the last.
    const std::vector<Case> cases = {
        {"first", 1, {2, 3, 5, 6}}, {"middle", 2, {1, 3, 4, 6}}, {"last", 3, {1, 2, 4, 5}},
        {"below 1", 0, {2, 3, 5, 6}}, {"above", 9, {1, 2, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        matrix m = Rows({{1, 2, 3}, {4, 5, 6}});
        m.del_col(c.column);
        EXPECT_EQ(m.cols(), 2);
        EXPECT_EQ(Elements(m), c.expected);
    }
    matrix lines = Rows({{1, 2}, {3, 4}, {5, 6}});
    lines.del_line(2);
    EXPECT_EQ(Elements(lines), (std::vector<double>{1, 2, 5, 6}));
    lines.del_line(7);
    EXPECT_EQ(Elements(lines), (std::vector<double>{1, 2}));

    // The only column or row cannot be removed: the matrix keeps its shape, a message is written
    // and the program goes on.
    matrix narrow(2, 1), flat(1, 2);
    narrow.del_col(1);
    flat.del_line(1);
    EXPECT_EQ(narrow.cols(), 1);
    EXPECT_EQ(flat.rows(), 1);
    EXPECT_EQ(TraceErr(),
              "matrix.del_col() error : inner dimension must agree !"
              "matrix.del_line() error : inner dimension must agree !");
    ExpectFatal([] { matrix m(3, 2); m.del_line(0); }, 1, "Error : matrix[-2]: index out of range! Exit...\n");
}

TEST_F(Reshape, Extraction) {
    matrix m = Rows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}});
    EXPECT_EQ(Elements(m.vec_line(2)), (std::vector<double>{4, 5, 6}));
    matrix c = m.vec_col(3);
    EXPECT_EQ(c.rows(), 4);
    EXPECT_EQ(Elements(c), (std::vector<double>{3, 6, 9, 12}));
    // The arguments are first line, last line, first column, last column, with both ends included.
    matrix block = m.submat(2, 3, 2, 3);
    EXPECT_EQ(Elements(block), (std::vector<double>{5, 6, 8, 9}));
    matrix column = m.vec_col(1);
    // On a single column, a last line before the first gives an empty matrix rather than an error.
    EXPECT_EQ(column.submat(3, 2, 1, 1).size(), 0);

    ExpectFatal([] { matrix(4, 1).submat(1, 5, 1, 1); }, 1, "matrix.submat(1,5,1,1) error : inner dimension must agree !");
    ExpectFatal([] { matrix(4, 1).submat(0, 2, 1, 1); }, 1, "Error : matrix[-1]: index out of range! Exit...\n");
    ExpectFatal([] { matrix(4, 2).vec_line(5); }, 1, "matrix.vec_line() error : inner dimension must agree !");
    ExpectFatal([] { matrix(4, 2).vec_col(0); }, 1, "matrix.vec_col() error : inner dimension must agree !");
}

TEST_F(Reshape, ColumnAndDiagonalOperations) {
    matrix m = Rows({{1, 2}, {3, 4}});
    // The first argument is the source and the second the destination: column 2 receives 1 and 3.
    m.copy_col(1, 2);
    EXPECT_EQ(Elements(m), (std::vector<double>{1, 1, 3, 3}));
    m.fill_col(2, 9);
    m.swap_col(1, 2);
    EXPECT_EQ(Elements(m), (std::vector<double>{9, 1, 9, 3}));
    m.fill_line(1, 0);
    // Only (1,1) and (2,2) change; the 9 at (2,1) stays from the earlier fill, and the trace is 5
    // + 5.
    m.fill_diag(5);
    EXPECT_EQ(Elements(m), (std::vector<double>{5, 0, 9, 5}));
    EXPECT_EQ(m.trace(), 10.0);

    // The two fill calls report a bad column or line with the same text as the column swap.
    const char* swap_text = "matrix.swap_col() error : inner dimension must agree !";
    ExpectFatal([] { matrix(2, 2).swap_col(1, 3); }, 1, swap_text);
    ExpectFatal([] { matrix(2, 2).fill_col(0, 1); }, 1, swap_text);
    ExpectFatal([] { matrix(2, 2).fill_line(3, 1); }, 1, swap_text);
    ExpectFatal([] { matrix(2, 3).fill_diag(1); }, 1, "matrix.fill_diag() error : inner dimension must agree !");
    // The column message does not end the program by itself; the element access that follows does,
    // so both texts are expected.
    ExpectFatal([] { matrix(2, 2).copy_col(3, 1); }, 1,
                "matrix::copy_col() error : col exceed matrix dimension"
                "Matrix operator () : Index exceed matrix dimensions.\n");
}

TEST_F(Reshape, StatisticsSkipMissingValues) {
    const double M = MISSING_VALUE;
    struct Case {
        const char* name;
        matrix m;
        int column;
        double sum, mean, var, mini, maxi;
    };
    // Column 0 is used for the single-column matrices. The variance divides by the count of
    // present values less one: 10, 20 and 60 have mean 30 and give (400 + 100 + 900) / 2 = 700.
    // With one value left it is therefore missing. If nothing is present, the minimum and maximum
    // keep opposite extreme values. The sum takes no column and covers the whole matrix, hence 94
    // in the fourth case.
    const std::vector<Case> cases = {
        {"column with a gap", Column({1, M, 3}), 0, 4, 2, 2, 1, 3},
        {"one value left", Column({5, M}), 0, 5, 5, M, 5, 5},
        {"all missing", Column({M, M}), 0, M, M, M, MAX_FLOAT_VALUE, -MAX_FLOAT_VALUE},
        {"one column of two", Rows({{1, 10}, {M, 20}, {3, 60}}), 2, 94, 30, 700, 10, 60},
        {"ties", Column({4, M, 2, 2}), 0, 8, 8.0 / 3, 4.0 / 3, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.m.sum(), c.sum);
        // Mean and variance are compared with a small tolerance because results such as 8/3 are
        // rounded; sums and extremes must match exactly.
        EXPECT_DOUBLE_EQ(c.m.mean(c.column), c.mean);
        EXPECT_DOUBLE_EQ(c.m.var(c.column), c.var);
        EXPECT_EQ(c.m.mini(c.column), c.mini);
        EXPECT_EQ(c.m.maxi(c.column), c.maxi);
    }
    EXPECT_EQ(matrix(0, 3).sum(), MISSING_VALUE);
    // The missing values lie off the diagonal and must not affect the trace.
    EXPECT_EQ(Rows({{1, M}, {M, 2}}).trace(), 1 + 2.0);
    // A column number outside the matrix gives 0.0 and a message instead of ending the program.
    EXPECT_EQ(Rows({{1, 2}}).mini(3), 0.0);
    EXPECT_EQ(Rows({{1, 2}}).maxi(-1), 0.0);
    EXPECT_EQ(TraceErr(), "Matrix::mini() error : indice col out of range\n"
                          "Matrix::mini() error : indice col out of range\n");
}

TEST_F(Reshape, Searches) {
    matrix m = Rows({{1, 5}, {2, 5}, {3, 7}, {2, 5}});
    EXPECT_EQ(m.nb_find(5.0), 3);
    EXPECT_EQ(m.nb_find(2.0, 1), 2);
    // Without a column, the result is the position in row order: 7 stands at (3,2), so 2*2 + 2 =
    // 6. With a column it is the row number.
    EXPECT_EQ(m.find(7.0), 6);
    EXPECT_EQ(m.find(8.0), 0);
    EXPECT_EQ(m.find(2.0, 1), 2);
    // The third argument is the row where the search starts, so the 2 in row 2 is passed over and
    // row 4 is found.
    EXPECT_EQ(m.find(2.0, 1, 3), 4);
    EXPECT_EQ(m.find_nearest(6.1, 2), 3);
    // 2 and 3 are equally far from 2.5, and the first one wins.
    EXPECT_EQ(Column({1, 2, 3}).find_nearest(2.5), 2);
    EXPECT_EQ(Rows({{1, 2, 3}}).find_nearest(2.6), 3);
    EXPECT_EQ(TraceErr(), "");

    EXPECT_EQ(m.nb_find(2.0, 3), 0);
    EXPECT_EQ(m.find(2.0, 3), 0);
    EXPECT_EQ(m.find(5.0, 3, 1), 0);
    // The matrix has 4 rows, so a start at 5 is refused with its own message.
    EXPECT_EQ(m.find(5.0, 1, 5), 0);
    // With two columns and none chosen there is no single vector to search, so the call is
    // refused.
    EXPECT_EQ(m.find_nearest(1.0), 0);
    EXPECT_EQ(m.find_nearest(1.0, 3), 0);
    EXPECT_EQ(TraceErr(),
              "matrix::find() error : col exceed matrix dimension"
              "matrix::find() error : col exceed matrix dimension"
              "matrix::find() error : col exceed matrix dimension"
              "matrix::find() error : start exceed matrix dimension"
              "matrix::find_nearest() error : don't work with matrix, but vector"
              "matrix::find_nearest() error : col exceed matrix dimension");
    // The refusals so far wrote to the error trace only. A start of 0 is the one that also reaches
    // the standard output trace.
    EXPECT_EQ(TraceOut(), "");
    EXPECT_EQ(m.find(5.0, 1, 0), 0);
    EXPECT_EQ(TraceOut(), "matrix::find() error : indice <=0");
}

TEST_F(Reshape, FindIndiceErrorGoesToBothTraces) {
    EXPECT_EQ(Column({5}).find(5.0, 1, 0), 0);
    EXPECT_EQ(TraceErr(), "matrix::find() error : indice <=0");
    EXPECT_EQ(TraceOut(), "matrix::find() error : indice <=0");
}

TEST_F(Reshape, SortOrdersRowsLexicographically) {
    // The two rows that begin with 1 are ordered by their second element, 3 before 5.
    matrix rows = Rows({{2, 1}, {1, 5}, {1, 3}});
    rows.sort();
    EXPECT_EQ(Elements(rows), (std::vector<double>{1, 3, 1, 5, 2, 1}));

    // The repeated 3 must appear twice in the result.
    matrix five = Column({5, -1, 3, 3, 0});
    five.sort();
    EXPECT_EQ(Elements(five), (std::vector<double>{-1, 0, 3, 3, 5}));

    // Long columns and wide rows take the general path.
    matrix many(100, 1);
    // Since 101 is prime, the remainders are the numbers 1 to 100, each once, in scattered order.
    for (int i = 1; i <= 100; ++i) many(i) = (i * 37) % 101;
    many.sort();
    for (int i = 2; i <= 100; ++i) EXPECT_LE(many(i - 1), many(i));

    matrix wide(40, 3);
    for (int i = 1; i <= 40; ++i) {
        // Only three different first elements for 40 rows, so the second column has to decide most
        // of the order.
        wide(i, 1) = i % 3;
        wide(i, 2) = -i;
        wide(i, 3) = i;
    }
    wide.sort();
    for (int i = 2; i <= 40; ++i) {
        // The second comparison can be strict because the values -i are all different.
        bool ordered = wide(i - 1, 1) < wide(i, 1) || (wide(i - 1, 1) == wide(i, 1) && wide(i - 1, 2) < wide(i, 2));
        EXPECT_TRUE(ordered) << i;
        EXPECT_EQ(wide(i, 3), -wide(i, 2));  // rows move as a whole
    }
}

TEST_F(Reshape, SortsRunOnSeveralThreadsAtOnce) {
    // The worker collects its result in a flag of its own instead of using test macros, so the
    // main thread does the reporting.
    auto work = [](int width, bool* ok) {
        *ok = true;
        for (int round = 0; round < 200; ++round) {
            matrix m(30, width);
            // As 7 and 30 share no factor, column 1 holds 0 to 29 in mixed order, shifted by the
            // round. The other columns are negative, so comparing the wrong column would show.
            for (int i = 1; i <= 30; ++i)
                for (int j = 1; j <= width; ++j) m(i, j) = ((i * 7 + round) % 30) * (j == 1 ? 1 : -1);
            m.sort();
            for (int i = 2; i <= 30; ++i) *ok = *ok && m(i - 1, 1) <= m(i, 1);
        }
    };
    // Both start as false, so a worker that never ran would fail the test.
    bool ok1 = false, ok2 = false;
    // Different widths make the sorts compare and move rows of different lengths at once; row
    // width kept in shared state could be overwritten by the other thread.
    std::thread a(work, 2, &ok1), b(work, 5, &ok2);
    // The flags may be read only after both threads have ended.
    a.join();
    b.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

}  // namespace
