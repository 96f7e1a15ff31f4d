/*
 * Moves whole blocks of bytes at given offsets, makes folder changes durable, and sweeps away
 * files whose names carry a process number. The transfers use the caller's descriptor without
 * moving its file position, and leave errno set on failure for ErrnoText. Both sweeps share one
 * folder scan and differ only in the test applied to the process number.
 */
#include "io/FileIo.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace orvi::io {

namespace {

// The folder keeps its slash: "out/a.img" gives "out/" and "a.img", while a bare "a.img" gives "."
// and "a.img".
void SplitName(const std::string& name, std::string& folder, std::string& base) {
    const size_t slash = name.find_last_of('/');
    folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    base = slash == std::string::npos ? name : name.substr(slash + 1);
}

// Removes the files beside `beside` named PREFIX PID SEPARATOR ... for which
// `remove(PID)` holds.
template <typename Test>
void RemoveLeftoversOf(const std::string& beside, const std::string& prefix, char separator, Test remove) {
    std::string folder, base;
    SplitName(beside, folder, base);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    // Names are collected first and unlinked after closedir, so the folder does not change while
    // readdir walks it.
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const char* digits = name.c_str() + prefix.size();
        char* end = nullptr;
        const long pid = std::strtol(digits, &end, 10);
        // With prefix "x." and separator '.', "x.123.tmp" gives 123. Zero and negative numbers
        // must not pass: kill takes them as process groups.
        if (end == digits || *end != separator || pid <= 0) continue;
        if (remove(static_cast<pid_t>(pid))) found.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : found) ::unlink((folder == "." ? name : folder + name).c_str());
}

}  // namespace

std::string ErrnoText(int error) { return std::system_category().message(error); }

bool ReadFully(int fd, unsigned char* data, size_t size, long long offset) {
    while (size > 0) {
        const ssize_t got = ::pread(fd, data, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        // At the end of the file pread returns 0 and sets no errno, so one is supplied here.
        if (got == 0) {
            errno = EIO;  // the file is shorter than it was
            return false;
        }
        data += got;
        size -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

bool WriteFully(int fd, const unsigned char* data, size_t size, long long offset) {
    while (size > 0) {
        const ssize_t put = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // A write of zero bytes sets no errno either.
            if (put == 0) errno = ENOSPC;
            return false;
        }
        data += put;
        size -= static_cast<size_t>(put);
        offset += put;
    }
    return true;
}

void SyncFolderOf(const std::string& name) {
    std::string folder, base;
    SplitName(name, folder, base);
    // A rename is recorded in the folder, so the folder itself is synced; failure is not reported.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void RemoveLeftoversOfGoneProcesses(const std::string& beside, const std::string& prefix,
                                    char separator) {
    // Signal 0 only probes. A process of another user fails with EPERM, not ESRCH, so its files
    // stay.
    RemoveLeftoversOf(beside, prefix, separator,
                      [](pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; });
}

void RemoveLeftoversOfThisProcess(const std::string& beside, const std::string& prefix,
                                  char separator) {
    const pid_t self = ::getpid();
    RemoveLeftoversOf(beside, prefix, separator, [self](pid_t pid) { return pid == self; });
}

}  // namespace orvi::io
