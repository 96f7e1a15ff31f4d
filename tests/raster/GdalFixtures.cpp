/*
 * Creates small rasters from a GdalFixture and reads band 1 of a raster back, both through GDAL's
 * C API, so that the readers under test can be checked against GDAL itself. Writing goes from
 * driver lookup to dataset, then georeferencing, band 1 metadata, samples and close. Reading runs
 * the other way into a GdalReadBack. Both register the GDAL drivers first, so a test needs no
 * setup call. A failed write marks the test as failed but returns only from the helper, so the
 * caller's next lines still run.
 */
#include "GdalFixtures.h"

#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

namespace orvi::testing {

std::string EpsgWkt(int epsg) {
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, epsg);
    char* wkt = nullptr;
    OSRExportToWkt(srs, &wkt);
    std::string text = wkt ? wkt : "";
    // The WKT buffer was allocated by GDAL and has to go back through CPLFree; the text has been
    // copied into the string by then.
    CPLFree(wkt);
    OSRDestroySpatialReference(srs);
    return text;
}

bool GdalSameCrs(const std::string& a, const std::string& b) {
    OGRSpatialReferenceH sa = OSRNewSpatialReference(a.c_str());
    OGRSpatialReferenceH sb = OSRNewSpatialReference(b.c_str());
    // WKT that GDAL cannot parse gives a null handle and counts as different, so two unreadable
    // texts are not the same system.
    const bool same = sa && sb && OSRIsSame(sa, sb);
    if (sa) OSRDestroySpatialReference(sa);
    if (sb) OSRDestroySpatialReference(sb);
    return same;
}

void WriteGdalFixture(const std::string& path, const GdalFixture& f) {
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName(f.driver.c_str());
    ASSERT_NE(driver, nullptr) << f.driver;
    CPLStringList options;
    // The default options are GeoTIFF's; other drivers take only options given.
    if (f.driver == "GTiff" || f.options != GdalFixture().options)
        for (const std::string& option : f.options) options.AddString(option.c_str());
    GDALDatasetH dataset = GDALCreate(driver, path.c_str(), f.width, f.height, f.bands,
                                      GDALGetDataTypeByName(f.type.c_str()), options.List());
    ASSERT_NE(dataset, nullptr) << CPLGetLastErrorMsg();
    if (f.hasTransform) {
        double t[6];
        for (int k = 0; k < 6; ++k) t[k] = f.transform[k];
        GDALSetGeoTransform(dataset, t);
    }
    if (f.epsg) GDALSetProjection(dataset, EpsgWkt(f.epsg).c_str());
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    // Scale, offset, nodata and metadata go to band 1 only, while the samples further down go to
    // every band.
    if (f.hasScale) {
        GDALSetRasterScale(band, f.scale);
        GDALSetRasterOffset(band, f.offset);
    }
    if (f.hasNodata) GDALSetRasterNoDataValue(band, f.nodata);
    for (const auto& [key, value] : f.metadata) GDALSetMetadataItem(band, key.c_str(), value.c_str(), nullptr);
    std::vector<double> raw = f.raw;
    // The write below reads width x height doubles from this buffer. A short list is filled up
    // with zeros and a long one is cut, so a fixture without samples gives a raster of zeros.
    raw.resize(static_cast<size_t>(f.width) * f.height, 0.0);
    for (int b = 1; b <= f.bands; ++b)
        ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, b), GF_Write, 0, 0, f.width, f.height, raw.data(),
                               f.width, f.height, GDT_Float64, 0, 0),
                  CE_None);
    // Closing flushes the tiles and the header to disk; the file is complete for other readers
    // only after this.
    GDALClose(dataset);
}

GdalReadBack ReadWithGdal(const std::string& name) {
    GDALAllRegister();
    GdalReadBack r;
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDatasetH dataset = GDALOpen(name.c_str(), GA_ReadOnly);
    CPLPopErrorHandler();
    // A file that does not open is an answer, not a test failure: the result keeps opened false
    // and its other defaults.
    if (!dataset) return r;
    r.opened = true;
    r.driver = GDALGetDriverShortName(GDALGetDatasetDriver(dataset));
    r.width = GDALGetRasterXSize(dataset);
    r.height = GDALGetRasterYSize(dataset);
    double t[6];
    r.hasTransform = GDALGetGeoTransform(dataset, t) == CE_None;
    for (int k = 0; k < 6; ++k) r.transform[k] = t[k];
    const char* wkt = GDALGetProjectionRef(dataset);
    r.crsWkt = wkt ? wkt : "";
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    r.type = GDALGetDataTypeName(GDALGetRasterDataType(band));
    int has = 0;
    r.nodata = GDALGetRasterNoDataValue(band, &has);
    r.hasNodata = has != 0;
    r.description = GDALGetDescription(band);
    const char* compression = GDALGetMetadataItem(dataset, "COMPRESSION", "IMAGE_STRUCTURE");
    r.compression = compression ? compression : "";
    const char* layout = GDALGetMetadataItem(dataset, "LAYOUT", "IMAGE_STRUCTURE");
    r.layout = layout ? layout : "";
    GDALGetBlockSize(band, &r.blockWidth, &r.blockHeight);
    r.values.resize(static_cast<size_t>(r.width) * r.height);
    // Empty values after a successful open mean that the samples could not be read.
    if (GDALRasterIO(band, GF_Read, 0, 0, r.width, r.height, r.values.data(), r.width, r.height,
                     GDT_Float64, 0, 0) != CE_None)
        r.values.clear();
    GDALClose(dataset);
    return r;
}

}  // namespace orvi::testing
