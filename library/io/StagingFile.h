// The file a result is written to before it takes its final name: a header
// that says whose file it is, then lines of a fixed size at their offsets
// (line l, from 1, at header + (l - 1) x line bytes), written in any order,
// synced for checkpoints, and found again by a resumed run.
#pragma once

#include <string>

namespace orvi::io {

class StagingFile {
public:
    StagingFile(std::string name, std::string header, long long lineBytes, int lines);
    ~StagingFile();
    StagingFile(const StagingFile&) = delete;
    StagingFile& operator=(const StagingFile&) = delete;

    const std::string& Name() const { return name_; }
    long long HeaderBytes() const { return static_cast<long long>(header_.size()); }
    long long LineBytes() const { return lineBytes_; }

    // Fresh: refuses when finalName may not be replaced (write-protected),
    // removes whatever stands under the name (a link is never followed),
    // creates the file with the owner and mode of the file it will replace,
    // and writes the header. Resume: opens the file a previous run left and
    // checks its header. False with a reason.
    bool Create(bool resume, const std::string& finalName, std::string& error);
    bool WriteLines(int first, int count, const unsigned char* data, std::string& error);
    bool ReadLines(int first, int count, unsigned char* data, std::string& error) const;
    // Reads `bytes` bytes of line `line` (from 1) from byte `offset` of the line.
    bool ReadLinePart(int line, long long offset, long long bytes, unsigned char* data, std::string& error) const;
    bool Sync(std::string& error);
    // Synced and holding every line; false ("incomplete") otherwise.
    bool CheckComplete(std::string& error);
    // Gives the file the permission bits of `name` when it is a regular file.
    void TakeModeOf(const std::string& name);
    bool Close(std::string& error);
    // Closes and removes the file, when this run created or took it.
    void Remove();

private:
    std::string name_;
    std::string header_;
    long long lineBytes_;
    int lines_;
    int fd_ = -1;
    bool owned_ = false;
};

}  // namespace orvi::io
