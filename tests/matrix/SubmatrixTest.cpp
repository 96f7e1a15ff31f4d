// Views: windows into a matrix's table, nesting, reference counting, views
// that outlive their matrix.
#include "matrix/Calcmat.h"
#include "matrix/MatrixTestSupport.h"

#include <memory>

using namespace orvi::testing;

namespace {

// Follows views from creation to destruction: they read and write the table of their matrix, join
// its counter and list, and keep the table alive after the matrix is gone. Assigning, resizing or
// merging the matrix must refresh attached views, which keep their line and column window.
// Arithmetic on a view changes the parent's elements, while a matrix built from a view is a
// separate copy. A bad window or index ends the program, whereas a refused search writes a message
// and returns 0.
class Views : public MatrixTest {};

TEST_F(Views, WindowReadsAndWritesTheParent) {
    // One row more than the largest window needs, and two columns, so an access at the wrong place
    // gives a visibly different number.
    matrix m = Rows({{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}});
    submatrix v(m, 2, 3, 1, 1);
    EXPECT_EQ(v.rows(), 2);
    EXPECT_EQ(v.cols(), 1);
    EXPECT_EQ(v.size(), 2);
    v(2, 1) = 7;
    EXPECT_EQ(m(3, 1), 7.0);
    EXPECT_EQ(v(1), 3.0);  // vector form

    submatrix nested(v, 2, 2, 1, 1);
    EXPECT_EQ(nested(1, 1), 7.0);
    nested(1, 1) = -3;
    EXPECT_EQ(m(3, 1), -3.0);

    submatrix whole(m);
    EXPECT_EQ(whole.rows(), 5);
    EXPECT_EQ(whole(5, 2), 10.0);
    submatrix row = whole.vec_line(4);
    EXPECT_EQ(Elements(row), (std::vector<double>{7, 8}));
    submatrix column = whole.vec_col(2);
    EXPECT_EQ(column(5), 10.0);

    v.fill(0);
    EXPECT_EQ(Elements(m.vec_col(1)), (std::vector<double>{1, 0, 0, 7, 9}));
}

TEST_F(Views, CountsAndListsFollowViews) {
    matrix m(4, 4);
    // The matrix itself counts as the first user of its table.
    EXPECT_EQ(*m.cpt, 1);
    {
        submatrix a(m, 1, 2, 1, 2);
        submatrix b(m, 3, 4, 3, 4);
        EXPECT_EQ(*m.cpt, 3);
        // The newest view stands at the head of the list.
        EXPECT_EQ(*m.sublist, &b);
        submatrix c(a);
        EXPECT_EQ(*m.cpt, 4);
        // Not attached to a table yet, so the count rises only with the assignment below.
        submatrix d;
        d = b;
        EXPECT_EQ(*m.cpt, 5);
        // Assigning again gives up one use and takes another of the same table, so the count stays
        // at 5 while the view grows to the whole matrix.
        d = m;
        EXPECT_EQ(*m.cpt, 5);
        EXPECT_EQ(d.rows(), 4);
    }
    EXPECT_EQ(*m.cpt, 1);
    EXPECT_EQ(*m.sublist, nullptr);
}

TEST_F(Views, ViewsOutliveTheirMatrix) {
    // Held by pointers so that the test can choose the order in which matrix and views are
    // destroyed.
    auto m = std::make_unique<matrix>(Rows({{1, 2}, {3, 4}}));
    auto v1 = std::make_unique<submatrix>(*m, 1, 2, 2, 2);
    auto v2 = std::make_unique<submatrix>(*m, 2, 2, 1, 2);
    EXPECT_EQ(*m->cpt, 3);
    m.reset();
    EXPECT_EQ(Elements(*v1), (std::vector<double>{2, 4}));
    (*v2)(1, 1) = 30;
    // The matrix has given up its share, leaving one for each of the two views.
    EXPECT_EQ(*v2->subcpt, 2);
    // Views of the orphaned table still copy and nest.
    auto nested = std::make_unique<submatrix>(*v2, 1, 1, 2, 2);
    EXPECT_EQ((*nested)(1, 1), 4.0);
    { submatrix copy(*nested); EXPECT_EQ(*copy.subcpt, 4); }
    v1.reset();
    v2.reset();
    // With the nested view still in use the table must not be released yet; the message comes only
    // when the last view goes.
    EXPECT_EQ(TraceOut(), "");
    nested.reset();
    EXPECT_EQ(TraceOut(), "tableau detruit, plus de reference\n ");
}

TEST_F(Views, LargeTablesOutliveTheirMatrixToo) {
    submatrix kept;
    {
        matrix m(50, 2);
        m(50, 2) = 8;
        // The temporary view is destroyed at the end of this statement, so the assigned one must
        // hold its own share of the table before the matrix goes too.
        kept = submatrix(m, 40, 50, 2, 2);
    }
    EXPECT_EQ(kept(11), 8.0);
    EXPECT_EQ(kept.sum(), 8.0);
}

TEST_F(Views, ReallocationRefreshesViews) {
    matrix m = Rows({{1, 2}, {3, 4}});
    submatrix v(m, 1, 2, 1, 1);
    m = Rows({{10, 20, 30}, {40, 50, 60}, {70, 80, 90}});
    EXPECT_EQ(Elements(v), (std::vector<double>{10, 40}));
    m.resize(3, 4);
    EXPECT_EQ(v(2, 1), 40.0);
    m.merge(Rows({{1, 1, 1, 1}}));
    EXPECT_EQ(v(1, 1), 10.0);
}

TEST_F(Views, MatrixFromAndAssignedFromAView) {
    matrix m = Rows({{1, 2, 3}, {4, 5, 6}});
    submatrix v(m, 1, 2, 2, 3);
    matrix copy(v);
    EXPECT_EQ(Elements(copy), (std::vector<double>{2, 3, 5, 6}));
    matrix target(1, 1);
    target = v;
    EXPECT_EQ(target.rows(), 2);
    EXPECT_EQ(Elements(target), (std::vector<double>{2, 3, 5, 6}));
    // The source elements lie in the table that the assignment replaces and reshapes from 2x3 to
    // 2x2, so they must not be overwritten before they are read.
    m = v;  // a matrix assigned from a view of itself
    EXPECT_EQ(Elements(m), (std::vector<double>{2, 3, 5, 6}));
    EXPECT_TRUE(m == copy);
}

TEST_F(Views, InPlaceArithmeticOnAWindow) {
    matrix m = Rows({{1, 2}, {3, 4}});
    submatrix v(m, 1, 2, 2, 2);
    // The subtraction works on the window itself: column 2 of the matrix goes from {2, 4} to {1,
    // 3}, and the result is a view of the same shape.
    submatrix r = v - 1.0;
    EXPECT_EQ(Elements(m), (std::vector<double>{1, 1, 3, 3}));
    EXPECT_EQ(r.rows(), 2);
    v -= 1.0;
    v /= 2.0;
    EXPECT_EQ(Elements(m), (std::vector<double>{1, 0, 3, 1}));
}

TEST_F(Views, NeverAttachedViewReportsOnDestruction) {
    { submatrix unused; }
    EXPECT_EQ(TraceErr(), "~submatrix() error : subcpt is allready 0\n");
    // No table was attached, so none is released and the release message must not appear.
    EXPECT_EQ(TraceOut(), "");
}

TEST_F(Views, StatisticsAndSearchesOnViews) {
    // The zeros and nines beside the column would change the sum and the extremes if a call read
    // outside the window.
    matrix m = Rows({{0, 1, 9}, {0, MISSING_VALUE, 9}, {0, 3, 9}, {0, 2, 9}});
    submatrix v(m, 1, 4, 2, 2);
    EXPECT_EQ(v.sum(), 6.0);
    EXPECT_EQ(v.mean(0), 2.0);
    // The three present values 1, 3 and 2 have mean 2, so the variance is (1 + 1 + 0) / 2 = 1.
    EXPECT_EQ(v.var(1), 1.0);
    EXPECT_EQ(v.mini(0), 1.0);
    EXPECT_EQ(v.maxi(1), 3.0);
    EXPECT_EQ(v.find(3.0), 3);
    // The missing value keeps its place in the numbering, so 2 is found at position 4.
    EXPECT_EQ(v.find(2.0, 1), 4);
    EXPECT_EQ(v.find(1.0, 1, 2), 0);
    // 2 is 0.4 away and 3 is 0.6 away, so the last line is nearest.
    EXPECT_EQ(v.find_nearest(2.4), 4);
    EXPECT_EQ(v.find_nearest(0.0, 1), 1);

    submatrix block(m, 1, 2, 1, 2);
    // A search without a column needs a view that is a vector, unlike the same search on a matrix,
    // which covers all elements.
    EXPECT_EQ(block.find(1.0), 0);
    EXPECT_EQ(block.find(1.0, 3), 0);
    EXPECT_EQ(block.find(1.0, 0, 1), 0);
    EXPECT_EQ(block.find(1.0, 1, 3), 0);
    EXPECT_EQ(block.find_nearest(1.0), 0);
    EXPECT_EQ(block.find_nearest(1.0, 3), 0);
    EXPECT_EQ(TraceErr(),
              "submatrix::find() error : don't work with submatrix, but subvector"
              "submatrix::find() error : col exceed submatrix dimension"
              "submatrix::find() error : indice <=0"
              "submatrix::find() error : start exceed submatrix dimension"
              "submatrix::find_nearest() error : don't work with matrix, but vector"
              "submatrix::find_nearest() error : col exceed submatrix dimension");
    // Of the six refusals, only the one for an index of 0 is written to both traces.
    EXPECT_EQ(TraceOut(), "submatrix::find() error : indice <=0");
}

TEST_F(Views, FatalViewErrors) {
    const std::string window = "submatrix(matrix,lmin,lmax,cmin,cmax) error : inner dimension must agree !\n";
    ExpectFatal([] { matrix m(5, 2); submatrix v(m, 2, 6, 1, 1); }, 1, window);
    // A reversed range is fatal for a view, whereas extracting it from a single-column matrix
    // gives an empty result.
    ExpectFatal([] { matrix m(5, 2); submatrix v(m, 3, 2, 1, 1); }, 1, window);
    // The nested window is checked against the 2 lines of the outer view, although the matrix
    // itself has 5.
    ExpectFatal([] { matrix m(5, 2); submatrix v(m, 2, 3, 1, 1); submatrix w(v, 1, 5, 1, 1); }, 1, window);
    ExpectFatal([] { matrix m(5, 2); submatrix v(m, 2, 3, 1, 2); (void)v(3, 1); }, 1,
                "SubMatrix operator () error : index exceed matrix dimension.\n");
    // One index is accepted only for a view that is a vector; this one has two columns.
    ExpectFatal([] { matrix m(5, 2); submatrix v(m, 2, 3, 1, 2); (void)v(1); }, 1,
                "SubMatrix operator () error : 2 index required.\n");
    ExpectFatal([] { matrix m(5, 2); submatrix v(m); (void)v.vec_col(3); }, 1,
                "submatrix.vec_col(ind col) error : indice exceed submatrix dimension !\n");
    ExpectFatal([] { matrix m(5, 2); submatrix v(m); (void)v.vec_line(0); }, 1,
                "submatrix.vec_line(ind line) error : indice exceed submatrix dimension !\n");
    // A window that no longer fits its shrunk parent is not read past the table.
    ExpectFatal(
        [] {
            matrix m(5, 1);
            submatrix v(m, 4, 5, 1, 1);
            m.resize(2);
            (void)v(2, 1);
        },
        1, "SubMatrix operator () error : index exceed matrix dimension.\n");
}

}  // namespace
