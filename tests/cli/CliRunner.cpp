/*
 * Runs the program under test as a child process, either through the shell with its output
 * collected or by fork and exec in the background. main stores the program's path before any test
 * runs, and both ways of starting read it from there.
 */
#include "CliRunner.h"

#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace orvi::testing {

namespace {
std::string& Path() {
    static std::string path;
    return path;
}

void RedirectTo(const std::string& file, int stream) {
    if (file.empty()) return;
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) ::dup2(fd, stream);
}
}  // namespace

const std::string& OrviPath() { return Path(); }

CliRun Orvi(const std::string& arguments, int timeLimitSeconds) {
    std::string limit =
        timeLimitSeconds > 0 ? "timeout -s KILL " + std::to_string(timeLimitSeconds) + " " : "";
    std::string command = "XDG_CONFIG_HOME='" + fs::absolute("config").string() + "' " + limit +
                          "'" + Path() + "' " + arguments + " >cli-out.txt 2>cli-err.txt </dev/null";
    int raw = std::system(command.c_str());
    // When the shell itself did not exit normally there is no exit status to extract, hence -1.
    // Both files are read before they are removed below.
    CliRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile("cli-out.txt"), ReadFile("cli-err.txt")};
    std::remove("cli-out.txt");
    std::remove("cli-err.txt");
    return run;
}

pid_t StartOrvi(const std::vector<std::string>& args, const std::string& outFile,
                const std::string& errFile) {
    pid_t child = ::fork();
    // The parent returns here, with -1 if fork failed; only the child goes on to redirect its
    // streams and replace itself.
    if (child != 0) return child;
    RedirectTo(outFile, STDOUT_FILENO);
    RedirectTo(errFile, STDERR_FILENO);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(Path().c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    // execv needs a null pointer after the last argument. It returns only on failure, and _exit
    // then ends the child without running the test program's exit handlers.
    argv.push_back(nullptr);
    ::execv(Path().c_str(), argv.data());
    ::_exit(127);
}

}  // namespace orvi::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PATH-TO-ORVI [gtest options]\n", argv[0]);
        return 2;
    }
    // Made absolute so that the path still holds after a test changes the current folder.
    // InitGoogleTest has already removed its own options from argv.
    orvi::testing::Path() = fs::absolute(argv[1]).string();
    return RUN_ALL_TESTS();
}
