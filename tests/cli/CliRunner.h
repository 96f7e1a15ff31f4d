// Running the built `orvi` program from the tests of the command line. Each
// test program of tests/cli receives the program's path as its first
// argument; the main() here takes it before GoogleTest runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace orvi::testing {

// The built `orvi`, as an absolute path.
const std::string& OrviPath();

struct CliRun {
    int status;  // exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs `orvi ARGUMENTS` (a shell word list) in the current folder, with
// nothing on standard input and the settings store in ./config, and returns
// its exit status and both outputs. With a time limit, a program still
// running after that many seconds is killed (status 137), so that a test of
// something that could block fails instead of hanging.
CliRun Orvi(const std::string& arguments, int timeLimitSeconds = 0);

// Starts `orvi ARGS...` in the background with standard output and standard
// error written to the given files (an empty name leaves that stream alone);
// returns the child's process id.
pid_t StartOrvi(const std::vector<std::string>& args, const std::string& outFile,
                const std::string& errFile);

}  // namespace orvi::testing
