// What the command line connects at start-up, in one place: progress shown on
// standard error (a bar on a terminal, plain lines otherwise), message boxes
// printed as warnings, the per-user settings store shared with the desktop
// program, and the figures of the detection test (drawn into image files when
// a command asks for them).
#pragma once

#include <atomic>

// Installs every hook and factory of the command line. A console progress
// view counts each new request in *cancelRequests (raised by the Ctrl-C
// handler) as a press of its Cancel button. Call once, before any command
// runs; calling it again installs the same services again.
void InstallConsoleServices(std::atomic<int>* cancelRequests);
