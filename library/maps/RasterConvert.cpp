/*
 * Converts one raster image to IDA or to a GDAL format, by way of its decoded values.
 * ConvertRaster settles the format, checks the coding given, opens the input and then hands over
 * to WriteIda, which codes the whole image in memory before saving, or to WriteGdal, which copies
 * it in blocks of lines. Both fill the same ConvertReport and return false with a message in
 * *error.
 */
#include "maps/RasterConvert.h"

#include "io/FileIo.h"
#include "maps/DecodedImage.h"
#include "maps/IDAmap.h"
#include "raster/Gdal.h"
#include "raster/ResultWriter.h"

#include <cpl_string.h>
#include <gdal.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <vector>

namespace orvi {

using namespace orvi::raster;

namespace {


std::string Lower(std::string text) {
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 may be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool WriteIda(const DecodedImage& image, const std::string& in, const std::string& out,
              const ConvertOptions& options, ConvertReport* report, std::string* error) {
    IDAmap map;
    IdaCodingReport coding;
    const IdaCodingChoice choice{options.hasScale, options.m, options.b};
    if (!CodeAsIda(image, std::filesystem::path(in).filename().string(), out, choice, &map, &coding, error))
        return false;
    // Copied before the save, so the counts and the coding are filled in even when writing the
    // file then fails.
    report->missing = coding.missing;
    report->outside = coding.outside;
    report->m = coding.m;
    report->b = coding.b;
    report->note = coding.note;
    std::string reason;
    if (!map.Save(out, reason)) {
        *error = "cannot write " + out + ": " + reason;
        return false;
    }
    return true;
}

bool WriteGdal(const DecodedImage& image, const std::string& in, const std::string& out,
               const std::string& format, ConvertReport* report, std::string* error) {
    ResultRequest request;
    request.path = out;
    request.format = format;
    request.georef = image.Georef();
    if (image.Kind() == RasterKind::Ida) {
        // Coordinates that cannot be degrees do not stop the conversion: the caller gets a warning
        // and the image is still written.
        const std::string problem = IdaCoordinatesProblem(request.georef);
        if (!problem.empty()) report->warning = in + ": " + problem + "; " + out + " has no coordinate system";
    }
    request.description = image.Description();
    if (request.description.empty()) request.description = std::filesystem::path(in).stem().string();
    std::unique_ptr<RasterResultWriter> writer = RasterResultWriter::Create(request, error);
    if (!writer) return false;
    const int lines = LinesPerBlock(image.Width());
    std::vector<double> block(static_cast<size_t>(lines) * image.Width());
    for (int first = 0; first < image.Height(); first += lines) {
        // Lines count from 0 here and the last block may be short: 250 lines in blocks of 100 give
        // first = 0, 100, 200 and count = 100, 100, 50.
        const int count = std::min(lines, image.Height() - first);
        if (!image.ReadLines(first, count, block.data(), error)) return false;
        // Counts just the part of the block filled this time; after a short last block the rest
        // still holds values of the block before, which were already counted.
        report->missing += std::count(block.begin(), block.begin() + static_cast<long>(count) * image.Width(),
                                      MISSING_VALUE);
        if (!writer->WriteLines(first, count, block.data(), error)) return false;
    }
    // Reached only when each block was read and written; the earlier returns leave without a
    // Commit.
    return writer->Commit(error);
}

}  // namespace

// Works from the last extension without its dot and in lower case, so "A.TIF" gives "GTiff". The
// fixed names are settled before GDAL is asked, so no driver can claim "img" or "pic".
std::string OutputFormatFor(const std::string& outName) {
    std::string extension = Lower(std::filesystem::path(outName).extension().string());
    if (!extension.empty()) extension.erase(0, 1);
    if (extension == "img" || extension == "pic") return "IDA";
    if (extension == "tif" || extension == "tiff") return "GTiff";
    if (extension.empty()) return "";
    EnsureGdal();
    for (int k = 0; k < GDALGetDriverCount(); ++k) {
        GDALDriverH driver = GDALGetDriver(k);
        const char* raster = GDALGetMetadataItem(driver, GDAL_DCAP_RASTER, nullptr);
        const char* create = GDALGetMetadataItem(driver, GDAL_DCAP_CREATE, nullptr);
        const char* copy = GDALGetMetadataItem(driver, GDAL_DCAP_CREATECOPY, nullptr);
        const char* extensions = GDALGetMetadataItem(driver, GDAL_DMD_EXTENSIONS, nullptr);
        // A driver qualifies when it handles rasters, can write them by either Create or
        // CreateCopy, and lists its extensions. When several claim the same one, the first in
        // GDAL's order is taken.
        if (!raster || !(create || copy) || !extensions) continue;
        const CPLStringList list(CSLTokenizeString(extensions));
        for (int e = 0; e < list.size(); ++e)
            if (Lower(list[e]) == extension) return GDALGetDriverShortName(driver);
    }
    return "";
}

void RemoveConversionTemporaries(const std::string& out) {
    const std::filesystem::path path(out);
    // For "dir/map.tif" the two prefixes are ".map.partial-" and "map.tif.part": the first is
    // built from the stem, the second from the full file name.
    orvi::io::RemoveLeftoversOfThisProcess(out, "." + path.stem().string() + ".partial-", '-');  // TemporaryNameFor
    orvi::io::RemoveLeftoversOfThisProcess(out, path.filename().string() + ".part", '_');        // ReplacingFile
}

bool ConvertRaster(const std::string& in, const std::string& out, const ConvertOptions& options,
                   ConvertReport* report, std::string* error) {
    std::string format = options.format.empty() ? OutputFormatFor(out) : options.format;
    if (format.empty()) {
        *error = "cannot tell the format of " + out + " from its name: name one with --format";
        return false;
    }
    // The test that picks the writer compares with "IDA" exactly, so any spelling of it is brought
    // to that form; driver names pass on as given.
    if (Lower(format) == "ida") format = "IDA";
    // With M = 0 every byte would decode to B, and no value could be turned back into a byte.
    if (options.hasScale && (!std::isfinite(options.m) || options.m == 0.0 || !std::isfinite(options.b))) {
        *error = "the coding value = byte * M + B needs a finite M other than 0 and a finite B";
        return false;
    }
    std::unique_ptr<DecodedImage> image = OpenDecodedImage(in, error);
    if (!image) return false;
    *report = ConvertReport{};
    // The report is reset only once the input is open, so a bad format, coding or input leaves the
    // caller's report as it was. The reset also gives WriteGdal a missing count of 0 to add to.
    report->format = format;
    report->pixels = static_cast<long long>(image->Width()) * image->Height();
    if (format == "IDA") return WriteIda(*image, in, out, options, report, error);
    return WriteGdal(*image, in, out, format, report, error);
}

}  // namespace orvi
