/*
 * Builds a text report on a raster from its metadata and one full pass over its pixels. The pass
 * runs first, gathering count, extremes and sum block by block, so memory stays bounded for tall
 * rasters. The report is assembled in a local string and handed over at the end, so a failed open
 * or read returns false and leaves the caller's text untouched.
 */
#include "raster/Describe.h"

#include "matrix/Calcmat.h"
#include "raster/GdalRaster.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace orvi::raster {

namespace {

std::string Number(double value) {
    char text[32];
    // Ten significant digits without trailing zeros: 0.5 prints as "0.5" and 1234567.891 in full.
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

}  // namespace

bool DescribeRaster(const std::string& name, std::string* text, std::string* error) {
    std::unique_ptr<GdalRaster> raster = GdalRaster::Open(name, error);
    if (!raster) return false;
    const Georeference& georef = raster->Georef();
    const SampleCoding& coding = raster->Coding();

    long long valid = 0;
    double lowest = 0.0;
    double highest = 0.0;
    double sum = 0.0;
    const int width = raster->Width();
    // A block holds about a million samples: a width of 1000 gives 1048 lines. Rasters wider than
    // 1048576 columns would get 0 lines and never advance, hence the minimum of one.
    const int lines = std::max(1, (1 << 20) / width);
    std::vector<double> block(static_cast<size_t>(lines) * width);
    for (int first = 0; first < raster->Height(); first += lines) {
        // The last block may be shorter; only its count lines are read and scanned, as the rest of
        // the buffer still holds older samples.
        const int count = std::min(lines, raster->Height() - first);
        if (!raster->ReadLines(first, count, block.data(), error)) return false;
        for (size_t k = 0; k < static_cast<size_t>(count) * width; ++k) {
            const double v = block[k];
            // Missing pixels take no part in the extremes, the mean or the valid count.
            if (v == MISSING_VALUE) continue;
            // The first valid pixel sets both extremes, so their initial zeros never show up in
            // the result.
            if (valid == 0 || v < lowest) lowest = v;
            if (valid == 0 || v > highest) highest = v;
            sum += v;
            ++valid;
        }
    }

    std::string out;
    out += "file      " + name + "\n";
    out += "format    " + raster->DriverName() + " (" + raster->DriverLongName() + "), " +
           std::to_string(raster->BandCount()) +
           (raster->BandCount() == 1 ? " band\n" : " bands (the first is used)\n");
    if (!raster->BandDescription().empty()) out += "band      " + raster->BandDescription() + "\n";
    out += "size      " + std::to_string(width) + " columns x " + std::to_string(raster->Height()) +
           " lines\n";
    out += std::string("type      ") + SampleTypeName(coding.type) + "\n";
    if (georef.hasTransform) {
        const auto& t = georef.transform;
        out += "origin    " + Number(t[0]) + "  " + Number(t[3]) + "  (corner of the first pixel)\n";
        out += "pixel     " + Number(t[1]) + "  " + Number(t[5]);
        // The rotation terms are printed only when at least one is nonzero, so north-up rasters
        // get a shorter line.
        if (t[2] != 0.0 || t[4] != 0.0) out += "  rotation " + Number(t[2]) + "  " + Number(t[4]);
        out += "\n";
        out += "centre    of pixel (1, 1): " + Number(georef.CentreX(1, 1)) + "  " +
               Number(georef.CentreY(1, 1)) + "\n";
    } else {
        out += "origin    none (not georeferenced)\n";
    }
    out += "crs       " + CoordinateSystemName(georef.crsWkt) + "\n";
    out += "coding    value = raw * " + Number(coding.scale) + " + " + Number(coding.offset) + "\n";
    out += "nodata    " + (coding.hasNodata ? Number(coding.nodata) : std::string("none")) + "\n";
    // Either limit may be absent and then shows as dots: a minimum of 0 alone prints "raw 0 ..
    // ...".
    if (coding.hasValidMin || coding.hasValidMax)
        out += "range     raw " + (coding.hasValidMin ? Number(coding.validMin) : std::string("...")) +
               " .. " + (coding.hasValidMax ? Number(coding.validMax) : std::string("...")) + "\n";
    // Widened before multiplying, since 50000 x 50000 pixels exceed a 32-bit int.
    const long long total = static_cast<long long>(width) * raster->Height();
    out += "valid     " + std::to_string(valid) + " of " + std::to_string(total) + " pixels\n";
    // Without a valid pixel there are no extremes to report and the mean would divide by zero.
    if (valid > 0) {
        out += "values    " + Number(lowest) + " .. " + Number(highest) + "\n";
        out += "mean      " + Number(sum / static_cast<double>(valid)) + "\n";
    } else {
        out += "values    none (every pixel is missing)\n";
    }
    *text = out;
    return true;
}

}  // namespace orvi::raster
