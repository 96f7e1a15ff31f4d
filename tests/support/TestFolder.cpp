/*
 * Puts each test into its own temporary folder and back out again, with helpers that read and
 * write whole files as raw bytes. SetUp and TearDown close both global trace streams before the
 * folder changes, since a stream left open would go on writing to its old file. The trace readers
 * use relative names, so they depend on the working folder that SetUp chose.
 */
#include "support/TestFolder.h"

#include "trace/TraceStream.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace orvi::testing {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

void RewriteKeepingTime(const std::string& name, const std::string& content) {
    struct stat before;
    ASSERT_EQ(::stat(name.c_str(), &before), 0) << name;
    // Without O_CREAT the file must already exist, and it stays the same file rather than a
    // replacement.
    const int fd = ::open(name.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
}

fs::path SourceDir() {
    const char* dir = std::getenv("ORVI_SOURCE_DIR");
    return dir ? fs::path(dir) : fs::path(ORVI_SOURCE_TREE);
}

void InTempFolder::SetUp() {
    trace_out.close();
    trace_err.close();
    previous_ = fs::current_path();
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
    // string.
    std::string pattern = (fs::temp_directory_path() / "orvi-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    ASSERT_NE(made, nullptr);
    folder_ = made;
    fs::current_path(folder_);
    // The per-user settings store lives in the configuration folder: tests get
    // their own, so they never touch the user's "Recent" file or window place.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A separate flag tells a variable set to empty from one that was unset, so TearDown can
    // restore either state.
    had_config_ = config != nullptr;
    if (config) previous_config_ = config;
    setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
}

void InTempFolder::TearDown() {
    trace_out.close();
    trace_err.close();
    // A test that stops at a fatal assertion may leave this pointing at a sink that was local to
    // its body.
    CurrentProgDlg = nullptr;
    if (had_config_) {
        setenv("XDG_CONFIG_HOME", previous_config_.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
    // Leaves the folder before deleting it; the error_code overload keeps a failed removal from
    // throwing.
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

void InTempFolder::FlushTraces() {
    trace_out.close();
    trace_err.close();
}

std::string InTempFolder::TraceOut() {
    FlushTraces();
    return ReadFile("stdout.txt");
}

std::string InTempFolder::TraceErr() {
    FlushTraces();
    return ReadFile("stderr.txt");
}

}  // namespace orvi::testing
