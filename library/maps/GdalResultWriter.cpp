#include "maps/GdalResultWriter.h"

#include "io/FileIo.h"
#include "raster/Gdal.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

constexpr long long kBlockBytes = 1LL << 20;
constexpr int kTileLines = 256;    // the GeoTIFF's tile height
constexpr int kTileColumns = 256;  // and width

// The grid and the format, so that a resumed run knows the file is its own.
std::string StagingHeader(const orvi::raster::ResultRequest& request) {
    std::string header = "orvi-result-values 1 " + std::to_string(request.georef.width) + " " +
                         std::to_string(request.georef.height) + " " + request.format;
    if (request.BandCount() > 1) header += " " + std::to_string(request.BandCount()) + " bands";
    header += "\n";
    header.resize(GdalResultWriter::kHeaderBytes, '\0');
    return header;
}

}  // namespace

GdalResultWriter::GdalResultWriter(orvi::raster::ResultRequest request)
    : request_(std::move(request)),
      file_(request_.path + kTemporarySuffix, StagingHeader(request_),
            static_cast<long long>(request_.georef.width) * 4 * request_.BandCount(), request_.georef.height) {}

GdalResultWriter::~GdalResultWriter() = default;

bool GdalResultWriter::Create(bool resume, std::string& error) {
    return file_.Create(resume, request_.path, error);
}

bool GdalResultWriter::WriteLines(int first, int count, const unsigned char* samples, std::string& error) {
    return file_.WriteLines(first, count, samples, error);
}

bool GdalResultWriter::Sync(std::string& error) { return file_.Sync(error); }

// Windows of whole tiles: a row of tiles (256 lines) cut into pieces of as
// many tile columns as make about a mebibyte of values.
int GdalResultWriter::WindowColumns(int width) {
    const int tiles = std::max(1, static_cast<int>(kBlockBytes / (4LL * kTileLines * kTileColumns)));
    return std::min(width, tiles * kTileColumns);
}

bool GdalResultWriter::Finish(std::string& error) {
    if (!file_.CheckComplete(error)) return false;
    const int width = request_.georef.width;
    const int height = request_.georef.height;
    RemoveStaleGdalTemporaries(request_.path);
    orvi::raster::ReserveBlockCache(CacheBytesToFinish(width));
    output_ = orvi::raster::RasterResultWriter::Create(request_, &error);
    if (!output_) return false;
    // The file is written window by window, each flushed at once: GDAL's
    // cache then holds one window of this result whatever the map's width,
    // and every tile is written once, whole, in the order of the rows of
    // tiles, as when whole rows are written.
    const int columns = WindowColumns(width);
    std::vector<float> stored(static_cast<size_t>(kTileLines) * static_cast<size_t>(columns));
    std::vector<double> values(stored.size());
    for (int top = 0; top < height; top += kTileLines) {
        const int lines = std::min(kTileLines, height - top);
        for (int band = 1; band <= request_.BandCount(); ++band) {
            const long long bandOffset = 4LL * width * (band - 1);
            for (int left = 0; left < width; left += columns) {
                const int count = std::min(columns, width - left);
                for (int l = 0; l < lines; ++l) {
                    auto* line = reinterpret_cast<unsigned char*>(stored.data() + static_cast<size_t>(l) * count);
                    if (!file_.ReadLinePart(top + l + 1, bandOffset + 4LL * left, 4LL * count, line, error)) {
                        output_.reset();
                        return false;
                    }
                }
                const size_t samples = static_cast<size_t>(lines) * static_cast<size_t>(count);
                std::copy(stored.begin(), stored.begin() + static_cast<long>(samples), values.begin());
                if (!output_->WriteWindow(left, top, count, lines, values.data(), &error, band) ||
                    !output_->Flush(&error)) {
                    output_.reset();
                    return false;
                }
            }
        }
    }
    return true;
}

long long GdalResultWriter::CacheBytesToFinish(int width) {
    return 2LL * kTileLines * WindowColumns(width) * 4 + (2LL << 20);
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
    orvi::io::RemoveLeftoversOfGoneProcesses(finalName, "." + stem + ".partial-", '-');
}
