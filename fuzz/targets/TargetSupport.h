// Helpers shared by the fuzz targets' sources.
#pragma once

#include "targets/FuzzTargets.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace orvi::fuzz {

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string ScratchPathOf(const std::string& name) {
    return (std::filesystem::path(ScratchFolder()) / name).string();
}

// Reports every file of the scratch folder whose name is not expected (a
// temporary file that a writer left behind, for instance).
inline void ExpectOnlyFiles(const std::set<std::string>& expected, FuzzReport& report) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(ScratchFolder(), ec)) {
        std::string name = entry.path().filename().string();
        if (!expected.count(name)) report.Fail("unexpected file left in the folder: " + name);
    }
}

// Same bits (so NaN equals NaN and -0 differs from +0).
inline bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace orvi::fuzz
