// The per-thread registry of live matrices and the library's fatal exit.
#include "matrix/Calcmat.h"

#include "trace/TraceStream.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

thread_local constinit matrix_base* matrix_list = nullptr;
thread_local constinit int nbo = 0;

namespace {
std::atomic<bool> key_wait{true};
std::atomic<fatal_error_handler> error_handler{nullptr};
}  // namespace

void set_program_exit_key_wait(bool wait) { key_wait = wait; }

fatal_error_handler set_fatal_error_handler(fatal_error_handler handler) {
    return error_handler.exchange(handler);
}

void fatal_error(const std::string& head, const std::string& rest) {
    trace_err << rest;
    if (fatal_error_handler handler = error_handler.load()) handler(head + rest);
    program_exit(1);
}

void fatal_error(const std::string& message) { fatal_error(std::string(), message); }

void program_exit(int code) {
    // Only an interactive terminal gets the pause; pipes, CI and GUI processes go on.
    if (key_wait && isatty(STDIN_FILENO)) std::getchar();
    for (matrix_base* object = matrix_list; object; object = object->next) object->free_tab();
    // Text a worker thread kept back for ordered output goes out now, with the
    // message that caused the exit.
    TraceCapture::ReleaseActive();
    std::exit(code);
}
