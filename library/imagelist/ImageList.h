// The image list: the ordered names of the images of a series, read from and
// written to an image list file (".lst"):
//
//   Files, A
//   1, first.img
//   2, missing
//   ...
//
// A plain list, one path a line with neither the header nor the numbers (as
// "ls *.tif > dates.lst" makes), is read too: each line that is not blank is
// an entry, kept as written. Lists are always written in the format above.
//
// An entry may carry its calendar date (ISO 8601, "2023-01-21", optionally
// with a time "2023-01-21T06:30"): in the list format as a third field,
// "3, d03.tif, 2023-01-21"; in a plain list after the path, separated by a
// comma or by white space, "d03.tif 2023-01-21". The last field of a line is
// taken as a date only when it has the shape of one (four digits, '-', then
// only digits and the signs of a time): "my d03.tif" and "a, b.tif" stay
// names, and a name that itself ends with such a field needs the list format
// with a date after it. A date-shaped field that is no date, and dates that
// do not increase, make the list unreadable as a series (DateError names the
// line). The dates are kept with their entries and written back; a list
// without dates is written as it always was.
//
// ImageList holds the list and every editing operation of the image-list
// dialog (add, add missing, delete, sort, reset, new, open, save) with no
// window behind it; the run commands use it to read a list, and the dialog
// shows and edits one.
#pragma once

#include <string>
#include <vector>

class ImageList {
public:
    // The list file name of a list that has no file yet.
    static constexpr const char* kNewName = "New";
    // The entry that stands for a date without image.
    static constexpr const char* kMissingEntry = "missing";
    // The first line of every list file; skipped unread when loading.
    static constexpr const char* kHeaderLine = "Files, A";

    // Reads the list file when a name is given; a file that cannot be opened
    // or is empty gives an empty list (the name is kept, so a later save
    // writes there). A null name gives an empty list named "New".
    explicit ImageList(const char* listFileName = nullptr);
    virtual ~ImageList() = default;

    // --- Reading the list -------------------------------------------------
    int GetCount() const { return static_cast<int>(entries_.size()); }
    // Copies entry i (from 0) into name; name is left alone when the list is
    // empty or i is not an entry.
    void GetFileName(int i, std::string& name) const;
    // Entry i, or "" when i is not an entry.
    std::string GetFileName(int i) const;
    // The name under which the image of entry i is opened (OpenName of the
    // entry), or "" when i is not an entry.
    std::string GetOpenName(int i) const;
    void GetListFileName(std::string& name) const { name = listFileName_; }
    const std::string& GetListFileName() const { return listFileName_; }
    // Folder of the first entry or of the last added file, when that file
    // exists; empty otherwise.
    const std::string& GetImageFolder() const { return imageFolder_; }
    // Folder part of the list file name.
    const std::string& GetListFolder() const { return listFolder_; }
    const std::vector<std::string>& Entries() const { return entries_; }
    // The date text of each entry as the file gave it ("" for none), in
    // entry order.
    const std::vector<std::string>& Dates() const { return dates_; }
    // Why the dates of the file read last cannot date a series: "line 4:
    // "2023-02-30" is not a date (YYYY-MM-DD, optionally with a time)", or
    // the first pair of dates that does not increase; "" when they can.
    const std::string& DateError() const { return dateError_; }
    // The title the dialog shows: the list file name, or after Open and
    // SaveAs the name part of the file.
    const std::string& GetWindowTitle() const { return windowTitle_; }
    // 1 after adding, inserting or deleting entries; 0 after writing the file.
    int IsModified() const { return modified_; }
    // True while the list has no file of its own ("New"): Save needs a name.
    bool NeedsName() const { return listFileName_ == kNewName; }

    // --- Selection and status line ---------------------------------------
    int GetSelection() const { return selection_; }
    // Any index outside the list means no selection (-1).
    void SetSelection(int index);
    // " 0 of  0" for an empty list; else "%2d of %2d -> %s" with the selected
    // position (from 1, 0 when none), the count and the selected entry.
    std::string StatusText() const;

    // --- Editing ----------------------------------------------------------
    // Appends the name-and-extension part of path; when the file exists, its
    // folder becomes the image folder. Does not mark the list modified.
    void AddFile(const std::string& path);
    // The Add command and dropped files: AddFile for each path in order, then
    // the list is modified.
    void AddFiles(const std::vector<std::string>& paths);
    // Inserts "missing" before the selected entry (which stays selected), or
    // appends it when nothing is selected; modified.
    void AddMissing();
    // Deletes the selected entry and selects the entry now at its place (the
    // new last one when the last was deleted). A list of exactly one entry is
    // emptied whatever is selected; with several entries and no selection
    // nothing is deleted. Modified whenever the list was not empty.
    void Delete();
    // Byte-wise ascending sort (upper case first), each entry keeping its
    // date; a list whose every entry has a date is sorted by date instead. No
    // selection afterwards; the modified flag is not changed.
    void Sort();
    // Moves entry from to position to (dragging); not a modification.
    void Move(int from, int to);
    // Replaces the entries by those a view holds (the dialog's list box);
    // an entry keeps the date of the first unused old entry of the same text.
    void SetEntries(std::vector<std::string> entries);
    // Empties the list; the list file name and the modified flag are kept,
    // the window title becomes the list file name.
    void Reset();
    // The list file name becomes "New", then as Reset.
    void New();

    // --- Files ------------------------------------------------------------
    // Empties the list and reads the file at path. When the file has a first
    // line, the list takes its name, title, entries and folders and Open
    // returns 1; else it stays empty under its old name and Open returns 0.
    // The modified flag is not changed.
    int Open(const std::string& path);
    // Writes the list file under the list file name ("Files, A" then
    // "%1d, %s" per entry, and ", DATE" after an entry that has a date). The old file is replaced only once the new one is
    // complete. Returns 1 and clears the modified flag when written; returns 0
    // and changes nothing when the file cannot be written.
    int WriteList();
    // The list takes path as its file name and title, then WriteList; the
    // folders follow the new name. Returns the WriteList result.
    int SaveAs(const std::string& path);

    // The entry held by one line of a list file after the header: the text
    // starting two characters after the line's first comma; a line without a
    // comma loses its first character only.
    static std::string EntryFromLine(const std::string& line);
    // The name under which an entry's image is opened. Lists made on Windows
    // separate folders with "\" and may end a name with spaces, which Windows
    // ignores: here "\" becomes "/" and trailing spaces are dropped. The entry
    // itself stays as written, so a list is written back as it was read.
    static std::string OpenName(const std::string& entry);
    // Reads a list file: false when it cannot be opened (a named pipe or a
    // device is not opened, see params/InputFile.h) or has no first line.
    // A file whose first line starts with "Files," or that has a numbered
    // line ("12, name") after its first is in the list format: the first line
    // is skipped unread and each later line gives EntryFromLine. Any other
    // file is a plain list: every line that is not blank is an entry, whole.
    static bool ReadListFile(const std::string& path, std::vector<std::string>& entries);
    // The same, also giving each entry's date text ("" for none) and, in
    // dateError, why the dates cannot date a series ("" when they can).
    static bool ReadListFile(const std::string& path, std::vector<std::string>& entries,
                             std::vector<std::string>& dates, std::string& dateError);

private:
    void TakeFolders();

    std::string listFolder_;
    std::string imageFolder_;
    std::string listFileName_;
    std::string windowTitle_;
    std::vector<std::string> entries_;
    std::vector<std::string> dates_;  // one per entry, "" for none
    std::string dateError_;
    int modified_ = 0;
    int selection_ = -1;
};
