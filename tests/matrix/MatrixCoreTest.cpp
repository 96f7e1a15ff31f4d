// Storage, construction, copying, element access and the registry of matrix.
#include "matrix/Calcmat.h"
#include "matrix/MatrixTestSupport.h"
#include "trace/TraceStream.h"

#include <thread>
#include <utility>

using namespace orvi::testing;

namespace {

// Exercises matrix from construction to destruction: shapes, element access, table ownership,
// assignment and moves. Objects link themselves into a per-thread list, headed by matrix_list and
// counted by nbo, and several tests compare that count before and after a scope. Cases that end
// the process go through ExpectFatal or EXPECT_EXIT, which check the exit status. Trace text is
// compared literally, so a change of wording or spacing in the library fails here.
class MatrixCore : public MatrixTest {};

TEST_F(MatrixCore, ConstructorsGiveTheirShapesAndValues) {
    matrix d;
    EXPECT_EQ(d.rows(), 1);
    EXPECT_EQ(d.cols(), 1);
    EXPECT_EQ(d(1, 1), 0.0);

    // One zero dimension is enough to leave the matrix without a table, yet it is a valid object
    // and not an error.
    matrix z(0, 5);
    EXPECT_EQ(z.size(), 0);
    EXPECT_EQ(z.tab, nullptr);

    matrix x(2.5);
    EXPECT_EQ(x.size(), 1);
    EXPECT_EQ(x[0], 2.5);

    matrix big(10, 10);  // beyond the inline table
    EXPECT_EQ(big.size(), 100);
    EXPECT_EQ(big.sum(), 0.0);
    // The count includes the matrix itself, so it is 1 while no view refers to it.
    EXPECT_EQ(*big.cpt, 1);
}

TEST_F(MatrixCore, RowMajorStorageAndAccessForms) {
    // Rows are stored one after another: (2,1) lies at (2-1)*3 + (1-1) = 3, hence m[3] is 4.
    matrix m = Rows({{1, 2, 3}, {4, 5, 6}});
    EXPECT_EQ(m(2, 1), 4.0);
    EXPECT_EQ(m[1], 2.0);
    EXPECT_EQ(m[3], 4.0);
    // A single index in parentheses counts from 1 and works for a column or a row, but not for a
    // 2x2 matrix.
    matrix v = Column({7, 8, 9});
    EXPECT_EQ(v(3), 9.0);
    matrix r = Rows({{7, 8, 9}});
    EXPECT_EQ(r(2), 8.0);
    m(1, 3) = -1;  // access serves for writing too
    EXPECT_EQ(m[2], -1.0);
}

TEST_F(MatrixCore, IndexErrorsEndTheProcess) {
    struct Case {
        const char* name;
        // Deferred as a callable so that the faulty access happens only inside ExpectFatal.
        std::function<void()> access;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"(1,1) of 0x5", [] { matrix z(0, 5); (void)z(1, 1); },
         "Matrix operator () : Index exceed matrix dimensions.\n"},
        {"[0] of 0x5", [] { matrix z(0, 5); (void)z[0]; }, "Error : matrix[0]: index out of range! Exit...\n"},
        {"(0,1)", [] { matrix m(2, 2); (void)m(0, 1); }, "Matrix operator () : Index exceed matrix dimensions.\n"},
        {"(li+1,1)", [] { matrix m(2, 2); (void)m(3, 1); },
         "Matrix operator () : Index exceed matrix dimensions.\n"},
        {"(4) of 3x1", [] { matrix m(3, 1); (void)m(4); }, "Vector(4) error : Index exceed vector dimensions.\n"},
        {"(1) of 2x2", [] { matrix m(2, 2); (void)m(1); }, "Matrix operator () error : 2 index required.\n"},
        {"[-1]", [] { matrix m(2, 2); (void)m[-1]; }, "Error : matrix[-1]: index out of range! Exit...\n"},
        {"no table", [] { matrix m(2, 2); m.free_tab(); (void)m[1]; }, "tab not alloc... "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectFatal(c.access, 1, c.text);
    }
}

TEST_F(MatrixCore, TableManagementErrorsEndWithStatusOne) {
    ExpectFatal([] { matrix m(2, 2); m.newtab(4); }, 1, "Double allocation dans newtab ! Program exit ... \n");
    // A 0x0 matrix holds no table, so newtab passes the double allocation check and fails on the
    // negative count instead.
    ExpectFatal([] { matrix m(0, 0); m.newtab(-3); }, 1,
                "Memory full or heap corrupted ! Program exit ... \ntest ... \n");
    // Negative or overflowing shapes never reach the allocator with a wrong count.
    ExpectFatal([] { matrix m(-1, 3); }, 1, "Memory full or heap corrupted ! Program exit ... \ntest ... \n");
    // The product is 10^10, beyond the 2147483647 a 32-bit int can hold.
    ExpectFatal([] { matrix m(100000, 100000); }, 1,
                "Memory full or heap corrupted ! Program exit ... \ntest ... \n");
    // Here -2 times -2 gives a plausible 4, so the dimensions must be checked one by one and not
    // just their product.
    ExpectFatal([] { byte_matrix m(-2, -2); }, 1, "Memory full or heap corrupted ! Program exit ... \ntest ... \n");
}

TEST_F(MatrixCore, ProgramExitFlushesTracesAndEndsWithTheCode) {
    // The statement runs in a child process, so the text can be seen below only if program_exit
    // wrote it out before ending.
    EXPECT_EXIT(
        {
            matrix keep(100, 100);
            trace_out << "before exit";
            program_exit(1);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(TraceOut(), "before exit");
}

TEST_F(MatrixCore, CopiesOwnTheirElements) {
    matrix a = Rows({{1, 2}, {3, 4}});
    matrix b(a);
    b(1, 1) = 99;
    EXPECT_EQ(a(1, 1), 1.0);
    // With 400 elements this copy goes past the inline table, so the heap path must duplicate its
    // elements too.
    matrix big(20, 20);
    big.fill(3);
    matrix c(big);
    c(20, 20) = 0;
    EXPECT_EQ(big(20, 20), 3.0);
    EXPECT_NE(c.tab, big.tab);
}

TEST_F(MatrixCore, AssignmentKeepsTheTableWhenTheSizeAgrees) {
    matrix target(3, 20);  // 60 elements: heap table
    // 3x20 and 20x3 both need 60 elements, so assignment must change the shape and keep this
    // pointer.
    double* table = target.tab;
    matrix same(20, 3);
    same.fill(2);
    target = same;
    EXPECT_EQ(target.rows(), 20);
    EXPECT_EQ(target.cols(), 3);
    EXPECT_EQ(target.tab, table);
    EXPECT_EQ(target(20, 3), 2.0);

    // 64 elements no longer match the 60 of the target, so only shape and values are checked, not
    // the table.
    matrix other(8, 8);
    other(8, 8) = 5;
    target = other;
    EXPECT_EQ(target.rows(), 8);
    EXPECT_EQ(target(8, 8), 5.0);

    matrix self = Rows({{1, 2}});
    // The alias makes source and target one object, whose elements must survive the assignment.
    const matrix& alias = self;
    self = alias;
    EXPECT_EQ(Elements(self), (std::vector<double>{1, 2}));

    self = 7.5;
    EXPECT_EQ(self.rows(), 1);
    EXPECT_EQ(self.cols(), 1);
    EXPECT_EQ(self(1, 1), 7.5);
}

TEST_F(MatrixCore, MovesLeaveTheRegistryRight) {
    const int before = nbo;
    {
        matrix a(30, 30);
        a(30, 30) = 4;
        matrix b(std::move(a));
        EXPECT_EQ(b(30, 30), 4.0);
        matrix c(2, 2);
        c = std::move(b);
        EXPECT_EQ(c.rows(), 30);
        EXPECT_EQ(c(30, 30), 4.0);
        // Moved-from a and b remain registered until their destructors run, so all three objects
        // count.
        EXPECT_EQ(nbo, before + 3);
    }
    EXPECT_EQ(nbo, before);
}

TEST_F(MatrixCore, RegistryCountsLiveObjectsAndReturnsAfterTemporaries) {
    const int before = nbo;
    {
        matrix a = Rows({{1, 2}, {3, 4}});
        matrix b = Rows({{5, 6}, {7, 8}});
        matrix c = (a + b) * (a - b) + a.transpose() * 2.0;
        byte_matrix bytes(3, 3);
        // Only the four named objects count; the temporaries of the expression above must have
        // unregistered themselves by now.
        EXPECT_EQ(nbo, before + 4);
        // New objects go to the head of the list: next leads to the older object and prev to the
        // newer one. That bytes and c are direct neighbours shows that no temporary is still
        // linked between them.
        EXPECT_EQ(matrix_list, static_cast<matrix_base*>(&bytes));
        EXPECT_EQ(bytes.next, static_cast<matrix_base*>(&c));
        EXPECT_EQ(c.prev, static_cast<matrix_base*>(&bytes));
    }
    EXPECT_EQ(nbo, before);
}

TEST_F(MatrixCore, RegistryIsPerThread) {
    const int here = nbo;
    matrix mine(2, 2);
    // Starts at a value no count can take, so a worker that never stored its result would be
    // noticed.
    int seen_by_worker = -1;
    std::thread worker([&seen_by_worker] {
        matrix a(3, 3), b(4, 4);
        seen_by_worker = nbo;
    });
    worker.join();
    // The worker sees its own two matrices and not mine, which is alive on the main thread.
    EXPECT_EQ(seen_by_worker, 2);
    EXPECT_EQ(nbo, here + 1);
}

TEST_F(MatrixCore, InfoAndListInfoDescribeReferences) {
    matrix m(3, 2);
    {
        // Each view adds one to the reference count of m, giving 1 + 2 = 3, and both must still be
        // in scope when info is called.
        submatrix v1(m, 1, 2, 1, 1);
        submatrix v2(m, 1, 3, 2, 2);
        m.info("M");
        m.info(nullptr);
    }
    EXPECT_EQ(TraceOut(),
              "//////// Begin M Info nbre de ref : 3\n3\n2\n\\\\\\\\\\\\\\\\\\\\ End Info\n"
              "//////// Begin Info nbre de ref : 3\n3\n2\n\\\\\\\\\\\\\\\\\\\\ End Info\n");
}

TEST_F(MatrixCore, ListInfoWalksTheRegistry) {
    // A new thread starts with an empty registry, so the listing holds just these two matrices
    // whatever the main thread has alive. The newest comes first, and the last column is the table
    // size in bytes: 4*1*8 = 32 for b and 2*3*8 = 48 for a.
    std::thread worker([] {
        matrix a(2, 3);
        matrix b(4, 1);
        list_info();
    });
    worker.join();
    EXPECT_EQ(TraceOut(),
              "nbo : 2\n"
              "     li      col        tab \n"
              "*        4        1         32\nnext non NULL\n"
              "*        2        3         48\nnext == NULL\n"
              "-----------------------------------------------fin liste\n"
              "//////// Begin A Info nbre de ref : 1\n\\\\\\\\\\\\\\\\\\\\ End Info\n"
              "//////// Begin B Info nbre de ref : 1\n\\\\\\\\\\\\\\\\\\\\ End Info\n"
              "-----------------------------------------------fin check\n");
}

}  // namespace
