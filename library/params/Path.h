// Path helpers: splitting a file path into folder, name, title and extension,
// testing whether a file exists, and writing a file under a temporary name
// that replaces the final one only once it is complete.
#pragma once

#include <cstdio>
#include <string>

// A file path split at its last folder separator and at the last "." of its
// name. "/" separates folders; "\" does too, so lists and parameter files
// written on Windows still split.
class Path {
public:
    explicit Path(const std::string& full);
    virtual ~Path() = default;

    Path(const Path&) = default;
    Path& operator=(const Path&) = default;

    const std::string& GetFull() const { return full_; }
    // The text before the last separator, without it; empty when there is none.
    const std::string& GetDir() const { return folder_; }
    // The text after the last separator (name and extension).
    const std::string& GetNameExt() const { return name_; }
    // The name without its extension.
    const std::string& GetTitle() const { return title_; }
    // The text after the last "." of the name, without the dot; may be empty.
    const std::string& GetExt() const { return extension_; }

    // 1 when a file or folder exists at the full path, else 0.
    int Exists() const;

    // folder + "/" + name; just name when folder is empty.
    static std::string Join(const std::string& folder, const std::string& name);
    static bool IsSeparator(char c) { return c == '/' || c == '\\'; }

private:
    std::string full_;
    std::string folder_;
    std::string name_;
    std::string title_;
    std::string extension_;
};

// Writes a file under a fresh temporary name in the same folder and renames
// it over the final name in Commit(), so that a failed or interrupted write
// never leaves a half-written file under the final name nor destroys the file
// that was there. A ReplacingFile that is not committed removes its
// temporary file.
//
// Replacing must not undo what the user set on the file that was there: a
// file the user may not write is refused (Open fails with EACCES), and a
// file that is replaced keeps its permissions (and, where the system allows
// it, its owner and group).
// What a file about to be replaced leaves to its replacement.
struct ReplacedFile {
    bool exists = false;  // a regular file stands under the name
    unsigned mode = 0;    // its permission bits
    unsigned owner = 0;
    unsigned group = 0;
};
// Whether `name` may be replaced by a new file: false, with errno EACCES, when
// it is an existing file the user may not write. `replaced` tells what the new
// file should keep.
bool MayReplace(const std::string& name, ReplacedFile& replaced);
// Gives the open new file `fd` the owner, group and mode of the file it will
// replace, as far as the system allows (nothing when none existed).
void KeepOwnerAndMode(int fd, const ReplacedFile& replaced);

class ReplacingFile {
public:
    explicit ReplacingFile(std::string finalName);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the temporary file, with the permissions of the file it will
    // replace or, for a new name, those of a new file. False (errno set) when
    // the final name is a file the user may not write or the temporary file
    // cannot be created.
    bool Open();
    // The open temporary file, or null before Open() succeeded.
    std::FILE* Stream() const { return file_; }
    // Writes a block; false (and the file is then spoilt) on a short write.
    bool Write(const void* data, size_t size);
    // Flushes and closes the temporary file and renames it to the final name;
    // false on any error, which leaves the final name untouched.
    bool Commit();
    // Closes and removes the temporary file, if any.
    void Discard();

    const std::string& FinalName() const { return final_; }
    const std::string& TemporaryName() const { return temporary_; }

private:
    std::string final_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};
