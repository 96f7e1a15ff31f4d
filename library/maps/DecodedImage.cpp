/*
 * Decides whether a name is read as an IDA image or through GDAL, puts either reader behind
 * DecodedImage, and codes decoded lines into IDA bytes. OpenDecodedImage picks the reader with
 * DetectRasterKind and returns an object that owns its map or raster. CodeAsIda pulls lines from
 * such an object in blocks sized by LinesPerBlock: once to find the value range when the caller
 * gives no scale, then once to code them. Pixels without a value travel between the two steps as
 * MISSING_VALUE.
 */
#include "maps/DecodedImage.h"

#include "maps/IDAmap.h"
#include "maps/Real48.h"
#include "raster/Gdal.h"
#include "raster/GdalRaster.h"

#include <gdal.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <vector>

namespace orvi {

using namespace orvi::raster;

namespace {

// True when the file starts with an IDA header whose grid the file holds.
bool HoldsIdaGrid(const std::string& name) {
    struct stat info {};
    // The type is tested before the open because opening a named pipe for reading can block.
    if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::ifstream in(name, std::ios::binary);
    unsigned char header[IDAmap::kHeaderSize];
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
    int height = 0;
    int width = 0;
    IDAmap::HeaderGrid(header, &height, &width);
    // A longer file passes too: a 10 x 20 grid needs at least 512 + 200 = 712 bytes.
    return height >= 1 && width >= 1 &&
           static_cast<int64_t>(info.st_size) >=
               IDAmap::kHeaderSize + static_cast<int64_t>(height) * width;
}

bool HasIdaExtension(const std::string& name) {
    std::string extension = std::filesystem::path(name).extension().string();
    // The cast to unsigned char matters: tolower is undefined for negative values other than EOF,
    // which a plain char above 127 may give.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".img" || extension == ".pic";
}

constexpr int kFirstByte = 1;
constexpr int kLastByte = 254;
constexpr long long kBlockSamples = 1 << 20;  // values read at a time

// A real as the IDA header will hold it, so that the bytes are chosen with
// the coding that readers will decode them with.
double AsReal48(double value) {
    // Coding to Real48 and back gives the nearby double that a reader of the saved header will
    // compute with.
    unsigned char bytes[kReal48Size];
    DoubleToReal48(value, bytes);
    return Real48ToDouble(bytes);
}

// Lowest and highest valid value of the image; false when none is valid.
bool ValueRange(const DecodedImage& image, double* lowest, double* highest, std::string* error,
                bool* failed) {
    // A false result has two meanings, told apart by *failed: set when a read failed, left as it
    // was when every pixel is missing. In the second case *lowest and *highest are not written.
    const int lines = LinesPerBlock(image.Width());
    std::vector<double> block(static_cast<size_t>(lines) * image.Width());
    bool any = false;
    for (int first = 0; first < image.Height(); first += lines) {
        const int count = std::min(lines, image.Height() - first);
        if (!image.ReadLines(first, count, block.data(), error)) {
            *failed = true;
            return false;
        }
        for (size_t k = 0; k < static_cast<size_t>(count) * image.Width(); ++k) {
            const double v = block[k];
            if (v == MISSING_VALUE) continue;
            if (!any || v < *lowest) *lowest = v;
            if (!any || v > *highest) *highest = v;
            any = true;
        }
    }
    return any;
}

class IdaImage : public DecodedImage {
public:
    explicit IdaImage(IDAmap map) : map_(std::move(map)) {
        // The placement is taken from the map once, here; georef_ then supplies Width() and
        // Height() as well.
        IdaPlacement p{map_.xref, map_.yref, map_.xcenter, map_.ycenter, map_.dx, map_.dy};
        georef_ = IdaGeoreference(map_.GetWidth(), map_.GetHeight(), p);
    }
    RasterKind Kind() const override { return RasterKind::Ida; }
    const Georeference& Georef() const override { return georef_; }
    std::string Description() const override {
        // IDAmap right-aligns titles in 80 characters, so the padding is in front. An all-blank
        // title gives "", which lets CodeAsIda fall back to its caller's title.
        std::string title = map_.GetTitle();
        const size_t start = title.find_first_not_of(' ');
        return start == std::string::npos ? "" : title.substr(start);
    }
    bool ReadLines(int first, int count, double* out, std::string* error) const override {
        // Written as a subtraction so that first + count cannot overflow. With 100 lines and a
        // count of 20, the last accepted first is 80.
        if (first < 0 || count < 1 || first > Height() - count) {
            if (error) *error = "lines outside the image " + map_.GetFileName();
            return false;
        }
        // Lines and columns count from 0 here but from 1 in IDAmap, hence the + 1 on both.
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
    // The raster must not be null, since the methods dereference it unchecked; OpenDecodedImage
    // returns before this when the open fails.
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

int LinesPerBlock(int width) {
    // A width of 1000 gives 1048 lines; a width above 1048576 still gives one line, so loops that
    // step by this result advance. A width below 1 counts as 1, which avoids a division by zero.
    return static_cast<int>(std::max<long long>(1, kBlockSamples / std::max(width, 1)));
}

RasterKind DetectRasterKind(const std::string& name) {
    struct stat info {};
    const bool found = ::stat(name.c_str(), &info) == 0;
    if (!found && HasIdaExtension(name)) return RasterKind::Ida;
    // A folder, a named pipe or a device is no raster: the IDA reader refuses
    // it with its own message, without blocking on it as a driver might.
    if (found && !S_ISREG(info.st_mode)) return RasterKind::Ida;
    {
        GdalErrorScope quiet;
        // GDAL is asked before the extension counts, so an ".img" that one of its drivers
        // recognises goes to GDAL.
        if (GDALIdentifyDriverEx(name.c_str(), GDAL_OF_RASTER, nullptr, nullptr)) return RasterKind::Gdal;
    }
    // An ".img" no driver knows is taken for a damaged IDA image, whose
    // reader says what is wrong with it (cut short, a size it cannot have).
    return HoldsIdaGrid(name) || HasIdaExtension(name) ? RasterKind::Ida : RasterKind::Gdal;
}

std::unique_ptr<DecodedImage> OpenDecodedImage(const std::string& name, std::string* error) {
    if (DetectRasterKind(name) == RasterKind::Ida) {
        IDAmap map;
        std::string reason;
        // The pixels are loaded too, because IdaImage answers ReadLines from GetValue, which gives
        // only MISSING_VALUE for a map without them.
        if (!map.Load(name, true, reason)) {
            if (error) *error = "cannot read " + name + ": " + reason;
            return nullptr;
        }
        return std::make_unique<IdaImage>(std::move(map));
    }
    std::unique_ptr<GdalRaster> raster = GdalRaster::Open(name, error);
    if (!raster) return nullptr;
    return std::make_unique<GdalImage>(std::move(raster));
}

// map, report and error must all be non-null. The counters in report are added to, not reset, so
// pass a fresh one. A read failure during coding leaves map created but only partly filled.
bool CodeAsIda(const DecodedImage& image, const std::string& title, const std::string& outName,
               const IdaCodingChoice& choice, IDAmap* map, IdaCodingReport* report, std::string* error) {
    if (image.Width() > 32767 || image.Height() > 32767) {
        *error = "cannot write " + outName + ": an IDA image holds at most 32767 x 32767 pixels, " +
                 title + " has " + std::to_string(image.Width()) + " x " + std::to_string(image.Height());
        return false;
    }
    double m = choice.m;
    double b = choice.b;
    if (!choice.hasScale) {
        double lowest = 0.0;
        double highest = 0.0;
        bool failed = false;
        if (ValueRange(image, &lowest, &highest, error, &failed)) {
            // lowest takes byte 1 and highest byte 254.
            m = (highest - lowest) / (kLastByte - kFirstByte);
            // An image with a single value would give a zero divisor; with m = 1 that value gets b
            // = value - 1 and so byte 1.
            if (m == 0.0) m = 1.0;
            // Values from 10 to 263 give m = 253 / 253 = 1 and b = 9: byte 1 decodes to 10 and
            // byte 254 to 263.
            b = lowest - kFirstByte * m;
        } else if (failed) {
            return false;
        } else {
            // With no valid value every pixel becomes Missing, so any usable coding would do.
            m = 1.0;
            b = 0.0;
        }
    }
    // (A range too wide for doubles would become the largest Real48.)
    if (std::isfinite(m) && std::isfinite(b)) {
        m = AsReal48(m);
        b = AsReal48(b);
    }
    // Tested after the Real48 rounding, because the rounded m is the divisor below. A scale given
    // by the caller passes through the same test.
    if (!std::isfinite(m) || !std::isfinite(b) || m == 0.0) {
        *error = "cannot write " + outName + ": the values' range cannot be coded in bytes (too wide or too narrow)";
        return false;
    }
    report->m = m;
    report->b = b;

    // Create comes first: it resets the header to that of a new image, which would wipe a scale,
    // title or placement set earlier. It also sets Lower 1, Upper 254 and Missing 255, matching
    // the byte range used here.
    map->Create(image.Height(), image.Width());
    map->SetScale(m, b);
    map->SetTitle(image.Description().empty() ? title : image.Description());
    const Georeference& georef = image.Georef();
    IdaPlacement placement;
    if (georef.hasTransform && IdaPlacementOf(georef, &placement)) {
        map->xref = placement.xref;
        map->yref = placement.yref;
        map->xcenter = placement.xcenter;
        map->ycenter = placement.ycenter;
        map->dx = placement.dx;
        map->dy = placement.dy;
        if (!georef.crsWkt.empty() && !SameCoordinateSystem(georef.crsWkt, Wgs84Wkt()))
            report->note = "the IDA header holds no coordinate system: its coordinates are in " +
                           CoordinateSystemName(georef.crsWkt);
    } else if (georef.hasTransform) {
        report->note = "the georeference is rotated, which an IDA header cannot hold: it was not kept";
    }

    const int lines = LinesPerBlock(image.Width());
    std::vector<double> block(static_cast<size_t>(lines) * image.Width());
    for (int first = 0; first < image.Height(); first += lines) {
        // The last block may be shorter: 2500 lines of width 1000 are read as 1048, 1048 and 404.
        const int count = std::min(lines, image.Height() - first);
        if (!image.ReadLines(first, count, block.data(), error)) return false;
        const double* v = block.data();
        // The grid's storage is the image's lines one after another.
        unsigned char* pixel = map->Pixels().tab + static_cast<size_t>(first) * image.Width();
        for (int line = first + 1; line <= first + count; ++line) {
            for (int column = 1; column <= image.Width(); ++column, ++v, ++pixel) {
                // Missing pixels and values beyond the coding both keep this byte; only the
                // counters in report tell them apart.
                unsigned char byte = map->Missing;
                if (*v == MISSING_VALUE) {
                    ++report->missing;
                } else {
                    // Rounds to the nearest code, unlike IDAmap::ValueToByte, which truncates.
                    // This also absorbs the small shift from the Real48 rounding, so a highest
                    // value that comes to 253.9999 still takes byte 254.
                    const double code = std::nearbyint((*v - b) / m);
                    // The range is tested on the double, before the cast, since converting an
                    // out-of-range double to a byte is undefined. With m = 1 and b = 9, 263.4
                    // gives 254 and is kept, while 263.6 gives 255 and counts as outside; a NaN
                    // fails both comparisons and counts as outside too.
                    if (code >= kFirstByte && code <= kLastByte)
                        byte = static_cast<unsigned char>(code);
                    else
                        ++report->outside;
                }
                *pixel = byte;
            }
        }
    }
    return true;
}

}  // namespace orvi
