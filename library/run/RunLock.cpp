/*
 * Takes and gives back flocks on the folders of a list of file names, sharing them between the
 * RunLock objects of one process. Acquire turns each name into a folder identity, looks it up in a
 * process-wide table and locks it on first use; ReleaseLocked counts down and closes the
 * descriptor with the last holder. One mutex guards the table across threads.
 */
#include "run/RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>

namespace orvi::run {

namespace {

// The folders this process holds: the run commands lock before loading the
// series and the run locks again; an flock taken twice through two open
// folders would refuse the process itself, so a held folder is counted.
struct HeldFolder {
    int fd = -1;
    // RunLock objects counting on fd; the entry is erased when this falls back to 0.
    int holders = 0;
};
using FolderId = std::pair<dev_t, ino_t>;

std::mutex& HeldMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<FolderId, HeldFolder>& Held() {
    static std::map<FolderId, HeldFolder> held;
    return held;
}

}  // namespace

RunLock::~RunLock() { Release(); }

// "out/a.tif" gives "out", "/a.tif" gives "/".
std::string RunLock::FolderOf(const std::string& name) {
    const size_t slash = name.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return name.substr(0, slash);
}

bool RunLock::Acquire(const std::vector<std::string>& names, std::string& busyFolder,
                      std::string& error, Mode mode) {
    // Must come before the guard: Release takes the same mutex, which is not recursive.
    Release();
    std::lock_guard<std::mutex> guard(HeldMutex());
    for (const std::string& name : names) {
        const std::string folder = FolderOf(name);
        struct stat status;
        if (::stat(folder.c_str(), &status) != 0) continue;  // reported when the file is made
        // Device and inode identify the folder, so two spellings of one path meet in one entry.
        const FolderId id(status.st_dev, status.st_ino);
        // Counted once per object however many names share the folder, matching the single
        // decrement on release.
        if (std::find(ids_.begin(), ids_.end(), id) != ids_.end()) continue;
        HeldFolder& held = Held()[id];
        if (held.holders == 0) {
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) {
                Held().erase(id);
                if (errno == EACCES) continue;  // reported when the files are made
                error = "cannot open the folder " + folder + " (" +
                        std::system_category().message(errno) + ")";
                ReleaseLocked();
                return false;
            }
            int locked;
            do {
                locked = ::flock(fd, (mode == Mode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB);
            } while (locked != 0 && errno == EINTR);
            if (locked != 0) {
                ::close(fd);
                // The id is not yet in ids_, so ReleaseLocked would not remove this entry.
                Held().erase(id);
                busyFolder = folder;
                ReleaseLocked();
                return false;
            }
            held.fd = fd;
        }
        ++held.holders;
        ids_.push_back(id);
    }
    return true;
}

void RunLock::Release() {
    std::lock_guard<std::mutex> guard(HeldMutex());
    ReleaseLocked();
}

// The caller holds HeldMutex. With two holders, the first release leaves 1 and the flock stays.
void RunLock::ReleaseLocked() {
    for (const FolderId& id : ids_) {
        auto found = Held().find(id);
        if (found == Held().end()) continue;
        if (--found->second.holders == 0) {
            ::close(found->second.fd);
            Held().erase(found);
        }
    }
    ids_.clear();
}

}  // namespace orvi::run
