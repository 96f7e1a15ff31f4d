// Inverse and transpose, linear solver, symmetric inverse, eigenvalues,
// element-wise functions, comparisons and block assembly.
#include "matrix/MatrixTestSupport.h"
#include "numerics/Numerics.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace orvi::testing;

namespace {

// Adds nothing to MatrixTest; the derived name only groups these tests in a suite of their own.
class Numerics : public MatrixTest {};

// Runs each case through both forms of inverse: the one that returns the inverse, and the one that
// fills an output matrix and returns the determinant.
TEST_F(Numerics, InverseExamples) {
    struct Case {
        const char* name;
        matrix a;
        matrix expected;
        double determinant;
    };
    matrix identity(3, 3);
    identity.fill_diag(1);
    matrix diag(3, 3);
    diag(1, 1) = 2;
    diag(2, 2) = 4;
    diag(3, 3) = 8;
    matrix diag_inverse(3, 3);
    diag_inverse(1, 1) = 0.5;
    diag_inverse(2, 2) = 0.25;
    diag_inverse(3, 3) = 0.125;
    // Powers of two and permutations come out exact.
    EXPECT_TRUE(inverse(identity) == identity);
    // The reciprocals of 2, 4 and 8 are exact in binary, so == can stand here without a tolerance.
    EXPECT_TRUE(inverse(diag) == diag_inverse);
    EXPECT_TRUE(inverse(Rows({{0, 1}, {1, 0}})) == Rows({{0, 1}, {1, 0}}));
    // Determinants by hand: 2 * 4 * 8 = 64 for the diagonal, -1 for one row exchange, and 1 * 4 -
    // 2 * 3 = -2 for the general case.
    const std::vector<Case> cases = {
        {"identity", identity, identity, 1.0},
        {"diagonal", diag, diag_inverse, 64.0},
        {"exchange", Rows({{0, 1}, {1, 0}}), Rows({{0, 1}, {1, 0}}), -1.0},
        {"general", Rows({{1, 2}, {3, 4}}), Rows({{-2, 1}, {1.5, -0.5}}), -2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied before the call, so that a change made to c.a by inverse would show in the
        // comparison below.
        matrix source(c.a);
        matrix inv = inverse(c.a);
        // Must stop the test on a mismatch, since the next loop indexes expected by the size of
        // inv. Square brackets count elements from 0, parentheses count rows and columns from 1.
        ASSERT_EQ(inv.rows(), c.expected.rows());
        for (int k = 0; k < inv.size(); ++k) EXPECT_NEAR(inv[k], c.expected[k], 1e-15) << k;
        EXPECT_TRUE(c.a == source);  // the argument is received by value
        matrix out;
        EXPECT_NEAR(inverse(c.a, out), c.determinant, 1e-15);
        EXPECT_TRUE(out == inv);
    }
}

// Pins the pivoting and operation order: a 3 x 3 system whose inverse is not
// exact in binary, checked element by element against the same steps.
TEST_F(Numerics, InverseFollowsScaledPivotingExactly) {
    matrix a = Rows({{2, 1, 1}, {4, -6, 0}, {-2, 7, 2}});
    matrix inv = inverse(a);
    // Row scales 2, 6, 7: column 1 ratios 1, 2/3, 2/7, so row 1 is the first pivot.
    double w[4][4] = {{0, 0, 0, 0}, {0, 2, 1, 1}, {0, 4, -6, 0}, {0, -2, 7, 2}};
    // b starts as the identity and goes through the same row operations as w. Row 0 and column 0
    // of both are padding, which keeps the indices one-based like those of matrix.
    double b[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    double s[4] = {0, 2, 6, 7};
    // Rows are exchanged only in this index: perm[d] is the row that stands in place d, while w, b
    // and s stay where they are.
    int perm[4] = {0, 1, 2, 3};
    for (int d = 1; d <= 2; ++d) {
        double best = 0;
        int pivot = d;
        for (int p = d; p <= 3; ++p) {
            double ratio = std::fabs(w[perm[p]][d]) / s[perm[p]];
            // The strict comparison keeps the earliest row when two ratios tie; >= would choose
            // another pivot.
            if (ratio > best) best = ratio, pivot = p;
        }
        std::swap(perm[pivot], perm[d]);
        int r = perm[d];
        for (int p = d + 1; p <= 3; ++p) {
            int q = perm[p];
            // For d = 1 the factors are 4/2 = 2 and -2/2 = -1, leaving rows (-8, -2) and (8, 3).
            // For d = 2 the ratios are 8/6 and 8/7, so row 2 is the pivot, the factor is -1 and
            // the last element becomes 3 - 2 = 1.
            double f = w[q][d] / w[r][d];
            for (int j = d + 1; j <= 3; ++j) w[q][j] = w[q][j] - f * w[r][j];
            // The factor takes the place of the element it eliminates. The loop above starts at d
            // + 1 and leaves that place alone, and the update of b reads the factor from it.
            w[q][d] = f;
            for (int j = 1; j <= 3; ++j) b[q][j] = b[q][j] - w[q][d] * b[r][j];
        }
    }
    // Back substitution, one column of the inverse at a time. It runs from x[3] down to x[1]
    // because each unknown needs the later ones.
    for (int c = 1; c <= 3; ++c) {
        double x[4];
        x[3] = b[perm[3]][c] / w[perm[3]][3];
        for (int p = 2; p >= 1; --p) {
            double acc = b[perm[p]][c];
            for (int j = p + 1; j <= 3; ++j) acc = acc - w[perm[p]][j] * x[j];
            x[p] = acc / w[perm[p]][p];
        }
        for (int r = 1; r <= 3; ++r) EXPECT_EQ(inv(r, c), x[r]) << r << "," << c;
    }
    // A second check that does not depend on the steps copied above: the product with the source
    // must be the identity.
    matrix product = a * inv;
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) EXPECT_NEAR(product(i, j), i == j ? 1.0 : 0.0, 1e-14);
}

TEST_F(Numerics, SingularInverseGivesNonFiniteElementsSilently) {
    // The zero row leaves no usable pivot for column 2. Here inverse must return and stay silent,
    // whereas lusolve ends with an error for the same matrix.
    matrix inv = inverse(Rows({{1, 2}, {0, 0}}));
    bool non_finite = false;
    for (int k = 0; k < inv.size(); ++k) non_finite |= !std::isfinite(inv[k]);
    EXPECT_TRUE(non_finite);
    EXPECT_EQ(TraceErr(), "");
}

TEST_F(Numerics, NormalEquationsGiveTheInterpolatingParabola) {
    // y = 1 + 2x + 3x^2 through x = 1, 2, 4.
    matrix a = Rows({{1, 1, 1}, {1, 2, 4}, {1, 4, 16}});
    // The values follow from the polynomial: 1 + 2 + 3 = 6, 1 + 4 + 12 = 17, 1 + 8 + 48 = 57.
    matrix y = Column({6, 17, 57});
    // Least squares with as many points as coefficients passes through the points. Forming the
    // product of a with its transpose squares the condition number, hence the wider tolerance of
    // 1e-9.
    matrix c = inverse(a.transpose() * a) * a.transpose() * y;
    EXPECT_NEAR(c(1), 1.0, 1e-9);
    EXPECT_NEAR(c(2), 2.0, 1e-9);
    EXPECT_NEAR(c(3), 3.0, 1e-9);
}

TEST_F(Numerics, TransposeForms) {
    matrix a = Rows({{1, 2, 3}, {4, 5, 6}});
    matrix t = a.transpose();
    EXPECT_EQ(t.rows(), 3);
    EXPECT_EQ(Elements(t), (std::vector<double>{1, 4, 2, 5, 3, 6}));
    EXPECT_TRUE(t.transpose() == a);

    matrix general(a);
    // The in-place form also has to change the shape, from 2 x 3 to 3 x 2. The square and the
    // column below cover the cases where the shape stays or only the two dimensions swap.
    general.transpose_in_place();
    EXPECT_TRUE(general == t);
    matrix square = Rows({{1, 2}, {3, 4}});
    square.transpose_in_place();
    EXPECT_EQ(Elements(square), (std::vector<double>{1, 3, 2, 4}));
    matrix vector = Column({1, 2, 3});
    vector.transpose_in_place();
    EXPECT_EQ(vector.rows(), 1);
    EXPECT_EQ(vector.cols(), 3);
}

TEST_F(Numerics, LusolveSolvesAndRejectsSingularMatrices) {
    matrix x = lusolve(Rows({{2, 1}, {1, 3}}), Column({3, 5}));
    EXPECT_NEAR(x(1), 0.8, 1e-15);
    EXPECT_NEAR(x(2), 1.4, 1e-15);
    // The leading element is 0, so a solution without a row exchange would divide by zero.
    matrix y = lusolve(Rows({{0, 2, 1}, {1, 1, 1}, {2, 1, 0}}), Column({7, 6, 4}));
    EXPECT_NEAR(y(1), 1.0, 1e-14);
    EXPECT_NEAR(y(2), 2.0, 1e-14);
    EXPECT_NEAR(y(3), 3.0, 1e-14);
    ExpectFatal([] { lusolve(Rows({{1, 2}, {0, 0}}), Column({1, 1})); }, 1,
                "lusolve error : Singular matrix.\nProgram exit.\n");
}

TEST_F(Numerics, SymmetricInverse) {
    // The determinant is 4 * 3 - 2 * 2 = 8, which gives 3/8, -2/8 and 4/8, all exact in binary.
    EXPECT_EQ(Elements(inv_gauss_j(Rows({{4, 2}, {2, 3}}))), (std::vector<double>{0.375, -0.25, -0.25, 0.5}));
    // A negative single element is inverted, not refused; the zero diagonal further down is what
    // draws the error.
    EXPECT_EQ(Elements(inv_gauss_j(Rows({{-1}}))), (std::vector<double>{-1}));
    matrix spd = Rows({{4, 1, 2}, {1, 5, 1}, {2, 1, 6}});
    matrix product = spd * inv_gauss_j(spd);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) EXPECT_NEAR(product(i, j), i == j ? 1.0 : 0.0, 1e-14);
    ExpectFatal([] { inv_gauss_j(Rows({{0, 1}, {1, 0}})); }, 1, "inv_gauss_j error : Matrix not defined positive ");
    ExpectFatal([] { inv_gauss_j(matrix(2, 3)); }, 1, "inv_gauss_j error : Matrix must be square ! \n");
}

TEST_F(Numerics, EigenvaluesAndVectorsOfASymmetricMatrix) {
    matrix d, v;
    eigensystem(Rows({{2, 1}, {1, 2}}), d, v);
    ASSERT_EQ(d.size(), 2);
    // The order of the eigenvalues is not assumed: low is the index of the smaller one, and 3 -
    // low turns 1 into 2 and 2 into 1.
    const int low = d(1) < d(2) ? 1 : 2, high = 3 - low;
    EXPECT_NEAR(d(low), 1.0, 1e-14);
    EXPECT_NEAR(d(high), 3.0, 1e-14);
    // Sums and differences are tested because an eigenvector is fixed only up to its scale and
    // sign.
    EXPECT_NEAR(v(1, low) + v(2, low), 0.0, 1e-14);   // proportional to (1, -1)
    EXPECT_NEAR(v(1, high) - v(2, high), 0.0, 1e-14);  // proportional to (1, 1)

    matrix a = Rows({{4, 1, 0}, {1, 3, 1}, {0, 1, 2}});
    matrix values, vectors;
    eigensystem(a, values, vectors);
    for (int k = 1; k <= 3; ++k) {
        matrix x = vectors.vec_col(k);
        // An eigenpair satisfies a * x = x * value, so the residual must vanish. Its maximum and
        // minimum together bound errors of both signs.
        matrix residual = a * x - x * values(k);
        EXPECT_NEAR(residual.maxi(0), 0.0, 1e-12);
        EXPECT_NEAR(residual.mini(0), 0.0, 1e-12);
    }
    matrix only;
    eigenvalues(a, only);
    // The call without vectors must give the same values in the same order, bit for bit apart from
    // signed zeros. Their sum is the trace, 4 + 3 + 2 = 9.
    EXPECT_EQ(Elements(only), Elements(values));
    EXPECT_NEAR(only.sum(), a.trace(), 1e-12);
    EXPECT_EQ(TraceErr(), "");
}

TEST_F(Numerics, JacobiReportsNonConvergenceAndGoesOn) {
    const double nan = std::nan("");
    matrix d, work, v;
    // A NaN off the diagonal cannot be reduced to zero, so the iteration cannot converge. The call
    // must still return, with d and v sized for the 2 x 2 input.
    jacobi_eigen(Rows({{1, nan}, {nan, 2}}), d, work, v, 1);
    EXPECT_EQ(TraceErr(), "Solution will not converge\n");
    EXPECT_EQ(d.rows(), 2);
    EXPECT_EQ(v.rows(), 2);
}

TEST_F(Numerics, ElementWiseFunctionsPowerAndComparisons) {
    matrix a = Rows({{0, 1}, {2, 1}});
    EXPECT_EQ(Elements(exp(a)), (std::vector<double>{1, std::exp(1.0), std::exp(2.0), std::exp(1.0)}));
    EXPECT_EQ(Elements(sin(a)), (std::vector<double>{0, std::sin(1.0), std::sin(2.0), std::sin(1.0)}));
    EXPECT_EQ(Elements(cos(a)), (std::vector<double>{1, std::cos(1.0), std::cos(2.0), std::cos(1.0)}));
    EXPECT_EQ(Elements(a.power(2)), (std::vector<double>{0, 1, 4, 1}));
    // Comparing with a number gives a matrix of 0 and 1, one per element, unlike the comparison of
    // two matrices, which the other tests use as a single truth value. Both operand orders are
    // covered.
    EXPECT_EQ(Elements(a == 1.0), (std::vector<double>{0, 1, 0, 1}));
    EXPECT_EQ(Elements(1.0 == a), (std::vector<double>{0, 1, 0, 1}));
    EXPECT_EQ(Elements(a != 1.0), (std::vector<double>{1, 0, 1, 0}));
    EXPECT_EQ(Elements(2.0 != a), (std::vector<double>{1, 1, 0, 1}));
}

TEST_F(Numerics, FreeMergeJointAndReshape) {
    matrix a = Rows({{1, 2}});
    matrix b = Rows({{3, 4}});
    matrix m = merge(a, b);
    EXPECT_EQ(m.rows(), 2);
    EXPECT_EQ(Elements(m), (std::vector<double>{1, 2, 3, 4}));
    matrix j = joint(a, b);
    EXPECT_EQ(j.cols(), 4);
    EXPECT_EQ(Elements(j), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(a.cols(), 2);  // operands are copies

    // Elements are taken and placed column by column: 1 to 6 in turn fill the columns (1, 2, 3)
    // and (4, 5, 6), which read by rows are 1, 4, 2, 5, 3, 6.
    matrix r = reshape(Rows({{1, 3, 5}, {2, 4, 6}}), 3, 2);
    EXPECT_EQ(Elements(r), (std::vector<double>{1, 4, 2, 5, 3, 6}));

    ExpectFatal([] { merge(matrix(1, 2), matrix(1, 3)); }, 1,
                "matrix merge() error : size1 = 2 size2 = 3 dimensions must be equal!\n");
    ExpectFatal([] { joint(matrix(1, 2), matrix(2, 2)); }, 1,
                "matrix joint() error : size1 = 1 size2 = 2 dimensions must be equal!\n");
    ExpectFatal([] { reshape(matrix(2, 3), 4, 2); }, 1, "reshape matrix error : inner dimension must agree !");
}

// The table form is the matrix form's computation: same inverse and
// determinant, bit for bit, for the small systems and the larger ones.
TEST_F(Numerics, InverseOfTableMatchesMatrixInverseBitForBit) {
    // The fixed seed makes every run test the same matrices.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int n = 1; n <= 7; ++n) {
        for (int k = 0; k < 200; ++k) {
            matrix a(n, n);
            // Every fifth matrix holds small integers from -4 to 4, which can bring zeros, tied
            // pivots and singular systems; the others hold reals up to 1e4 in size.
            for (int q = 0; q < n * n; ++q) a[q] = k % 5 == 0 ? std::round(4 * u(random)) : 1e4 * u(random);
            matrix expected;
            const double det = inverse(a, expected);
            std::vector<double> result(static_cast<size_t>(n * n));
            const double table_det = inverse(n, a.tab, result.data());
            // Bytes are compared because == would fail on two equal NaNs, which a singular matrix
            // can produce, and would let 0 and -0 pass as the same.
            ASSERT_EQ(std::memcmp(&det, &table_det, sizeof det), 0) << n << " " << k;
            ASSERT_EQ(std::memcmp(result.data(), expected.tab, sizeof(double) * result.size()), 0)
                << n << " " << k;
        }
    }
}

}  // namespace
