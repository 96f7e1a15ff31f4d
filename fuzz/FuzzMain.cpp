// libFuzzer entry of one fuzz target; ORVI_FUZZ_TARGET names it (see
// targets/FuzzTargets.h). A check that fails is reported and aborts, so
// libFuzzer keeps the input like any crash.
#include "matrix/Calcmat.h"
#include "targets/FuzzTargets.h"

#include <cstdio>
#include <cstdlib>

namespace {

orvi::fuzz::FuzzTargetFunction target_function = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // A fatal exit must never wait for a key in the middle of a run.
    set_program_exit_key_wait(false);
    const orvi::fuzz::FuzzTarget* target = orvi::fuzz::FindTarget(ORVI_FUZZ_TARGET);
    if (!target) {
        std::fprintf(stderr, "unknown fuzz target %s\n", ORVI_FUZZ_TARGET);
        std::abort();
    }
    target_function = target->function;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvi::fuzz::FuzzReport report;
    target_function(data, size, report);
    if (!report.ok()) {
        std::fprintf(stderr, "== %s: check failed\n%s", ORVI_FUZZ_TARGET, report.Text().c_str());
        std::abort();
    }
    return 0;
}
