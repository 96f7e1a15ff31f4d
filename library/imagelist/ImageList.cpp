#include "imagelist/ImageList.h"

#include "params/InputFile.h"
#include "params/Path.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <utility>

ImageList::ImageList(const char* listFileName) {
    if (!listFileName) {
        listFileName_ = kNewName;
        windowTitle_ = listFileName_;
        return;
    }
    listFileName_ = listFileName;
    windowTitle_ = listFileName_;
    listFolder_ = Path(listFileName_).GetDir();
    if (!ReadListFile(listFileName_, entries_)) return;
    TakeFolders();
}

void ImageList::GetFileName(int i, std::string& name) const {
    if (i >= 0 && i < GetCount()) name = entries_[static_cast<size_t>(i)];
}

std::string ImageList::GetFileName(int i) const {
    std::string name;
    GetFileName(i, name);
    return name;
}

std::string ImageList::GetOpenName(int i) const {
    return i >= 0 && i < GetCount() ? OpenName(entries_[static_cast<size_t>(i)]) : std::string();
}

std::string ImageList::OpenName(const std::string& entry) {
    std::string name = entry;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    for (char& c : name)
        if (c == '\\') c = '/';
    return name;
}

void ImageList::SetSelection(int index) {
    selection_ = index >= 0 && index < GetCount() ? index : -1;
}

std::string ImageList::StatusText() const {
    int n = GetCount();
    if (n == 0) return " 0 of  0";
    int shown = selection_ >= 0 && selection_ < n ? selection_ + 1 : 0;
    char counter[64];
    std::snprintf(counter, sizeof counter, "%2d of %2d -> ", shown, n);
    std::string text = counter;
    if (shown > 0) text += entries_[static_cast<size_t>(selection_)];
    return text;
}

void ImageList::AddFile(const std::string& path) {
    Path split(path);
    entries_.push_back(split.GetNameExt());
    if (split.Exists()) imageFolder_ = split.GetDir();
}

void ImageList::AddFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) AddFile(path);
    modified_ = 1;
}

void ImageList::AddMissing() {
    if (selection_ >= 0 && selection_ < GetCount()) {
        entries_.insert(entries_.begin() + selection_, kMissingEntry);
        ++selection_;
    } else {
        entries_.push_back(kMissingEntry);
    }
    modified_ = 1;
}

void ImageList::Delete() {
    int n = GetCount();
    if (n == 0) return;
    if (n == 1) {
        entries_.clear();
        selection_ = -1;
    } else if (selection_ >= 0 && selection_ < n) {
        entries_.erase(entries_.begin() + selection_);
        if (selection_ >= GetCount()) selection_ = GetCount() - 1;
    }
    modified_ = 1;
}

void ImageList::Sort() {
    // std::string compares bytes as unsigned char, so "A" < "a" < "b".
    std::sort(entries_.begin(), entries_.end());
    selection_ = -1;
}

void ImageList::Move(int from, int to) {
    int n = GetCount();
    if (from < 0 || from >= n || to < 0 || to >= n || from == to) return;
    std::string entry = std::move(entries_[static_cast<size_t>(from)]);
    entries_.erase(entries_.begin() + from);
    entries_.insert(entries_.begin() + to, std::move(entry));
    if (selection_ == from) selection_ = to;
    else if (selection_ >= 0) {
        if (from < selection_ && to >= selection_) --selection_;
        else if (from > selection_ && to <= selection_) ++selection_;
    }
}

void ImageList::SetEntries(std::vector<std::string> entries) {
    entries_ = std::move(entries);
    SetSelection(selection_);
}

void ImageList::Reset() {
    entries_.clear();
    selection_ = -1;
    windowTitle_ = listFileName_;
}

void ImageList::New() {
    listFileName_ = kNewName;
    Reset();
}

int ImageList::Open(const std::string& path) {
    entries_.clear();
    selection_ = -1;
    std::vector<std::string> entries;
    if (!ReadListFile(path, entries)) return 0;
    entries_ = std::move(entries);
    listFileName_ = path;
    windowTitle_ = Path(path).GetNameExt();
    listFolder_ = Path(path).GetDir();
    TakeFolders();
    return 1;
}

int ImageList::WriteList() {
    ReplacingFile file(listFileName_);
    if (!file.Open()) return 0;
    std::FILE* out = file.Stream();
    std::fprintf(out, "%s\n", kHeaderLine);
    // Each entry is written whole, as the file held it (an entry may hold
    // any byte, a NUL included, which "%s" would stop at).
    for (size_t i = 0; i < entries_.size(); ++i) {
        std::fprintf(out, "%1d, ", static_cast<int>(i + 1));
        file.Write(entries_[i].data(), entries_[i].size());
        file.Write("\n", 1);
    }
    if (!file.Commit()) return 0;
    modified_ = 0;
    return 1;
}

int ImageList::SaveAs(const std::string& path) {
    listFileName_ = path;
    windowTitle_ = Path(path).GetNameExt();
    int written = WriteList();
    listFolder_ = Path(path).GetDir();
    TakeFolders();
    return written;
}

std::string ImageList::EntryFromLine(const std::string& line) {
    size_t comma = line.find(',');
    size_t start = comma == std::string::npos ? 1 : comma + 2;
    return start < line.size() ? line.substr(start) : std::string();
}

namespace {

bool IsBlank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

// "12, name" or "12,name": the line of an entry in the list format.
bool IsNumberedLine(const std::string& line) {
    size_t k = line.find_first_not_of(" \t");
    const size_t digits = k;
    while (k < line.size() && line[k] >= '0' && line[k] <= '9') ++k;
    return k != digits && k < line.size() && line[k] == ',';
}

// A plain list (one path a line, as "ls *.tif > dates.lst" makes) has neither
// the header line of the list format nor a numbered entry line.
bool IsPlainList(const std::vector<std::string>& lines) {
    if (lines.front().rfind("Files,", 0) == 0) return false;
    return std::none_of(lines.begin() + 1, lines.end(), IsNumberedLine);
}

}  // namespace

bool ImageList::ReadListFile(const std::string& path, std::vector<std::string>& entries) {
    if (!AcceptInputFile(path)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    if (lines.empty()) return false;
    if (IsPlainList(lines)) {
        for (std::string& line : lines)
            if (!IsBlank(line)) entries.push_back(std::move(line));
        return true;
    }
    for (size_t i = 1; i < lines.size(); ++i) entries.push_back(EntryFromLine(lines[i]));
    return true;
}

// The image folder is that of the first entry when it names an existing file
// next to the list.
void ImageList::TakeFolders() {
    if (entries_.empty()) return;
    Path first(Path::Join(listFolder_, OpenName(entries_.front())));
    if (first.Exists()) imageFolder_ = first.GetDir();
}
