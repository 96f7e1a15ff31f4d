#include "params/Path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

Path::Path(const std::string& full) : full_(full), folder_(full), name_(full) {
    if (full_.empty()) return;
    size_t sep = full_.find_last_of("/\\");
    if (sep == std::string::npos) {
        folder_.clear();
    } else {
        name_ = full_.substr(sep + 1);
        folder_ = full_.substr(0, sep);
    }
    title_ = name_;
    extension_ = name_;
    size_t dot = name_.rfind('.');
    if (dot == std::string::npos) {
        extension_.clear();
    } else {
        extension_ = name_.substr(dot + 1);
        title_ = name_.substr(0, dot);
    }
}

int Path::Exists() const {
    struct stat status;
    return !full_.empty() && ::stat(full_.c_str(), &status) == 0 ? 1 : 0;
}

std::string Path::Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder + "/" + name;
}

namespace {

// Whether the user may write the existing file described by status. The
// superuser may write anything, so for it a file that nobody may write counts
// as write-protected: that is what such a mode asks for.
bool UserMayWrite(const std::string& name, const struct stat& status) {
    if (::geteuid() == 0) return (status.st_mode & 0222) != 0;
    return ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) == 0;
}

}  // namespace

bool MayReplace(const std::string& name, ReplacedFile& replaced) {
    replaced = ReplacedFile{};
    struct stat existing;
    if (::stat(name.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) return true;
    replaced.exists = true;
    replaced.mode = existing.st_mode & 07777;
    replaced.owner = existing.st_uid;
    replaced.group = existing.st_gid;
    if (UserMayWrite(name, existing)) return true;
    errno = EACCES;
    return false;
}

void KeepOwnerAndMode(int fd, const ReplacedFile& replaced) {
    if (!replaced.exists) return;
    // Owner first: a change of owner clears the set-id bits that the mode
    // then puts back. Either may be refused to an ordinary user; the file is
    // still written, as a new file would be.
    [[maybe_unused]] int owned = ::fchown(fd, replaced.owner, replaced.group);
    [[maybe_unused]] int moded = ::fchmod(fd, replaced.mode);
}

ReplacingFile::ReplacingFile(std::string finalName) : final_(std::move(finalName)) {}

ReplacingFile::~ReplacingFile() { Discard(); }

bool ReplacingFile::Open() {
    Discard();
    failed_ = false;
    if (final_.empty()) return false;
    ReplacedFile replaced;
    if (!MayReplace(final_, replaced)) return false;
    // A name that no other writer in this process or another one can pick:
    // the final name, the process id and a per-process counter; O_EXCL makes
    // sure an existing file is never reused.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = final_ + ".part" + std::to_string(::getpid()) + "_" +
                           std::to_string(counter.fetch_add(1));
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        KeepOwnerAndMode(fd, replaced);
        file_ = ::fdopen(fd, "wb");
        if (!file_) {
            ::close(fd);
            ::unlink(name.c_str());
            return false;
        }
        temporary_ = std::move(name);
        return true;
    }
    return false;
}

bool ReplacingFile::Write(const void* data, size_t size) {
    if (!file_) return false;
    if (size != 0 && std::fwrite(data, 1, size, file_) != size) failed_ = true;
    return !failed_;
}

bool ReplacingFile::Commit() {
    if (!file_) return false;
    bool ok = !failed_ && std::fflush(file_) == 0 && !std::ferror(file_);
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (ok && std::rename(temporary_.c_str(), final_.c_str()) == 0) {
        temporary_.clear();
        return true;
    }
    ::unlink(temporary_.c_str());
    temporary_.clear();
    return false;
}

void ReplacingFile::Discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}
