// The per-thread registry of live matrices and the library's fatal exit.
#include "matrix/Calcmat.h"

#include "trace/TraceStream.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

thread_local matrix_base* matrix_list = nullptr;
thread_local int nbo = 0;

namespace {
std::atomic<bool> key_wait{true};
}

void set_program_exit_key_wait(bool wait) { key_wait = wait; }

void matrix_base::enter_registry() {
    prev = nullptr;
    next = matrix_list;
    if (matrix_list) matrix_list->prev = this;
    matrix_list = this;
    ++nbo;
}

void matrix_base::leave_registry() {
    if (nbo-- == 1) {
        matrix_list = nullptr;
    } else {
        if (next) next->prev = prev;
        if (prev)
            prev->next = next;
        else
            matrix_list = next;
    }
    prev = next = nullptr;
}

void program_exit(int code) {
    // Only an interactive terminal gets the pause; pipes, CI and GUI processes go on.
    if (key_wait && isatty(STDIN_FILENO)) std::getchar();
    for (matrix_base* object = matrix_list; object; object = object->next) object->free_tab();
    std::exit(code);
}
