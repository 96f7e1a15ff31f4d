/*
 * Writes the synthetic series as one GeoTIFF per date, then leaves the image list and parameter
 * file to WriteListAndParameters. For each date the model's bytes are decoded, rescaled to Int16
 * samples and written in a single raster call. GDAL's drivers are registered before the first
 * date, and a quiet error handler covers the whole loop, so a failure comes back as a reason
 * instead of being printed.
 */
#include "GeoTiffExample.h"

#include "imagelist/ImageList.h"

#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace orvi::example {

namespace {

// The Int16 sample of an image byte: its decoded value over the scale factor,
// nodata where the byte is missing.
int16_t SampleOf(uint8_t byte) {
    // Water (0) and missing (255) both fall outside the range. Bytes 1 to 250 give samples from
    // -960 to 9000, so no valid value can collide with nodata.
    if (byte < kLower || byte > kUpper) return static_cast<int16_t>(kGeoTiffNodata);
    const double value = byte * kScale + kOffset;
    // Rounds because the division may land just below a whole number. Byte 201 decodes to 0.704
    // and gives 7040.
    return static_cast<int16_t>(std::lround(value / kGeoTiffScale));
}

// GDAL allocates the WKT text, so it is copied into a string before CPLFree releases it.
std::string Wgs84() {
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 4326);
    char* wkt = nullptr;
    OSRExportToWkt(srs, &wkt);
    std::string text = wkt ? wkt : "";
    CPLFree(wkt);
    OSRDestroySpatialReference(srs);
    return text;
}

// Takes dates from 1 while MakeImage counts from 0. `error` must not be null here, unlike in the
// public functions.
bool WriteDate(const std::string& path, const SeriesShape& shape, int date, std::string* error) {
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    CPLStringList options;
    options.SetNameValue("TILED", "YES");
    options.SetNameValue("COMPRESS", "DEFLATE");
    // Predictor 2 stores differences between neighbouring samples, which DEFLATE packs better than
    // the samples themselves.
    options.SetNameValue("PREDICTOR", "2");
    GDALDatasetH dataset =
        GDALCreate(driver, path.c_str(), shape.width, shape.height, 1, GDT_Int16, options.List());
    if (!dataset) {
        *error = CPLGetLastErrorMsg();
        return false;
    }
    // Starts at the outer corner of the first pixel, not its centre. The line step is negative
    // because latitude falls from one line to the next.
    double transform[6] = {kGeoTiffWest, kGeoTiffPixel, 0.0, kGeoTiffNorth, 0.0, -kGeoTiffPixel};
    GDALSetGeoTransform(dataset, transform);
    GDALSetProjection(dataset, Wgs84().c_str());
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    // Scale and offset are only recorded for readers; GDALRasterIO does not apply them, so the
    // samples must already be scaled.
    GDALSetRasterScale(band, kGeoTiffScale);
    GDALSetRasterOffset(band, 0.0);
    GDALSetRasterNoDataValue(band, kGeoTiffNodata);
    GDALSetDescription(band, "NDVI");
    const std::string range = "{" + std::to_string(kGeoTiffValidMin) + "," + std::to_string(kGeoTiffValidMax) + "}";
    GDALSetMetadataItem(band, "valid_range", range.c_str(), nullptr);

    const std::vector<uint8_t> bytes = MakeImage(shape, date - 1);
    std::vector<int16_t> samples(bytes.size());
    for (size_t k = 0; k < bytes.size(); ++k) samples[k] = SampleOf(bytes[k]);
    CPLErrorReset();
    const CPLErr written = GDALRasterIO(band, GF_Write, 0, 0, shape.width, shape.height, samples.data(),
                                        shape.width, shape.height, GDT_Int16, 0, 0);
    // Closing flushes cached tiles, so a write error may first appear here. The error state is
    // therefore cleared before writing and checked after closing.
    GDALClose(dataset);
    if (written != CE_None || CPLGetLastErrorType() == CE_Failure) {
        *error = CPLGetLastErrorMsg();
        return false;
    }
    return true;
}

}  // namespace

std::string GeoTiffImageName(const ExampleSetup& setup, int date) {
    char name[32];
    std::snprintf(name, sizeof name, setup.shape.dates >= 100 ? "d%03d.tif" : "d%02d.tif", date);
    return name;
}

bool WriteGeoTiffExample(const std::string& folder, const ExampleSetup& setup, std::string* error) {
    auto fail = [error](const std::string& reason) {
        if (error) *error = reason;
        return false;
    };
    const SeriesShape& shape = setup.shape;
    if (shape.width < 1 || shape.height < 1 || shape.width > 100000 || shape.height > 100000)
        return fail("the image size must be between 1 and 100000");
    if (shape.dates < 2) return fail("a series needs at least 2 dates");
    std::error_code code;
    fs::create_directories(fs::path(folder) / "results", code);
    if (code) return fail("cannot create " + folder + ": " + code.message());

    GDALAllRegister();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    std::vector<std::string> entries;
    for (int date = 1; date <= shape.dates; ++date) {
        if (date == setup.missingDate) {
            // A missing date still takes an entry, so positions in the list keep matching the
            // dates.
            entries.push_back(ImageList::kMissingEntry);
            continue;
        }
        const std::string name = GeoTiffImageName(setup, date);
        std::string reason;
        if (!WriteDate((fs::path(folder) / name).string(), shape, date, &reason)) {
            // The pushed handler has to be popped on this early return too, or it would stay in
            // force for the caller.
            CPLPopErrorHandler();
            return fail("cannot write " + name + ": " + reason);
        }
        entries.push_back(name);
    }
    CPLPopErrorHandler();

    return WriteListAndParameters(folder, setup, entries, error);
}

}  // namespace orvi::example
