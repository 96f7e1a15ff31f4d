/*
 * Reads the raw bytes of an IDA image by lines and writes a result image through a staging file.
 * On the reading side Open must succeed before ReadLines, which works from the descriptor fd_ and
 * the size taken from the header. On the writing side the order is Create, WriteLines, Finish,
 * Commit, with Abandon as the way out; finished_ records that the staging file has been closed.
 */
#include "maps/IdaRaster.h"

#include "io/FileIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

using orvi::io::ErrnoText;
using orvi::io::ReadFully;

IdaRasterSource::IdaRasterSource(std::string fileName, const IDAmap& header)
    : fileName_(std::move(fileName)), height_(header.GetHeight()), width_(header.GetWidth()) {}

IdaRasterSource::~IdaRasterSource() {
    if (fd_ >= 0) ::close(fd_);
}

bool IdaRasterSource::Open(std::string& error) {
    // A second call keeps the descriptor already held, so calling Open again neither leaks one nor
    // moves to another file.
    if (fd_ >= 0) return true;
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; O_CLOEXEC keeps
    // the descriptor out of programs the process starts.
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
        // For a narrower read the file position advances by width_ while the output advances by
        // columns, so the lines lie packed in out. The first failure ends the loop and leaves the
        // earlier lines in place.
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
    // An incomplete file is refused before it is closed, and finished_ stays false.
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
    const size_t slash = finalName.find_last_of('/');
    const std::string base = slash == std::string::npos ? finalName : finalName.substr(slash + 1);
    orvi::io::RemoveLeftoversOfGoneProcesses(finalName, base + ".part", '_');
}
