/*
 * Keeps the table that maps a target's name to its function, and the temporary folder through
 * which targets hand their input bytes to readers that want a file. The folder is made on the
 * first call that needs it, and its path is then shared by the calls that write, clear or remove
 * files there.
 */
#include "targets/FuzzTargets.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

namespace orvi::fuzz {

std::string FuzzReport::Text() const {
    std::string text;
    for (const std::string& failure : failures) text += failure + "\n";
    return text;
}

const std::vector<FuzzTarget>& AllTargets() {
    static const std::vector<FuzzTarget> targets = {
        {"paramfile", FuzzParamFile},     {"listfile", FuzzListFile},
        {"idaimage", FuzzIdaImage},       {"texttable", FuzzTextTable},
        {"binmatrix", FuzzBinaryMatrix},  {"signal", FuzzProcessSignal},
        {"signalfile", FuzzSignalFile},   {"gdalraster", FuzzGdalRaster},
    };
    return targets;
}

// The pointer leads into the static table, so it stays valid while the program runs and must not
// be freed.
const FuzzTarget* FindTarget(const std::string& name) {
    for (const FuzzTarget& target : AllTargets())
        if (name == target.name) return &target;
    return nullptr;
}

namespace {

std::string& ScratchPath() {
    static std::string path;
    return path;
}

pid_t& ScratchOwner() {
    static pid_t owner = 0;
    return owner;
}

// Only the process that made the folder removes it (a forked child, such as a
// death test, leaves it to its parent).
void RemoveScratchFolder() {
    std::error_code ignored;
    if (!ScratchPath().empty() && ScratchOwner() == ::getpid()) fs::remove_all(ScratchPath(), ignored);
}

}  // namespace

const std::string& ScratchFolder() {
    std::string& path = ScratchPath();
    if (path.empty()) {
        std::error_code ec;
        fs::path base = fs::temp_directory_path(ec);
        if (ec) base = "/tmp";
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string.
        std::string pattern = (base / "orvi-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            std::fprintf(stderr, "cannot create the scratch folder %s\n", pattern.c_str());
            std::abort();
        }
        path = pattern;
        ScratchOwner() = ::getpid();
        // Registered after the static path string was constructed, so at exit the handler runs
        // before that string is destroyed.
        std::atexit(RemoveScratchFolder);
    }
    return path;
}

std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size) {
    std::string path = (fs::path(ScratchFolder()) / name).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (size) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing flushes the buffer, so the check below also catches a late write error, besides a
    // failed open.
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write the scratch file %s\n", path.c_str());
        std::abort();
    }
    return path;
}

// The folder itself stays, because its cached path is used again.
void ClearScratchFolder() {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(ScratchFolder(), ec))
        fs::remove_all(entry.path(), ec);
}

}  // namespace orvi::fuzz
