#include "maps/GdalResultWriter.h"

#include "maps/IdaRaster.h"
#include "params/Path.h"
#include "raster/Gdal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

std::string ErrnoText(int error) { return std::system_category().message(error); }

constexpr long long kBlockBytes = 1LL << 20;
constexpr int kTileLines = 256;  // the GeoTIFF's tile height

}  // namespace

GdalResultWriter::GdalResultWriter(orvi::raster::ResultRequest request)
    : request_(std::move(request)), running_(request_.path + kTemporarySuffix) {}

GdalResultWriter::~GdalResultWriter() {
    if (fd_ >= 0) ::close(fd_);
}

// The grid and the format, so that a resumed run knows the file is its own.
std::string GdalResultWriter::Header() const {
    std::string header = "orvi-result-values 1 " + std::to_string(request_.georef.width) + " " +
                         std::to_string(request_.georef.height) + " " + request_.format + "\n";
    header.resize(kHeaderBytes, '\0');
    return header;
}

long long GdalResultWriter::LineBytes() const { return static_cast<long long>(request_.georef.width) * 4; }

bool GdalResultWriter::Create(bool resume, std::string& error) {
    const std::string header = Header();
    if (resume) {
        fd_ = ::open(running_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        std::string found(kHeaderBytes, '\0');
        if (fd_ < 0 ||
            !ReadFully(fd_, reinterpret_cast<unsigned char*>(found.data()), found.size(), 0) ||
            found != header) {
            error = "the unfinished result " + running_ + " is missing or not this run's";
            if (fd_ >= 0) ::close(fd_);
            fd_ = -1;
            return false;
        }
        owned_ = true;
        return true;
    }
    ReplacedFile replaced;
    if (!MayReplace(request_.path, replaced)) {
        error = request_.path + " cannot be written (" + ErrnoText(errno) + ")";
        return false;
    }
    if (::unlink(running_.c_str()) != 0 && errno != ENOENT) {
        error = "cannot remove " + running_ + " (" + ErrnoText(errno) + ")";
        return false;
    }
    fd_ = ::open(running_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error = "cannot create " + running_ + " (" + ErrnoText(errno) + ")";
        return false;
    }
    owned_ = true;
    if (!WriteFully(fd_, reinterpret_cast<const unsigned char*>(header.data()), header.size(), 0)) {
        error = "cannot write " + running_ + " (" + ErrnoText(errno) + ")";
        Abandon();
        return false;
    }
    return true;
}

bool GdalResultWriter::WriteLines(int first, int count, const unsigned char* samples, std::string& error) {
    const long long offset = kHeaderBytes + static_cast<long long>(first - 1) * LineBytes();
    if (fd_ < 0 || !WriteFully(fd_, samples, static_cast<size_t>(count * LineBytes()), offset)) {
        error = "cannot write " + running_ + " (" + ErrnoText(fd_ < 0 ? EBADF : errno) + ")";
        return false;
    }
    return true;
}

bool GdalResultWriter::Sync(std::string& error) {
    if (fd_ < 0 || ::fdatasync(fd_) != 0) {
        error = "cannot write " + running_ + " (" + ErrnoText(fd_ < 0 ? EBADF : errno) + ")";
        return false;
    }
    return true;
}

bool GdalResultWriter::Finish(std::string& error) {
    if (!Sync(error)) return false;
    const int width = request_.georef.width;
    const int height = request_.georef.height;
    struct stat status;
    if (::fstat(fd_, &status) != 0 || status.st_size != kHeaderBytes + height * LineBytes()) {
        error = "the result " + running_ + " is incomplete";
        return false;
    }
    RemoveStaleGdalTemporaries(request_.path);
    // The GeoTIFF is tiled by 256 lines: the cache holds two rows of tiles,
    // so that no tile is written before it is whole (a tile written twice
    // would change the file's bytes and waste its space).
    orvi::raster::SizeBlockCache(std::clamp(2 * kTileLines * LineBytes() + (16LL << 20), 16LL << 20, 1LL << 30));
    output_ = orvi::raster::RasterResultWriter::Create(request_, &error);
    if (!output_) return false;
    // Blocks of a power of two lines up to a tile's 256, so that rows of
    // tiles end on block boundaries, where they are flushed.
    int lines = 1;
    while (lines < kTileLines && static_cast<long long>(lines) * 2 * LineBytes() <= kBlockBytes) lines *= 2;
    std::vector<float> stored(static_cast<size_t>(lines) * static_cast<size_t>(width));
    std::vector<double> values(stored.size());
    for (int first = 1; first <= height; first += lines) {
        const int count = std::min(lines, height - first + 1);
        const size_t samples = static_cast<size_t>(count) * static_cast<size_t>(width);
        if (!ReadFully(fd_, reinterpret_cast<unsigned char*>(stored.data()), samples * sizeof(float),
                       kHeaderBytes + (first - 1) * LineBytes())) {
            error = "cannot read " + running_ + " (" + ErrnoText(errno) + ")";
            output_.reset();
            return false;
        }
        std::copy(stored.begin(), stored.begin() + static_cast<long>(samples), values.begin());
        const int next = first + count;  // from 1
        const bool rowDone = (next - 1) % kTileLines == 0 || next > height;
        if (!output_->WriteLines(first - 1, count, values.data(), &error) ||
            (rowDone && !output_->Flush(&error))) {
            output_.reset();
            return false;
        }
    }
    return true;
}

bool GdalResultWriter::Commit(std::string& error) {
    if (!output_) {
        error = "the result " + request_.path + " was not finished";
        return false;
    }
    // A result that replaces an earlier one keeps its permissions.
    struct stat old;
    const bool replaces = ::stat(request_.path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (!output_->Commit(&error)) return false;
    if (replaces) ::chmod(request_.path.c_str(), old.st_mode & 07777);
    output_.reset();
    Abandon();  // "NAME.running" has served
    return true;
}

void GdalResultWriter::Abandon() {
    output_.reset();  // removes the GDAL file unless committed
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (owned_) ::unlink(running_.c_str());
    owned_ = false;
}

void RemoveStaleGdalTemporaries(const std::string& finalName) {
    const std::string stem = std::filesystem::path(finalName).stem().string();
    RemoveLeftoversOfGoneProcesses(finalName, "." + stem + ".partial-", '-');
}
