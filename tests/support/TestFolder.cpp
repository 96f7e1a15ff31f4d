#include "support/TestFolder.h"

#include "trace/TraceStream.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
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

fs::path SourceDir() {
    const char* dir = std::getenv("ORVI_SOURCE_DIR");
    return dir ? fs::path(dir) : fs::path(ORVI_SOURCE_TREE);
}

void InTempFolder::SetUp() {
    trace_out.close();
    trace_err.close();
    previous_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "orvi-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    ASSERT_NE(made, nullptr);
    folder_ = made;
    fs::current_path(folder_);
}

void InTempFolder::TearDown() {
    trace_out.close();
    trace_err.close();
    CurrentProgDlg = nullptr;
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
