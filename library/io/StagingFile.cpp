/*
 * Keeps an unfinished result in a file of its own, a header followed by lines of equal size, so
 * that a later run can recognise it and go on. Create must succeed before any line is read or
 * written; lines may then come in any order, and CheckComplete compares the final size with the
 * planned one. fd_ tells whether the file is open, and owned_ whether Remove may delete it.
 */
#include "io/StagingFile.h"

#include "io/FileIo.h"
#include "params/Path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvi::io {

StagingFile::StagingFile(std::string name, std::string header, long long lineBytes, int lines)
    : name_(std::move(name)), header_(std::move(header)), lineBytes_(lineBytes), lines_(lines) {}

// The file is closed but not deleted, so it can be resumed; only Remove deletes it.
StagingFile::~StagingFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool StagingFile::Create(bool resume, const std::string& finalName, std::string& error) {
    if (resume) {
        // The file a previous run left: a regular file (not a link) with
        // this run's header.
        fd_ = ::open(name_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        std::string found(header_.size(), '\0');
        // A file shorter than the header fails in ReadFully, so found is compared only when it was
        // read whole.
        if (fd_ < 0 || !ReadFully(fd_, reinterpret_cast<unsigned char*>(found.data()), found.size(), 0) ||
            found != header_) {
            error = "the unfinished result " + name_ + " is missing or not this run's";
            if (fd_ >= 0) ::close(fd_);
            fd_ = -1;
            return false;
        }
        // Set only after the header matched: until then Remove leaves a foreign file alone.
        owned_ = true;
        return true;
    }
    // A result the user has write-protected is not replaced; one that is
    // replaced keeps its owner and mode.
    ReplacedFile replaced;
    // Asked before the unlink, so a refusal leaves an earlier unfinished file in place.
    if (!MayReplace(finalName, replaced)) {
        error = finalName + " cannot be written (" + ErrnoText(errno) + ")";
        return false;
    }
    // Always a new file: a link left under the name is removed, never followed.
    if (::unlink(name_.c_str()) != 0 && errno != ENOENT) {
        error = "cannot remove " + name_ + " (" + ErrnoText(errno) + ")";
        return false;
    }
    // O_EXCL makes the open fail if something has appeared under the name since the unlink.
    fd_ = ::open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error = "cannot create " + name_ + " (" + ErrnoText(errno) + ")";
        return false;
    }
    owned_ = true;
    KeepOwnerAndMode(fd_, replaced);
    if (!WriteFully(fd_, reinterpret_cast<const unsigned char*>(header_.data()), header_.size(), 0)) {
        error = "cannot write " + name_ + " (" + ErrnoText(errno) + ")";
        Remove();
        return false;
    }
    return true;
}

bool StagingFile::WriteLines(int first, int count, const unsigned char* data, std::string& error) {
    const long long offset = HeaderBytes() + static_cast<long long>(first - 1) * lineBytes_;
    if (fd_ < 0 || !WriteFully(fd_, data, static_cast<size_t>(count * lineBytes_), offset)) {
        // Without an open file no system call has run and errno would be stale, so EBADF is
        // reported instead.
        error = "cannot write " + name_ + " (" + ErrnoText(fd_ < 0 ? EBADF : errno) + ")";
        return false;
    }
    return true;
}

bool StagingFile::ReadLines(int first, int count, unsigned char* data, std::string& error) const {
    const long long offset = HeaderBytes() + static_cast<long long>(first - 1) * lineBytes_;
    if (fd_ < 0 || !ReadFully(fd_, data, static_cast<size_t>(count * lineBytes_), offset)) {
        error = "cannot read " + name_ + " (" + ErrnoText(fd_ < 0 ? EBADF : errno) + ")";
        return false;
    }
    return true;
}

bool StagingFile::ReadLinePart(int line, long long offset, long long bytes, unsigned char* data,
                               std::string& error) const {
    const long long at = HeaderBytes() + static_cast<long long>(line - 1) * lineBytes_ + offset;
    if (fd_ < 0 || !ReadFully(fd_, data, static_cast<size_t>(bytes), at)) {
        error = "cannot read " + name_ + " (" + ErrnoText(fd_ < 0 ? EBADF : errno) + ")";
        return false;
    }
    return true;
}

bool StagingFile::Sync(std::string& error) {
    if (fd_ < 0 || ::fdatasync(fd_) != 0) {
        error = "cannot write " + name_ + " (" + ErrnoText(fd_ < 0 ? EBADF : errno) + ")";
        return false;
    }
    return true;
}

bool StagingFile::CheckComplete(std::string& error) {
    if (!Sync(error)) return false;
    struct stat status;
    // The size must match exactly: 10 lines of 100 bytes after a 64-byte header make 1064, and a
    // longer file fails as a shorter one does.
    if (::fstat(fd_, &status) != 0 || status.st_size != HeaderBytes() + lines_ * lineBytes_) {
        error = "the result " + name_ + " is incomplete";
        return false;
    }
    return true;
}

void StagingFile::TakeModeOf(const std::string& name) {
    struct stat old;
    // The mask drops the file type and keeps the permission, set-id and sticky bits.
    if (fd_ >= 0 && ::stat(name.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd_, old.st_mode & 07777);
}

bool StagingFile::Close(std::string& error) {
    const int closed = fd_ >= 0 ? ::close(fd_) : 0;
    // Forgotten even when close fails, so that the descriptor is not closed twice. owned_ stays
    // set, so Remove still works after Close.
    fd_ = -1;
    if (closed != 0) {
        error = "cannot write " + name_ + " (" + ErrnoText(errno) + ")";
        return false;
    }
    return true;
}

void StagingFile::Remove() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (owned_) ::unlink(name_.c_str());
    owned_ = false;
}

}  // namespace orvi::io
