// Arithmetic operators: single-element rules, shapes, products, division by
// zero, compound forms and comparison.
#include "matrix/Calcmat.h"
#include "matrix/MatrixTestSupport.h"

#include <cmath>

using namespace orvi::testing;

namespace {

// Checks the arithmetic and comparison operators by comparing exact elements, shapes and the text
// left in the error trace. Operands come from Rows, Column and the one-number constructor, and a
// 1x1 matrix acts as a scalar beside a larger one. Division by zero has several outcomes: a matrix
// divisor gives MAX_FLOAT_VALUE with a message, the compound form and a number divided by a matrix
// give infinity, and a matrix divided by the number zero ends the program. Operands whose shapes
// do not fit also end it, so those cases run through ExpectFatal.
class Operators : public MatrixTest {};

TEST_F(Operators, MatrixWithMatrix) {
    const matrix col3 = Column({1, 2, 3});
    // A single number makes a 1x1 matrix, which the operators below spread over the elements of
    // the other operand.
    const matrix two(2.0);
    struct Case {
        const char* name;
        matrix result;
        int rows, cols;
        std::vector<double> elements;
    };
    // The results are computed while this table is built, so the loop only compares them. Both
    // orders are listed because the result takes the column's shape either way and subtraction
    // must keep its direction: 2 - {1, 2, 3} is {1, 0, -1}. The ^ operator multiplies element by
    // element, while * is the matrix product: its first element here is 1*7 + 2*9 + 3*11 = 58.
    const std::vector<Case> cases = {
        {"column + scalar", col3 + two, 3, 1, {3, 4, 5}},
        {"scalar + column", two + col3, 3, 1, {3, 4, 5}},
        {"column - scalar", col3 - two, 3, 1, {-1, 0, 1}},
        {"scalar - column", two - col3, 3, 1, {1, 0, -1}},
        {"column * scalar", col3 * two, 3, 1, {2, 4, 6}},
        {"scalar * column", two * col3, 3, 1, {2, 4, 6}},
        {"column / scalar", col3 / two, 3, 1, {0.5, 1, 1.5}},
        {"both single: shape of the left", matrix(3.0) - matrix(1.0), 1, 1, {2}},
        {"sum", Rows({{1, 2}, {3, 4}}) + Rows({{10, 20}, {30, 40}}), 2, 2, {11, 22, 33, 44}},
        {"difference", Rows({{1, 2}, {3, 4}}) - Rows({{10, 20}, {30, 40}}), 2, 2, {-9, -18, -27, -36}},
        {"element-wise product", Rows({{1, 2}, {3, 4}}) ^ Rows({{10, 20}, {30, 40}}), 2, 2, {10, 40, 90, 160}},
        {"quotient", Rows({{1, 2}, {3, 4}}) / Rows({{2, 4}, {6, 8}}), 2, 2, {0.5, 0.5, 0.5, 0.5}},
        {"product 2x3 * 3x2", Rows({{1, 2, 3}, {4, 5, 6}}) * Rows({{7, 8}, {9, 10}, {11, 12}}), 2, 2,
         {58, 64, 139, 154}},
        {"product row * column", Rows({{1, 2, 3}}) * col3, 1, 1, {14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result.rows(), c.rows);
        EXPECT_EQ(c.result.cols(), c.cols);
        EXPECT_EQ(Elements(c.result), c.elements);
    }
    // None of the combinations above, including those with a single element, may count as a shape
    // error.
    EXPECT_EQ(TraceErr(), "");
}

TEST_F(Operators, ProductAccumulatesInIncreasingOrderFromZero) {
    // Near 1e16 neighbouring doubles are 2 apart, so adding 1 is rounded away. That makes the
    // order of the additions visible in the result.
    matrix a = Rows({{1e16, 1, -1e16}});
    matrix b = Column({1, 1, 1});
    // ((0 + 1e16) + 1) - 1e16 = 0 in double precision; another order would give 1.
    EXPECT_EQ((a * b)(1, 1), 0.0);
}

TEST_F(Operators, DivisionByZeroElements) {
    // Only the element with the zero divisor is replaced; 1 / 1 beside it is computed as usual.
    matrix q = Column({1, 2}) / Column({1, 0});
    EXPECT_EQ(Elements(q), (std::vector<double>{1, MAX_FLOAT_VALUE}));
    EXPECT_EQ(TraceErr(), "matrix / matrix error : divide by 0 !");
    // A single zero divisor has its own message, written once although two elements are affected.
    // The trace still holds the message of the first division, which is why the expected text
    // contains both.
    matrix r = Column({1, 2}) / matrix(0.0);
    EXPECT_EQ(Elements(r), (std::vector<double>{MAX_FLOAT_VALUE, MAX_FLOAT_VALUE}));
    EXPECT_EQ(TraceErr(), "matrix / matrix error : divide by 0 !matrix divide by 0 !");
    // With the number on the left, the zero element follows ordinary floating-point division and
    // gives infinity, not MAX_FLOAT_VALUE.
    matrix s = 1.0 / Column({0, 4});
    EXPECT_TRUE(std::isinf(s(1)));
    EXPECT_EQ(s(2), 0.25);
}

TEST_F(Operators, MatrixWithNumber) {
    // Powers of two keep the quotients exact, so plain equality is enough.
    const matrix a = Rows({{1, 2}, {4, 8}});
    EXPECT_EQ(Elements(a + 1.0), (std::vector<double>{2, 3, 5, 9}));
    EXPECT_EQ(Elements(1.0 + a), (std::vector<double>{2, 3, 5, 9}));
    EXPECT_EQ(Elements(a - 1.0), (std::vector<double>{0, 1, 3, 7}));
    // Together with 8.0 / a, this checks that a number on the left stays the left operand: 1 - 4
    // is -3, and 8 / 4 is 2.
    EXPECT_EQ(Elements(1.0 - a), (std::vector<double>{0, -1, -3, -7}));
    EXPECT_EQ(Elements(a * 2.0), (std::vector<double>{2, 4, 8, 16}));
    EXPECT_EQ(Elements(2.0 * a), (std::vector<double>{2, 4, 8, 16}));
    EXPECT_EQ(Elements(a / 2.0), (std::vector<double>{0.5, 1, 2, 4}));
    EXPECT_EQ(Elements(8.0 / a), (std::vector<double>{8, 4, 2, 1}));
}

TEST_F(Operators, CompoundFormsChangeTheLeftOperandAndReturnACopy) {
    matrix a = Rows({{1, 2}});
    matrix copy = (a += 1.0);
    copy(1, 1) = 100;  // a copy, not a reference
    EXPECT_EQ(Elements(a), (std::vector<double>{2, 3}));
    // The three steps turn {2, 3} into {1, 2}, then {4, 8}, then {2, 4}, so each depends on the
    // one before having changed the matrix itself.
    a -= 1.0;
    a *= 4.0;
    a /= 2.0;
    EXPECT_EQ(Elements(a), (std::vector<double>{2, 4}));
    a += Rows({{1, 1}});
    EXPECT_EQ(Elements(a), (std::vector<double>{3, 5}));
    // Unlike the binary operator, the compound quotient leaves infinity for a zero divisor and
    // writes no message, as the empty trace at the end confirms.
    a /= Rows({{3, 0}});
    EXPECT_EQ(a(1, 1), 1.0);
    EXPECT_TRUE(std::isinf(a(1, 2)));
    EXPECT_EQ(TraceErr(), "");
}

TEST_F(Operators, Comparison) {
    matrix a = Rows({{1, 2, 3}, {4, 5, 6}});
    matrix same = Rows({{1, 2, 3}, {4, 5, 6}});
    // Holds the same six values in the same reading order as the other two, so only the shape can
    // make it unequal.
    matrix reshaped = Rows({{1, 2}, {3, 4}, {5, 6}});
    EXPECT_TRUE(a == same);
    EXPECT_FALSE(a != same);
    EXPECT_FALSE(a == reshaped);
    EXPECT_TRUE(a != reshaped);
    // A difference of one millionth is enough: equality has no tolerance.
    same(2, 3) = 6.000001;
    EXPECT_FALSE(a == same);
    matrix big(5, 5);
    big(2, 2) = 5;
    // A 1x1 window onto the 5 at (2,2), compared from both sides because a matrix and a view can
    // each be the left operand.
    submatrix window(big, 2, 2, 2, 2);
    EXPECT_TRUE(matrix(5.0) == window);
    EXPECT_TRUE(window == matrix(5.0));
    EXPECT_TRUE(window != a);
}

TEST_F(Operators, ShapeErrors) {
    ExpectFatal([] { (void)(matrix(2, 2) + matrix(3, 1)); }, 1, "matrix + matrix  error : inner dimension must agree !");
    ExpectFatal(
        [] {
            // The first element is set to 1.5 because the minus operator adds both shapes and this
            // element to its message.
            matrix b = Column({1.5, 2, 3});
            (void)(matrix(2, 2) - b);
        },
        1, "matrix - matrix  error : inner dimension must agree !(2,2) - (3,1) num=1.5\n");
    // Two equal shapes still fail here, since the product needs the left column count, 3, to match
    // the right row count, 2.
    ExpectFatal([] { (void)(matrix(2, 3) * matrix(2, 3)); }, 1, "matrix * matrix  error : inner dimension must agree !");
    ExpectFatal([] { (void)(matrix(2, 2) ^ matrix(2, 3)); }, 1, "matrix ^ matrix error : inner dimensions must agree !");
    ExpectFatal([] { (void)(matrix(2, 2) / matrix(2, 3)); }, 1, "matrix / matrix error : inner dimensions must agree !");
    // The shapes play no part here: the number zero as a divisor is fatal even though zero
    // elements in a matrix divisor are not.
    ExpectFatal([] { (void)(matrix(2, 2) / 0.0); }, 1, "matrix / num error : divide by 0 !");
    // The report of the minus operator reads the right operand's first element.
    ExpectFatal([] { (void)(matrix(2, 2) - matrix(0, 3)); }, 1,
                "matrix - matrix  error : inner dimension must agree !(2,2) - (0,3) num="
                "Error : matrix[0]: index out of range! Exit...\n");
    // The compound sum walks through the left operand's 3 elements, and the index check stops it
    // at zero-based index 2, which the right operand does not have.
    ExpectFatal([] { matrix a(3, 1); a += matrix(2, 1); }, 1, "Error : matrix[2]: index out of range! Exit...\n");
}

}  // namespace
