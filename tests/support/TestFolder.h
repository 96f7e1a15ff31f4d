// Each test runs in a fresh temporary working folder, because the trace files,
// "tmp" and most outputs of the library go to the current folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace orvi::testing {

// Whole content of a file, or "" when it does not exist.
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& content);
// Writes content over a file in place and sets its times back, as an edit
// followed by `touch -r` does (its change time still moves).
void RewriteKeepingTime(const std::string& name, const std::string& content);
// The source tree (for examples/ and fixtures): $ORVI_SOURCE_DIR, else the
// tree the tests were built from.
std::filesystem::path SourceDir();

// Also points XDG_CONFIG_HOME (the settings store's folder) into that folder.
class InTempFolder : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Closes both trace streams so their buffered text reaches the files and a
    // later write reopens them here.
    static void FlushTraces();
    // Content of "stdout.txt" / "stderr.txt" after flushing.
    static std::string TraceOut();
    static std::string TraceErr();

    std::filesystem::path folder_;

private:
    std::filesystem::path previous_;
    std::string previous_config_;
    bool had_config_ = false;
};

}  // namespace orvi::testing
