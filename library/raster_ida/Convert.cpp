/*
 * Converts one raster into another format. ConvertRaster settles the output format, checks a given
 * coding, opens the input as a DecodedImage and hands it to one of two writers: WriteIda codes
 * values as single bytes through value = byte * m + b, while WriteGdal passes the decoded values
 * on to a RasterResultWriter. Both walk the image in blocks of lines, which bounds the buffer
 * whatever the image's height, and fill the caller's ConvertReport on the way. Failures come back
 * as false with a message in *error.
 */
#include "raster_ida/Convert.h"

#include "maps/IDAmap.h"
#include "maps/Real48.h"
#include "raster/Gdal.h"
#include "raster_ida/RasterKind.h"
#include "raster/ResultWriter.h"
#include "trace/TraceStream.h"

#include <cpl_string.h>
#include <gdal.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <vector>

namespace orvi::raster {

namespace {

// The bytes a value may be coded as; 0 and 255 are never given to one.
constexpr int kFirstByte = 1;
constexpr int kLastByte = 254;
constexpr long long kBlockSamples = 1 << 20;  // values read at a time

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Whole lines only: a width of 1000 gives 1048576 / 1000 = 1048 lines, a width above 1048576 still
// gives 1, and a width of 0 does not divide by zero.
int LinesPerBlock(int width) {
    return static_cast<int>(std::max<long long>(1, kBlockSamples / std::max(width, 1)));
}

// A real as the IDA header will hold it, so that the bytes are chosen with
// the coding that readers will decode them with.
double AsReal48(double value) {
    unsigned char bytes[kReal48Size];
    DoubleToReal48(value, bytes);
    return Real48ToDouble(bytes);
}

// Lowest and highest valid value of the image; false when none is valid.
bool ValueRange(const DecodedImage& image, double* lowest, double* highest, std::string* error,
                bool* failed) {
    const int lines = LinesPerBlock(image.Width());
    std::vector<double> block(static_cast<size_t>(lines) * image.Width());
    bool any = false;
    for (int first = 0; first < image.Height(); first += lines) {
        const int count = std::min(lines, image.Height() - first);
        // *failed tells a read error from an image with no valid value, since both return false.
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

bool WriteIda(const DecodedImage& image, const std::string& in, const std::string& out,
              const ConvertOptions& options, ConvertReport* report, std::string* error) {
    if (image.Width() > 32767 || image.Height() > 32767) {
        *error = "cannot write " + out + ": an IDA image holds at most 32767 x 32767 pixels, " + in +
                 " has " + std::to_string(image.Width()) + " x " + std::to_string(image.Height());
        return false;
    }
    double m = options.m;
    double b = options.b;
    // Without a given scale the image is read twice: once here for its range and once below to
    // code it.
    if (!options.hasScale) {
        double lowest = 0.0;
        double highest = 0.0;
        bool failed = false;
        if (ValueRange(image, &lowest, &highest, error, &failed)) {
            // lowest takes byte 1 and highest byte 254.
            m = (highest - lowest) / (kLastByte - kFirstByte);
            // A flat image has no span to divide; with m = 1, an image of 5s gets b = 4 and codes
            // them as byte 1.
            if (m == 0.0) m = 1.0;
            // Makes byte 1 decode to lowest: a range of 10 to 516 gives m = 506 / 253 = 2 and b =
            // 10 - 2 = 8, so byte 1 is 10 and byte 254 is 2 * 254 + 8 = 516.
            b = lowest - kFirstByte * m;
        } else if (failed) {
            return false;
        } else {
            m = 1.0;
            b = 0.0;
        }
    }
    // (A range too wide for doubles would become the largest Real48.)
    if (std::isfinite(m) && std::isfinite(b)) {
        // A scale given in the options is rounded too, so the coding below, the report and the map
        // use the same numbers. Non-finite ones are left as they are for the next test to refuse.
        m = AsReal48(m);
        b = AsReal48(b);
    }
    // Tested after the rounding because m may have become 0 in Real48, and the coding below
    // divides by it.
    if (!std::isfinite(m) || !std::isfinite(b) || m == 0.0) {
        *error = "cannot write " + out + ": the values' range cannot be coded in bytes (too wide or too narrow)";
        return false;
    }
    report->m = m;
    report->b = b;

    IDAmap map;
    map.Create(image.Height(), image.Width());
    map.SetScale(m, b);
    map.SetTitle(image.Description().empty() ? std::filesystem::path(in).filename().string()
                                             : image.Description());
    const Georeference& georef = image.Georef();
    IdaPlacement placement;
    if (georef.hasTransform && IdaPlacementOf(georef, &placement)) {
        map.xref = placement.xref;
        map.yref = placement.yref;
        map.xcenter = placement.xcenter;
        map.ycenter = placement.ycenter;
        map.dx = placement.dx;
        map.dy = placement.dy;
        if (!georef.crsWkt.empty() && !SameCoordinateSystem(georef.crsWkt, Wgs84Wkt()))
            report->note = "the IDA header holds no coordinate system: its coordinates are in " +
                           CoordinateSystemName(georef.crsWkt);
    } else if (georef.hasTransform) {
        report->note = "the georeference is rotated, which an IDA header cannot hold: it was not kept";
    }

    const int lines = LinesPerBlock(image.Width());
    std::vector<double> block(static_cast<size_t>(lines) * image.Width());
    for (int first = 0; first < image.Height(); first += lines) {
        const int count = std::min(lines, image.Height() - first);
        if (!image.ReadLines(first, count, block.data(), error)) return false;
        const double* v = block.data();
        // The grid's storage is the image's lines one after another.
        unsigned char* pixel = map.Pixels().tab + static_cast<size_t>(first) * image.Width();
        for (int line = first + 1; line <= first + count; ++line) {
            for (int column = 1; column <= image.Width(); ++column, ++v, ++pixel) {
                // Starts as the missing byte, so a value outside the codable range is stored like
                // a missing one, but counted in report->outside instead of report->missing.
                unsigned char byte = map.Missing;
                if (*v == MISSING_VALUE) {
                    ++report->missing;
                } else {
                    // With m = 2 and b = 8, the value 13 gives 2.5, which rounds to the even 2
                    // under the default rounding mode and reads back as 12; 600 gives 296 and is
                    // outside.
                    const double code = std::nearbyint((*v - b) / m);
                    if (code >= kFirstByte && code <= kLastByte)
                        byte = static_cast<unsigned char>(code);
                    else
                        ++report->outside;
                }
                *pixel = byte;
            }
        }
    }
    TraceCapture capture;
    int saved;
    {
        TraceCapture::Scope scope(capture);
        saved = map.SaveMap(out.c_str());
    }
    if (!saved) {
        std::string reason = capture.err_text();
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
        *error = "cannot write " + out + ": " + reason;
        return false;
    }
    return true;
}

// The lines go to the writer in order, and Commit is reached only when every block was read and
// written; an earlier return drops the writer uncommitted.
bool WriteGdal(const DecodedImage& image, const std::string& in, const std::string& out,
               const std::string& format, ConvertReport* report, std::string* error) {
    ResultRequest request;
    request.path = out;
    request.format = format;
    request.georef = image.Georef();
    request.description = image.Description();
    if (request.description.empty()) request.description = std::filesystem::path(in).stem().string();
    std::unique_ptr<RasterResultWriter> writer = RasterResultWriter::Create(request, error);
    if (!writer) return false;
    const int lines = LinesPerBlock(image.Width());
    std::vector<double> block(static_cast<size_t>(lines) * image.Width());
    for (int first = 0; first < image.Height(); first += lines) {
        const int count = std::min(lines, image.Height() - first);
        if (!image.ReadLines(first, count, block.data(), error)) return false;
        // Counts the lines just read, not the whole buffer: 2500 lines of 1000 pixels come as
        // 1048, 1048 and 404, and after the last read the buffer's tail still holds older lines.
        report->missing += std::count(block.begin(), block.begin() + static_cast<long>(count) * image.Width(),
                                      MISSING_VALUE);
        if (!writer->WriteLines(first, count, block.data(), error)) return false;
    }
    return writer->Commit(error);
}

}  // namespace

std::string OutputFormatFor(const std::string& outName) {
    std::string extension = Lower(std::filesystem::path(outName).extension().string());
    if (!extension.empty()) extension.erase(0, 1);
    // Decided before GDAL is asked, so a GDAL driver that also claims .img is not considered.
    if (extension == "img" || extension == "pic") return "IDA";
    if (extension == "tif" || extension == "tiff") return "GTiff";
    if (extension.empty()) return "";
    EnsureGdal();
    // The first driver in GDAL's order that lists the extension wins, provided it handles rasters
    // and can write them by Create or CreateCopy.
    for (int k = 0; k < GDALGetDriverCount(); ++k) {
        GDALDriverH driver = GDALGetDriver(k);
        const char* raster = GDALGetMetadataItem(driver, GDAL_DCAP_RASTER, nullptr);
        const char* create = GDALGetMetadataItem(driver, GDAL_DCAP_CREATE, nullptr);
        const char* copy = GDALGetMetadataItem(driver, GDAL_DCAP_CREATECOPY, nullptr);
        const char* extensions = GDALGetMetadataItem(driver, GDAL_DMD_EXTENSIONS, nullptr);
        if (!raster || !(create || copy) || !extensions) continue;
        const CPLStringList list(CSLTokenizeString(extensions));
        for (int e = 0; e < list.size(); ++e)
            if (Lower(list[e]) == extension) return GDALGetDriverShortName(driver);
    }
    return "";
}

bool ConvertRaster(const std::string& in, const std::string& out, const ConvertOptions& options,
                   ConvertReport* report, std::string* error) {
    std::string format = options.format.empty() ? OutputFormatFor(out) : options.format;
    if (format.empty()) {
        *error = "cannot tell the format of " + out + " from its name: name one with --format";
        return false;
    }
    if (Lower(format) == "ida") format = "IDA";
    if (options.hasScale && (!std::isfinite(options.m) || options.m == 0.0 || !std::isfinite(options.b))) {
        *error = "the coding value = byte * M + B needs a finite M other than 0 and a finite B";
        return false;
    }
    // Nothing has touched *report so far: it is reset only once the input is open, so an earlier
    // failure leaves the caller's report alone.
    std::unique_ptr<DecodedImage> image = OpenDecodedImage(in, error);
    if (!image) return false;
    *report = ConvertReport{};
    report->format = format;
    report->pixels = static_cast<long long>(image->Width()) * image->Height();
    if (format == "IDA") return WriteIda(*image, in, out, options, report, error);
    return WriteGdal(*image, in, out, format, report, error);
}

}  // namespace orvi::raster
