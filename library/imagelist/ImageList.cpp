/*
 * Keeps an image list as entry texts with an optional date each, plus a selected index, and moves
 * it between memory and a text file. Reading tells a numbered list from a plain one, splits a
 * trailing date off each line and checks the order of the dates; the image folder is then derived
 * from the first entry. Entries and dates are parallel vectors, so an edit must change both at the
 * same index. The selection is -1 or a valid index, and edits that shift entries have to adjust
 * it.
 */
#include "imagelist/ImageList.h"

#include "params/InputFile.h"
#include "params/Path.h"
#include "params/SeriesCalendar.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <utility>

// A null name starts an empty list under kNewName. When the file can't be read the list is empty
// too, but it keeps the given name and folder.
ImageList::ImageList(const char* listFileName) {
    if (!listFileName) {
        listFileName_ = kNewName;
        windowTitle_ = listFileName_;
        return;
    }
    listFileName_ = listFileName;
    windowTitle_ = listFileName_;
    listFolder_ = Path(listFileName_).GetDir();
    if (!ReadListFile(listFileName_, entries_, dates_, dateError_)) return;
    TakeFolders();
}

// Leaves name untouched for an index out of range, which is why the overload below returns an
// empty string then.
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

// Turns an entry into a name for opening: "img\a.tif  " gives "img/a.tif". The stored entry stays
// as it was, so saving writes the original text back.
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
    // The counter is 1-based and 0 means nothing is selected: index 2 of 12 entries shows " 3 of
    // 12 -> " and the entry, no selection " 0 of 12 -> ".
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
    dates_.emplace_back();
    // Only the name and extension are stored, so the folder has to be remembered here; with
    // several files, the last existing one decides it.
    if (split.Exists()) imageFolder_ = split.GetDir();
}

void ImageList::AddFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) AddFile(path);
    modified_ = 1;
}

void ImageList::AddMissing() {
    // Inserts before the selected entry and advances the selection, so the same entry stays
    // selected; without a selection the placeholder goes to the end.
    if (selection_ >= 0 && selection_ < GetCount()) {
        entries_.insert(entries_.begin() + selection_, kMissingEntry);
        dates_.insert(dates_.begin() + selection_, std::string());
        ++selection_;
    } else {
        entries_.push_back(kMissingEntry);
        dates_.emplace_back();
    }
    modified_ = 1;
}

void ImageList::Delete() {
    int n = GetCount();
    if (n == 0) return;
    // A single entry is removed even when it isn't selected; in a longer list only the selected
    // one is.
    if (n == 1) {
        entries_.clear();
        dates_.clear();
        selection_ = -1;
    } else if (selection_ >= 0 && selection_ < n) {
        entries_.erase(entries_.begin() + selection_);
        dates_.erase(dates_.begin() + selection_);
        // After the erase the index already points at the following entry; only when the last
        // entry was removed must it step back to the new last one.
        if (selection_ >= GetCount()) selection_ = GetCount() - 1;
    }
    modified_ = 1;
}

void ImageList::Sort() {
    // Each entry is paired with its date so that the two stay together while being reordered.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (size_t i = 0; i < entries_.size(); ++i) pairs.emplace_back(entries_[i], dates_[i]);
    // Sorted by date when every entry has one that reads as a date; else by
    // the entries' bytes (std::string compares them as unsigned char, so
    // "A" < "a" < "b").
    std::vector<double> days(pairs.size());
    bool byDate = !pairs.empty();
    // Stops at the first date that doesn't parse; one such entry puts the whole list in byte
    // order.
    for (size_t i = 0; i < pairs.size() && byDate; ++i) byDate = orvi::ParseIsoDate(pairs[i].second, days[i]);
    if (byDate) {
        // Indices are sorted instead of the pairs, because days is matched to pairs by position.
        // Entries with equal days keep their order.
        std::vector<size_t> order(pairs.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return days[a] < days[b]; });
        std::vector<std::pair<std::string, std::string>> sorted;
        for (size_t i : order) sorted.push_back(std::move(pairs[i]));
        pairs = std::move(sorted);
    } else {
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    for (size_t i = 0; i < pairs.size(); ++i) {
        entries_[i] = std::move(pairs[i].first);
        dates_[i] = std::move(pairs[i].second);
    }
    selection_ = -1;
}

// Here to is the index the entry has afterwards: moving 0 to 2 in A B C D gives B C A D. Erasing
// first makes this hold in both directions, and to = n - 1 then inserts at the end.
void ImageList::Move(int from, int to) {
    int n = GetCount();
    if (from < 0 || from >= n || to < 0 || to >= n || from == to) return;
    std::string entry = std::move(entries_[static_cast<size_t>(from)]);
    entries_.erase(entries_.begin() + from);
    entries_.insert(entries_.begin() + to, std::move(entry));
    std::string date = std::move(dates_[static_cast<size_t>(from)]);
    dates_.erase(dates_.begin() + from);
    dates_.insert(dates_.begin() + to, std::move(date));
    if (selection_ == from) selection_ = to;
    else if (selection_ >= 0) {
        // Entries between the two positions shift by one, and the selection follows its entry:
        // with B (1) selected, moving 0 to 2 makes it 0.
        if (from < selection_ && to >= selection_) --selection_;
        else if (from > selection_ && to <= selection_) ++selection_;
    }
}

void ImageList::SetEntries(std::vector<std::string> entries) {
    std::vector<std::string> dates(entries.size());
    // Dates are carried over by entry text, and each old entry gives its date away once. Old A
    // (d1), A (d2) replaced by A, B, A yields d1, none, d2.
    std::vector<bool> used(entries_.size(), false);
    for (size_t i = 0; i < entries.size(); ++i) {
        for (size_t j = 0; j < entries_.size(); ++j) {
            if (used[j] || entries_[j] != entries[i]) continue;
            used[j] = true;
            dates[i] = dates_[j];
            break;
        }
    }
    entries_ = std::move(entries);
    dates_ = std::move(dates);
    // The new list may be shorter, so the old index is checked again and becomes -1 if it no
    // longer fits.
    SetSelection(selection_);
}

void ImageList::Reset() {
    entries_.clear();
    dates_.clear();
    dateError_.clear();
    selection_ = -1;
    windowTitle_ = listFileName_;
}

void ImageList::New() {
    // Must come before Reset, which copies the file name into the window title.
    listFileName_ = kNewName;
    Reset();
}

int ImageList::Open(const std::string& path) {
    entries_.clear();
    dates_.clear();
    dateError_.clear();
    selection_ = -1;
    std::vector<std::string> entries;
    std::vector<std::string> dates;
    std::string dateError;
    if (!ReadListFile(path, entries, dates, dateError)) return 0;
    entries_ = std::move(entries);
    dates_ = std::move(dates);
    dateError_ = std::move(dateError);
    listFileName_ = path;
    windowTitle_ = Path(path).GetNameExt();
    // Needed before TakeFolders, which looks for the first entry relative to this folder.
    listFolder_ = Path(path).GetDir();
    TakeFolders();
    return 1;
}

// Returns 1 only after the commit succeeded; on failure modified_ keeps its value.
int ImageList::WriteList() {
    ReplacingFile file(listFileName_);
    if (!file.Open()) return 0;
    std::FILE* out = file.Stream();
    std::fprintf(out, "%s\n", kHeaderLine);
    // Each entry is written whole, as the file held it (an entry may hold
    // any byte, a NUL included, which "%s" would stop at).
    for (size_t i = 0; i < entries_.size(); ++i) {
        // Numbers start at 1, as in "1, a.tif, 2023-01-21". The comma and single blank matter:
        // EntryFromLine skips exactly these two characters.
        std::fprintf(out, "%1d, ", static_cast<int>(i + 1));
        file.Write(entries_[i].data(), entries_[i].size());
        if (i < dates_.size() && !dates_[i].empty()) {
            file.Write(", ", 2);
            file.Write(dates_[i].data(), dates_[i].size());
        }
        file.Write("\n", 1);
    }
    if (!file.Commit()) return 0;
    modified_ = 0;
    return 1;
}

int ImageList::SaveAs(const std::string& path) {
    // WriteList writes to listFileName_, so the new name has to be set first.
    listFileName_ = path;
    windowTitle_ = Path(path).GetNameExt();
    int written = WriteList();
    listFolder_ = Path(path).GetDir();
    TakeFolders();
    return written;
}

std::string ImageList::EntryFromLine(const std::string& line) {
    // The first comma ends the number, so later commas stay in the text for SplitDate: "12, a.tif,
    // 2023-01-21" gives "a.tif, 2023-01-21".
    size_t comma = line.find(',');
    size_t start = comma == std::string::npos ? 1 : comma + 2;
    return start < line.size() ? line.substr(start) : std::string();
}

namespace {

bool IsBlank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

// "12, name" or "12,name": the line of an entry in the list format.
bool IsNumberedLine(const std::string& line) {
    size_t k = line.find_first_not_of(" \t");
    // On a blank line k is npos here, so the loop is skipped and the result is false without
    // indexing the line.
    const size_t digits = k;
    while (k < line.size() && line[k] >= '0' && line[k] <= '9') ++k;
    return k != digits && k < line.size() && line[k] == ',';
}

// A plain list (one path a line, as "ls *.tif > dates.lst" makes) has neither
// the header line of the list format nor a numbered entry line.
bool IsPlainList(const std::vector<std::string>& lines) {
    // Needs at least one line; ReadListFile returns before this call when there is none.
    if (lines.front().rfind("Files,", 0) == 0) return false;
    return std::none_of(lines.begin() + 1, lines.end(), IsNumberedLine);
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string WithoutTrailingBlanks(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

// Splits a date off the end of an entry's text: after the last comma, or in
// a plain list after the last white space too. The text after the separator
// is a date only when it has a date's shape; otherwise the whole text is the
// entry, as it always was.
void SplitDate(const std::string& text, bool plain, std::string& entry, std::string& date) {
    entry = text;
    date.clear();
    // The last comma is used, so a name may contain commas itself: "a,b.tif, 2023-01-21" gives
    // "a,b.tif" and the date.
    const size_t comma = text.rfind(',');
    if (comma != std::string::npos) {
        const std::string field = Trimmed(text.substr(comma + 1));
        if (orvi::LooksLikeIsoDate(field)) {
            entry = text.substr(0, comma);
            // In a numbered list blanks before the comma remain part of the entry, so it is
            // written back unchanged.
            if (plain) entry = WithoutTrailingBlanks(entry);
            date = field;
            return;
        }
    }
    if (!plain) return;
    const std::string body = WithoutTrailingBlanks(text);
    const size_t blank = body.find_last_of(" \t");
    if (blank == std::string::npos) return;
    const std::string field = body.substr(blank + 1);
    const std::string before = WithoutTrailingBlanks(body.substr(0, blank));
    // With nothing but blanks before the date, the text stays an entry, so no entry becomes empty
    // through the split.
    if (before.empty() || !orvi::LooksLikeIsoDate(field)) return;
    entry = before;
    date = field;
}

// Checks the dates of the lines read: each one a date, and increasing. The
// first fault, naming its line, else "".
std::string CheckListDates(const std::vector<std::string>& dates, const std::vector<size_t>& lineNumbers) {
    double previous = 0.0;
    // An index past the end means that no dated line has been seen yet.
    size_t previousIndex = dates.size();
    for (size_t i = 0; i < dates.size(); ++i) {
        // Entries without a date are passed over; the next date is compared with the last one
        // found. Equal dates count as a fault too.
        if (dates[i].empty()) continue;
        double day = 0.0;
        const std::string line = "line " + std::to_string(lineNumbers[i]);
        if (!orvi::ParseIsoDate(dates[i], day))
            return line + ": \"" + dates[i] + "\" is not a date (YYYY-MM-DD, optionally with a time as 2023-01-21T06:30)";
        if (previousIndex < dates.size() && !(day > previous))
            return "the dates must increase, but " + line + " (" + dates[i] + ") does not come after line " +
                   std::to_string(lineNumbers[previousIndex]) + " (" + dates[previousIndex] + ")";
        previous = day;
        previousIndex = i;
    }
    return std::string();
}

}  // namespace

bool ImageList::ReadListFile(const std::string& path, std::vector<std::string>& entries) {
    std::vector<std::string> dates;
    std::string dateError;
    return ReadListFile(path, entries, dates, dateError);
}

// Appends to the vectors, which must be empty on entry, since CheckListDates matches dates to line
// numbers by index. A faulty date doesn't make the read fail: the result is true and dateError
// holds the message.
bool ImageList::ReadListFile(const std::string& path, std::vector<std::string>& entries,
                             std::vector<std::string>& dates, std::string& dateError) {
    if (!AcceptInputFile(path)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    if (lines.empty()) return false;
    // Kept separately because skipped blank lines make the position in the list differ from the
    // line in the file.
    std::vector<size_t> lineNumbers;
    auto take = [&](const std::string& text, bool plain, size_t lineNumber) {
        std::string entry, date;
        SplitDate(text, plain, entry, date);
        entries.push_back(std::move(entry));
        dates.push_back(std::move(date));
        lineNumbers.push_back(lineNumber);
    };
    if (IsPlainList(lines)) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (!IsBlank(lines[i])) take(lines[i], true, i + 1);
    } else {
        // Starts after the header; unlike in a plain list, a blank line is kept, as an empty
        // entry.
        for (size_t i = 1; i < lines.size(); ++i) take(EntryFromLine(lines[i]), false, i + 1);
    }
    dateError = CheckListDates(dates, lineNumbers);
    return true;
}

// The image folder is that of the first entry when it names an existing file
// next to the list.
void ImageList::TakeFolders() {
    // With no entries, or a first entry that isn't found, the previous image folder stays in
    // force.
    if (entries_.empty()) return;
    Path first(Path::Join(listFolder_, OpenName(entries_.front())));
    if (first.Exists()) imageFolder_ = first.GetDir();
}
