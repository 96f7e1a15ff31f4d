// A fatal error on a worker thread whose trace text is being kept back for
// ordered output must still leave its message in "stderr.txt".
#include "MatrixTestSupport.h"
#include "trace/TraceStream.h"

#include <thread>

namespace orvi::testing {
namespace {

class FatalOnWorkerTest : public MatrixTest {};

TEST_F(FatalOnWorkerTest, CapturedMessageReachesTheErrorTrace) {
    ExpectFatal(
        [] {
            std::thread worker([] {
                TraceCapture capture;
                TraceCapture::Scope scope(capture);
                trace_err << "line 7 kept\n";
                matrix m(2, 2);
                m(3, 1) = 1.0;
            });
            worker.join();
        },
        1, "line 7 kept\nMatrix operator () : Index exceed matrix dimensions.\n");
}

}  // namespace
}  // namespace orvi::testing
