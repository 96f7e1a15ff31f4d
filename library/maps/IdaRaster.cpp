#include "maps/IdaRaster.h"

#include "params/Path.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace {

std::string ErrnoText(int error) { return std::system_category().message(error); }

void SplitName(const std::string& name, std::string& folder, std::string& base) {
    const size_t slash = name.find_last_of('/');
    folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    base = slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

bool ReadFully(int fd, unsigned char* data, size_t size, long long offset) {
    while (size > 0) {
        const ssize_t got = ::pread(fd, data, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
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
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// ---------------------------------------------------------------------------

IdaRasterSource::IdaRasterSource(std::string fileName, const IDAmap& header)
    : fileName_(std::move(fileName)), height_(header.GetHeight()), width_(header.GetWidth()) {
    georef_ = {header.xref, header.yref, header.dx, header.dy};
    coding_.lower = header.Lower;
    coding_.upper = header.Upper;
    coding_.missing = header.Missing;
    coding_.m = header.m;
    coding_.b = header.b;
}

IdaRasterSource::~IdaRasterSource() {
    if (fd_ >= 0) ::close(fd_);
}

bool IdaRasterSource::Open(std::string& error) {
    if (fd_ >= 0) return true;
    fd_ = ::open(fileName_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        error = "cannot open " + fileName_ + " (" + ErrnoText(errno) + ")";
        return false;
    }
    return true;
}

bool IdaRasterSource::ReadLines(int first, int count, int columns, unsigned char* out,
                                std::string& error) const {
    const long long start = IDAmap::kHeaderSize + static_cast<long long>(first - 1) * width_;
    bool ok = true;
    if (columns == width_) {
        ok = ReadFully(fd_, out, static_cast<size_t>(count) * static_cast<size_t>(width_), start);
    } else {
        for (int line = 0; line < count && ok; ++line)
            ok = ReadFully(fd_, out + static_cast<size_t>(line) * static_cast<size_t>(columns),
                           static_cast<size_t>(columns), start + static_cast<long long>(line) * width_);
    }
    if (!ok)
        error = "cannot read lines " + std::to_string(first) + " to " +
                std::to_string(first + count - 1) + " of " + fileName_ + " (" + ErrnoText(errno) + ")";
    return ok;
}

// ---------------------------------------------------------------------------

IdaResultWriter::IdaResultWriter(std::string finalName,
                                 const std::array<unsigned char, IDAmap::kHeaderSize>& header,
                                 int height, int width)
    : final_(std::move(finalName)),
      file_(final_ + kTemporarySuffix, std::string(header.begin(), header.end()), width, height) {}

IdaResultWriter::~IdaResultWriter() = default;

bool IdaResultWriter::Create(bool resume, std::string& error) { return file_.Create(resume, final_, error); }

bool IdaResultWriter::WriteLines(int first, int count, const unsigned char* samples,
                                 std::string& error) {
    return file_.WriteLines(first, count, samples, error);
}

// A finished file was synced whole and closed: nothing is left to sync.
bool IdaResultWriter::Sync(std::string& error) { return finished_ || file_.Sync(error); }

bool IdaResultWriter::Finish(std::string& error) {
    if (!file_.CheckComplete(error)) return false;
    // A result that replaces an earlier one keeps its permissions.
    file_.TakeModeOf(final_);
    finished_ = file_.Close(error);
    return finished_;
}

bool IdaResultWriter::Commit(std::string& error) {
    if (::rename(file_.Name().c_str(), final_.c_str()) != 0) {
        error = "cannot rename " + file_.Name() + " to " + final_ + " (" + ErrnoText(errno) + ")";
        return false;
    }
    return true;
}

void IdaResultWriter::Abandon() { file_.Remove(); }

void RemoveStaleTemporaries(const std::string& finalName) {
    std::string folder, base;
    SplitName(finalName, folder, base);
    RemoveLeftoversOfGoneProcesses(finalName, base + ".part", '_');
}

namespace {

// Removes the files beside `beside` named PREFIX PID SEPARATOR ... for which
// `remove(PID)` holds.
template <typename Test>
void RemoveLeftoversOf(const std::string& beside, const std::string& prefix, char separator, Test remove) {
    std::string folder, base;
    SplitName(beside, folder, base);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const char* digits = name.c_str() + prefix.size();
        char* end = nullptr;
        const long pid = std::strtol(digits, &end, 10);
        if (end == digits || *end != separator || pid <= 0) continue;
        if (remove(static_cast<pid_t>(pid))) found.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : found) ::unlink((folder == "." ? name : folder + name).c_str());
}

}  // namespace

void RemoveLeftoversOfGoneProcesses(const std::string& beside, const std::string& prefix,
                                    char separator) {
    RemoveLeftoversOf(beside, prefix, separator,
                      [](pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; });
}

void RemoveLeftoversOfThisProcess(const std::string& beside, const std::string& prefix,
                                  char separator) {
    const pid_t self = ::getpid();
    RemoveLeftoversOf(beside, prefix, separator, [self](pid_t pid) { return pid == self; });
}
