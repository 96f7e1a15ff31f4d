/*
 * Decides whether a name is an IDA image or a GDAL raster and wraps either one behind the same
 * line-reading interface. OpenDecodedImage follows the answer of DetectRasterKind: an IDA file is
 * loaded whole and moved into an IdaImage, while a GDAL raster stays open inside a GdalImage that
 * forwards each read. Detection puts GDAL's drivers before the IDA header, because the header test
 * checks little more than sizes.
 */
#include "raster_ida/RasterKind.h"

#include "maps/IDAmap.h"
#include "raster/Gdal.h"
#include "raster/GdalRaster.h"
#include "trace/TraceStream.h"

#include <gdal.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace orvi::raster {

namespace {

// True when the file starts with an IDA header whose grid the file holds.
bool HoldsIdaGrid(const std::string& name) {
    struct stat info {};
    // Only a regular file has a size that can be compared with the grid below.
    if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::ifstream in(name, std::ios::binary);
    unsigned char header[IDAmap::kHeaderSize];
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
    // Joins two bytes, low byte first, into a signed number whatever the machine's byte order:
    // 0x2C 0x01 gives 300, and 0xFF 0xFF gives -1, which the size test refuses.
    auto int16 = [&](int offset) {
        return static_cast<int16_t>(static_cast<uint16_t>(header[offset] | (header[offset + 1] << 8)));
    };
    const int height = int16(30);
    const int width = int16(32);
    // One byte per pixel after the header: 300 lines of 400 columns need 120000 bytes beyond it.
    // Extra bytes at the end are accepted.
    return height >= 1 && width >= 1 &&
           static_cast<int64_t>(info.st_size) >=
               IDAmap::kHeaderSize + static_cast<int64_t>(height) * width;
}

bool HasIdaExtension(const std::string& name) {
    std::string extension = std::filesystem::path(name).extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".img" || extension == ".pic";
}

class IdaImage : public DecodedImage {
public:
    explicit IdaImage(IDAmap map) : map_(std::move(map)) {
        // Reads from map_, not from the parameter, which has been moved from by now. The
        // georeference is worked out once, and Width and Height come from it.
        IdaPlacement p{map_.xref, map_.yref, map_.xcenter, map_.ycenter, map_.dx, map_.dy};
        georef_ = IdaGeoreference(map_.GetWidth(), map_.GetHeight(), p);
    }
    RasterKind Kind() const override { return RasterKind::Ida; }
    const Georeference& Georef() const override { return georef_; }
    std::string Description() const override {
        std::string title = map_.GetTitle();
        // Drops leading blanks; a title of blanks alone counts as no description, so a caller can
        // put its own in place.
        const size_t start = title.find_first_not_of(' ');
        return start == std::string::npos ? "" : title.substr(start);
    }
    bool ReadLines(int first, int count, double* out, std::string* error) const override {
        // Written as a subtraction because first + count could overflow an int. With 100 lines and
        // a count of 10, the last first line allowed is 90.
        if (first < 0 || count < 1 || first > Height() - count) {
            if (error) *error = "lines outside the image " + map_.GetFileName();
            return false;
        }
        // Lines and columns count from 0 here but from 1 in the map, hence the + 1 on both.
        for (int line = first; line < first + count; ++line)
            for (int column = 0; column < Width(); ++column)
                *out++ = map_.GetValue(column + 1, line + 1);
        return true;
    }

private:
    IDAmap map_;
    Georeference georef_;
};

class GdalImage : public DecodedImage {
public:
    explicit GdalImage(std::unique_ptr<GdalRaster> raster) : raster_(std::move(raster)) {}
    RasterKind Kind() const override { return RasterKind::Gdal; }
    const Georeference& Georef() const override { return raster_->Georef(); }
    std::string Description() const override { return raster_->BandDescription(); }
    bool ReadLines(int first, int count, double* out, std::string* error) const override {
        return raster_->ReadLines(first, count, out, error);
    }

private:
    std::unique_ptr<GdalRaster> raster_;
};

}  // namespace

RasterKind DetectRasterKind(const std::string& name) {
    struct stat info {};
    const bool found = ::stat(name.c_str(), &info) == 0;
    // Must precede the GDAL check. Other names without a file go on to GDAL, since its dataset
    // names need not be files.
    if (!found && HasIdaExtension(name)) return RasterKind::Ida;
    // A folder, a named pipe or a device is no raster: the IDA reader refuses
    // it with its own message, without blocking on it as a driver might.
    if (found && !S_ISREG(info.st_mode)) return RasterKind::Ida;
    {
        GdalErrorScope quiet;
        if (GDALIdentifyDriverEx(name.c_str(), GDAL_OF_RASTER, nullptr, nullptr)) return RasterKind::Gdal;
    }
    // A file that neither side recognises is given to GDAL, so the error the user sees comes from
    // GdalRaster::Open.
    return HoldsIdaGrid(name) ? RasterKind::Ida : RasterKind::Gdal;
}

std::unique_ptr<DecodedImage> OpenDecodedImage(const std::string& name, std::string* error) {
    if (DetectRasterKind(name) == RasterKind::Ida) {
        IDAmap map;
        TraceCapture capture;
        int loaded;
        {
            // The scope ends with this block, right after loading, while the capture outlives it
            // so that its text can become the error message.
            TraceCapture::Scope scope(capture);
            loaded = map.LoadMap(name.c_str());
        }
        if (!loaded) {
            // Trailing line ends are cut so the reason fits into a one-line message.
            std::string reason = capture.err_text();
            while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
            if (error) *error = "cannot read " + name + ": " + reason;
            return nullptr;
        }
        return std::make_unique<IdaImage>(std::move(map));
    }
    std::unique_ptr<GdalRaster> raster = GdalRaster::Open(name, error);
    if (!raster) return nullptr;
    return std::make_unique<GdalImage>(std::move(raster));
}

}  // namespace orvi::raster
