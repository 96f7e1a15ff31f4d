// Small rasters written through GDAL's own API, the way a downloaded product
// would be, to feed the readers under test.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace orvi::testing {

struct GdalFixture {
    std::string driver = "GTiff";
    std::string type = "Int16";  // a GDAL data type name
    int width = 4;
    int height = 3;
    int bands = 1;
    std::vector<double> raw;     // width x height samples of band 1 (line after line)
    bool hasScale = false;
    double scale = 1.0;
    double offset = 0.0;
    bool hasNodata = false;
    double nodata = 0.0;
    std::vector<std::pair<std::string, std::string>> metadata;  // items of band 1
    bool hasTransform = true;
    std::array<double, 6> transform{10.0, 0.5, 0.0, 20.0, 0.0, -0.25};
    int epsg = 4326;             // 0 for no coordinate system
    std::vector<std::string> options{"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16", "COMPRESS=DEFLATE"};
};

// Writes the fixture; fails the current test when GDAL refuses.
void WriteGdalFixture(const std::string& path, const GdalFixture& fixture);

// What GDAL reads back from a single-band raster.
struct GdalReadBack {
    bool opened = false;
    std::string driver;
    std::string type;
    int width = 0;
    int height = 0;
    std::array<double, 6> transform{};
    bool hasTransform = false;
    std::string crsWkt;
    bool hasNodata = false;
    double nodata = 0.0;
    std::string description;
    std::string compression;  // IMAGE_STRUCTURE COMPRESSION
    std::string layout;       // IMAGE_STRUCTURE LAYOUT ("COG" for a COG)
    int blockWidth = 0;
    int blockHeight = 0;
    std::vector<double> values;  // band 1, line after line
};

GdalReadBack ReadWithGdal(const std::string& name);

// True when the two WKT texts are the same system by GDAL's own comparison.
bool GdalSameCrs(const std::string& a, const std::string& b);
std::string EpsgWkt(int epsg);

}  // namespace orvi::testing
