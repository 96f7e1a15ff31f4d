/*
 * Works out absolute folders and image names from the folder and file fields of a parameter set.
 * Each step builds on the one before: the current folder anchors the parameter file's folder, that
 * one anchors a relative WorkDir or ImageDir, and ImageOpenName joins list entries to the result.
 * Names are handled as text, so the folders need not exist.
 */
#include "params/WorkFolder.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool HasOwnFile(const ParamSet& set) { return !set.FileName.empty() && set.FileName != "New"; }

std::string CurrentFolder() {
    std::error_code error;
    fs::path current = fs::current_path(error);
    return error ? std::string(".") : current.string();
}

// folder/name, normalised and without a trailing separator; name alone when
// it is absolute.
std::string Resolve(const std::string& folder, const std::string& name) {
    fs::path path(name);
    if (path.is_relative()) path = fs::path(folder) / path;
    // Purely textual: "/data/run" with "../img" gives "/data/img". An empty name gives
    // "/data/run/", whose slash the loop drops while it keeps a lone root "/".
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// "NETCDF:", "HDF5:", "GTIFF_DIR:": a GDAL driver's prefix, which names a
// file inside its own syntax.
bool HasDriverPrefix(const std::string& entry) {
    const auto colon = entry.find(':');
    // A colon at index 0 or 1 makes no prefix, so "C:/x" stays an ordinary name.
    if (colon == std::string::npos || colon < 2) return false;
    for (size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(entry[i]);
        if (!std::isalnum(c) && c != '_') return false;
    }
    return true;
}

}  // namespace

std::string AbsoluteName(const std::string& name) {
    if (name.empty()) return name;
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(name), error);
    if (error) return name;
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::string ParamFileFolder(const ParamSet& set) {
    const std::string current = CurrentFolder();
    if (!HasOwnFile(set)) return current;
    return Resolve(current, fs::path(set.FileName).parent_path().string());
}

std::string WorkingFolder(const ParamSet& set) {
    const std::string base = ParamFileFolder(set);
    return set.WorkDir.empty() ? base : Resolve(base, set.WorkDir);
}

std::string ImagesFolder(const ParamSet& set) {
    return set.ImageDir.empty() ? WorkingFolder(set) : Resolve(ParamFileFolder(set), set.ImageDir);
}

std::string ImageOpenName(const ParamSet& set, const std::string& entry) {
    // An empty entry has to return here, since Resolve would turn it into the folder itself.
    if (set.ImageDir.empty() || entry.empty() || entry == "missing" || entry.front() == '/' ||
        HasDriverPrefix(entry))
        return entry;
    return Resolve(ImagesFolder(set), entry);
}
