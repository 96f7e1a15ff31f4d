#include "maps/GdalResultWriter.h"

#include "maps/IdaRaster.h"
#include "raster/Gdal.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

constexpr long long kBlockBytes = 1LL << 20;
constexpr int kTileLines = 256;  // the GeoTIFF's tile height

// The grid and the format, so that a resumed run knows the file is its own.
std::string StagingHeader(const orvi::raster::ResultRequest& request) {
    std::string header = "orvi-result-values 1 " + std::to_string(request.georef.width) + " " +
                         std::to_string(request.georef.height) + " " + request.format + "\n";
    header.resize(GdalResultWriter::kHeaderBytes, '\0');
    return header;
}

}  // namespace

GdalResultWriter::GdalResultWriter(orvi::raster::ResultRequest request)
    : request_(std::move(request)),
      file_(request_.path + kTemporarySuffix, StagingHeader(request_),
            static_cast<long long>(request_.georef.width) * 4, request_.georef.height) {}

GdalResultWriter::~GdalResultWriter() = default;

bool GdalResultWriter::Create(bool resume, std::string& error) {
    return file_.Create(resume, request_.path, error);
}

bool GdalResultWriter::WriteLines(int first, int count, const unsigned char* samples, std::string& error) {
    return file_.WriteLines(first, count, samples, error);
}

bool GdalResultWriter::Sync(std::string& error) { return file_.Sync(error); }

bool GdalResultWriter::Finish(std::string& error) {
    if (!file_.CheckComplete(error)) return false;
    const int width = request_.georef.width;
    const int height = request_.georef.height;
    RemoveStaleGdalTemporaries(request_.path);
    orvi::raster::ReserveBlockCache(CacheBytesToFinish(width));
    output_ = orvi::raster::RasterResultWriter::Create(request_, &error);
    if (!output_) return false;
    // Blocks of a power of two lines up to a tile's 256, so that rows of
    // tiles end on block boundaries, where they are flushed.
    int lines = 1;
    while (lines < kTileLines && static_cast<long long>(lines) * 2 * file_.LineBytes() <= kBlockBytes) lines *= 2;
    std::vector<float> stored(static_cast<size_t>(lines) * static_cast<size_t>(width));
    std::vector<double> values(stored.size());
    for (int first = 1; first <= height; first += lines) {
        const int count = std::min(lines, height - first + 1);
        const size_t samples = static_cast<size_t>(count) * static_cast<size_t>(width);
        if (!file_.ReadLines(first, count, reinterpret_cast<unsigned char*>(stored.data()), error)) {
            output_.reset();
            return false;
        }
        std::copy(stored.begin(), stored.begin() + static_cast<long>(samples), values.begin());
        const int next = first + count;
        const bool rowDone = (next - 1) % kTileLines == 0 || next > height;
        if (!output_->WriteLines(first - 1, count, values.data(), &error) ||
            (rowDone && !output_->Flush(&error))) {
            output_.reset();
            return false;
        }
    }
    return true;
}

long long GdalResultWriter::CacheBytesToFinish(int width) {
    return 2LL * kTileLines * width * 4 + (16LL << 20);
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
    file_.Remove();  // "NAME.running" has served
    return true;
}

void GdalResultWriter::Abandon() {
    output_.reset();  // removes the GDAL file unless committed
    file_.Remove();
}

void RemoveStaleGdalTemporaries(const std::string& finalName) {
    const std::string stem = std::filesystem::path(finalName).stem().string();
    RemoveLeftoversOfGoneProcesses(finalName, "." + stem + ".partial-", '-');
}
