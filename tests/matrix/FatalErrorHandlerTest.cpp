// A fatal-error handler that throws turns the library's fatal errors into
// exceptions: the message still goes to "stderr.txt", the process goes on, and
// the matrices of the abandoned operation leave the registry.
#include "MatrixTestSupport.h"
#include "trace/TraceStream.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace orvi::testing {
namespace {

// Carries a fatal error's message out of the library as an exception. The fixture installs a
// throwing handler after the base setup and puts the previous one back before the base teardown.
// Tests run an operation through MessageOf, which catches the exception and returns its text for
// comparison. They then check that the registry and the error trace are as expected, on the main
// thread and on a worker.
struct FatalError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void ThrowFatalError(const std::string& message) { throw FatalError(message); }

class FatalErrorHandlerTest : public MatrixTest {
protected:
    void SetUp() override {
        MatrixTest::SetUp();
        previous_ = set_fatal_error_handler(ThrowFatalError);
    }
    void TearDown() override {
        set_fatal_error_handler(previous_);
        MatrixTest::TearDown();
    }

    // The message of the exception `operation` throws; "" when it throws none.
    static std::string MessageOf(const std::function<void()>& operation) {
        // Only FatalError is caught, so an exception of another type still escapes and fails the
        // test.
        try {
            operation();
        } catch (const FatalError& error) {
            return error.what();
        }
        return "";
    }

private:
    fatal_error_handler previous_ = nullptr;
};

TEST_F(FatalErrorHandlerTest, ErrorsThrowTheirMessageAndLeaveTheRegistryAsItWas) {
    struct Case {
        const char* name;
        std::function<void()> operation;
        std::string message;
    };
    const std::string memory = "Memory full or heap corrupted ! Program exit ... \ntest ... \n";
    // The operations are stored as lambdas, so no matrix exists until the loop runs one. In the
    // bad window case the view covers rows 4 to 5, and the resize to 2 rows leaves it outside the
    // matrix before it is copied.
    const Case cases[] = {
        {"double allocation", [] { matrix m(2, 2); m.newtab(4); },
         "Double allocation dans newtab ! Program exit ... \n"},
        // Errors inside constructors: the half-built object must leave the registry.
        {"negative shape", [] { matrix m(-1, 3); }, memory},
        {"byte table of negative shape", [] { byte_matrix m(-2, -2); }, memory},
        {"table file missing", [] { matrix m("missing.txt", 0); }, "\nFile error : missing.txt\n"},
        {"copy of a bad window",
         [] {
             matrix m(5, 1);
             submatrix v(m, 4, 5, 1, 1);
             m.resize(2);
             matrix copy(v);
         },
         "SubMatrix operator () error : index exceed matrix dimension.\n"},
        {"resize", [] { matrix m(2, 2); m.resize(0, 3); }, "matrix resize(0,3) error : bad dimensions !\n"},
        {"merge", [] { matrix a(2, 3); a.merge(matrix(2, 2)); },
         "matrix merge() error : size1 = 3 size2 = 2 dimensions must be equal!\n"},
        {"minus", [] { (void)(matrix(2, 2) - Column({1.5, 2, 3})); },
         "matrix - matrix  error : inner dimension must agree !(2,2) - (3,1) num=1.5\n"},
        {"index", [] { matrix m(3, 2); (void)m(4, 1); }, "Matrix operator () : Index exceed matrix dimensions.\n"},
    };
    // Comparing the list head as well as the count catches an abandoned object that is still
    // linked although the count is right.
    const matrix_base* const head = matrix_list;
    const int live = nbo;
    std::string all;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MessageOf(c.operation), c.message);
        EXPECT_EQ(nbo, live);
        EXPECT_EQ(matrix_list, head);
        all += c.message;
    }
    // The library goes on working with the registry it has.
    matrix after = Rows({{1, 2}, {3, 4}});
    // Merging appends rows, so a 2x2 and a 1x2 give six elements; the temporary argument is gone
    // again before the count is checked.
    after.merge(Rows({{5, 6}}));
    EXPECT_EQ(Elements(after), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(nbo, live + 1);
    // The trace must hold each message once and in order, with nothing added by the later
    // successful merge.
    EXPECT_EQ(TraceErr(), all);
}

TEST_F(FatalErrorHandlerTest, AnErrorOnAWorkerThreadThrowsOnThatThread) {
    std::string message;
    // MessageOf runs inside the worker because an exception leaving a thread function would
    // terminate the process. The join makes the string safe to read afterwards.
    std::thread worker([&] { message = MessageOf([] { matrix(2, 3).fill_diag(1); }); });
    worker.join();
    EXPECT_EQ(message, "matrix.fill_diag() error : inner dimension must agree !");
}

TEST_F(FatalErrorHandlerTest, WithoutAHandlerTheProcessEndsWithStatusOne) {
    // The handler has to be removed first, otherwise the error would throw instead of exiting. The
    // returned pointer also confirms that SetUp had installed it.
    EXPECT_EQ(set_fatal_error_handler(nullptr), &ThrowFatalError);
    ExpectFatal([] { matrix m(2, 2); m.resize(6); }, 1, "matrix resize(6) error : two parameters required\n");
}

}  // namespace
}  // namespace orvi::testing
