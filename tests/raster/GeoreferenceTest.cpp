// Georeferences: the series check's comparison, and the georeference of an
// IDA header, whose pixel centres are where the map display captions them.
#include "GdalFixtures.h"
#include "maps/IDAmap.h"
#include "raster/Georeference.h"
#include "maps/DecodedImage.h"
#include "raster/ResultWriter.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <cmath>

using orvi::raster::Georeference;
using orvi::raster::GeoreferenceDifference;
using orvi::raster::IdaGeoreference;
using orvi::raster::IdaPlacement;
using orvi::testing::EpsgWkt;
using orvi::testing::InTempFolder;
namespace fs = std::filesystem;

namespace {

Georeference Base() {
    Georeference g;
    g.width = 100;
    g.height = 50;
    g.transform = {-5.0, 0.01, 0.0, 16.0, 0.0, -0.01};
    g.hasTransform = true;
    g.crsWkt = EpsgWkt(4326);
    return g;
}

TEST(SeriesGeoreference, SameGridPassesAndEachDifferenceIsNamed) {
    const Georeference base = Base();
    EXPECT_EQ(GeoreferenceDifference(base, base), "");

    Georeference nearly = base;
    nearly.transform[0] += 1e-10;  // rounding noise of another writer
    EXPECT_EQ(GeoreferenceDifference(base, nearly), "");

    Georeference sameSystemOtherText = base;
    sameSystemOtherText.crsWkt = orvi::raster::Wgs84Wkt();
    EXPECT_EQ(GeoreferenceDifference(base, sameSystemOtherText), "");

    struct Case {
        const char* name;
        Georeference other;
        const char* expected;
    };
    std::vector<Case> cases;
    Case wider{"width", base, "size 100 x 50 against 101 x 50"};
    wider.other.width = 101;
    cases.push_back(wider);
    Case taller{"height", base, "size 100 x 50 against 100 x 49"};
    taller.other.height = 49;
    cases.push_back(taller);
    Case shifted{"origin", base, "geotransform (-5, 0.01, 0, 16, 0, -0.01) against (-4.99, 0.01, 0, 16, 0, -0.01)"};
    shifted.other.transform[0] = -4.99;
    cases.push_back(shifted);
    Case finer{"pixel size", base, "geotransform"};
    finer.other.transform[5] = -0.005;
    cases.push_back(finer);
    Case utm{"system", base, "coordinate system WGS 84 (EPSG:4326) against WGS 84 / UTM zone 28N (EPSG:32628)"};
    utm.other.crsWkt = EpsgWkt(32628);
    cases.push_back(utm);
    Case none{"no system", base, "coordinate system WGS 84 (EPSG:4326) against none"};
    none.other.crsWkt.clear();
    cases.push_back(none);
    Case unplaced{"no transform", base, "one image is georeferenced, the other is not"};
    unplaced.other.hasTransform = false;
    cases.push_back(unplaced);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string difference = GeoreferenceDifference(base, c.other);
        EXPECT_EQ(difference.find(c.expected), 0u) << difference;
        EXPECT_FALSE(GeoreferenceDifference(c.other, base).empty());
    }
}

// The map display captions the pixel at column c, line l with
//   Long = x0 + c * dx,  lat = y0 - l * dy,
// where x0 = xref - dx * xcenter and y0 = yref + dy * ycenter.
double CaptionLong(const IdaPlacement& p, int c) { return (p.xref - p.dx * p.xcenter) + c * p.dx; }
double CaptionLat(const IdaPlacement& p, int l) { return (p.yref + p.dy * p.ycenter) - l * p.dy; }

const IdaPlacement kPlacements[] = {
    {10.0, 0.0, 3.0, 0.0, 0.5, 0.5},              // the display's own example
    {-17.5, 27.375, 1.0, 1.0, 1.0 / 112, 1.0 / 112},
    {2.25, 13.5, 128.5, 64.5, 0.05, 0.025},
    {1.0, 15.3, 1.0, 1.0, 0.01, 0.01},  // the example series' header
    {300000.0, 1700000.0, 428000.0, 1572000.0, 1000.0, 1000.0},  // a header in metres
};

TEST(IdaGeoreferenceOf, PixelCentresAreWhereTheDisplayCaptionsThem) {
    for (const IdaPlacement& p : kPlacements) {
        SCOPED_TRACE(testing::Message() << p.xref << " " << p.xcenter << " " << p.dx);
        const Georeference g = IdaGeoreference(256, 128, p);
        ASSERT_TRUE(g.hasTransform);
        // (Coordinates in metres keep their transform without a coordinate system.)
        EXPECT_EQ(orvi::raster::CoordinateSystemName(g.crsWkt), p.dx == 1000.0 ? "none" : "WGS 84 (EPSG:4326)");
        for (int c : {1, 3, 5, 256})
            for (int l : {1, 2, 128}) {
                const double tolerance = 1e-9 * (std::fabs(CaptionLong(p, c)) + std::fabs(CaptionLat(p, l)) + 1);
                EXPECT_NEAR(g.CentreX(c, l), CaptionLong(p, c), tolerance);
                EXPECT_NEAR(g.CentreY(c, l), CaptionLat(p, l), tolerance);
            }
        // The display's own example: longitude 10.00 over column 3, 11.00 over 5.
        if (p.xref == 10.0) {
            EXPECT_DOUBLE_EQ(g.CentreX(3, 1), 10.0);
            EXPECT_DOUBLE_EQ(g.CentreX(5, 1), 11.0);
        }
        // Back to a header: the same pixel centres.
        IdaPlacement back;
        ASSERT_TRUE(orvi::raster::IdaPlacementOf(g, &back));
        EXPECT_NEAR(CaptionLong(back, 7), CaptionLong(p, 7), 1e-9 * (std::fabs(CaptionLong(p, 7)) + 1));
        EXPECT_NEAR(CaptionLat(back, 9), CaptionLat(p, 9), 1e-9 * (std::fabs(CaptionLat(p, 9)) + 1));
    }
    // A new image's header (no pixel size) places nothing.
    EXPECT_FALSE(IdaGeoreference(1, 1, IdaPlacement{}).hasTransform);
    EXPECT_TRUE(IdaGeoreference(1, 1, IdaPlacement{}).crsWkt.empty());
    Georeference rotated = Base();
    rotated.transform[2] = 0.001;
    IdaPlacement unused;
    EXPECT_FALSE(orvi::raster::IdaPlacementOf(rotated, &unused));
}

// An IDA header means longitude and latitude in degrees: a header whose
// extent reaches beyond them (metres, most often) keeps its transform but
// gets no coordinate system, and says why.
TEST(IdaGeoreferenceOf, CoordinatesThatCannotBeDegreesGetNoCoordinateSystem) {
    struct Case {
        const char* name;
        int width, height;
        IdaPlacement placement;
        const char* problem;  // "" when in degrees
    };
    const Case cases[] = {
        {"the example", 256, 256, {1.0, 15.3, 1.0, 1.0, 0.01, 0.01}, ""},
        {"the whole globe", 360, 180, {-179.5, 89.5, 1.0, 1.0, 1.0, 1.0}, ""},
        {"metres", 256, 256, {300000.0, 1700000.0, 1.0, 1.0, 1000.0, 1000.0},
         "the IDA header's coordinates (x 299500 to 555500, y 1444500 to 1700500) cannot be longitude and "
         "latitude in degrees"},
        {"east beyond 180", 10, 10, {171.0, 10.0, 1.0, 1.0, 1.0, 1.0},
         "the IDA header's coordinates (x 170.5 to 180.5, y 0.5 to 10.5)"},
        {"south beyond -90", 10, 10, {0.0, -81.0, 1.0, 1.0, 1.0, 1.0},
         "the IDA header's coordinates (x -0.5 to 9.5, y -90.5 to -80.5)"},
        {"not a number", 10, 10, {std::nan(""), 10.0, 1.0, 1.0, 1.0, 1.0}, "the IDA header's coordinates (x nan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Georeference g = IdaGeoreference(c.width, c.height, c.placement);
        EXPECT_TRUE(g.hasTransform);
        const std::string problem = orvi::raster::IdaCoordinatesProblem(g);
        const bool degrees = std::string(c.problem).empty();
        EXPECT_EQ(orvi::raster::ExtentInDegrees(g), degrees);
        EXPECT_EQ(orvi::raster::CoordinateSystemName(g.crsWkt), degrees ? "WGS 84 (EPSG:4326)" : "none");
        if (degrees)
            EXPECT_EQ(problem, "");
        else
            EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
    }
    // An image that is not placed has nothing to say.
    EXPECT_EQ(orvi::raster::IdaCoordinatesProblem(IdaGeoreference(4, 4, IdaPlacement{})), "");
}

class IdaToGeoTiff : public InTempFolder {};

// Written through the result writer and read back by GDAL, whose pixel
// centre is the corner transform applied at (c - 0.5, l - 0.5).
TEST_F(IdaToGeoTiff, GdalReadsTheCaptionCoordinates) {
    const IdaPlacement p = kPlacements[2];
    orvi::raster::ResultRequest request{"placed.tif", "GTiff", IdaGeoreference(20, 10, p), "MaxLevel"};
    std::string error;
    auto writer = orvi::raster::RasterResultWriter::Create(request, &error);
    ASSERT_TRUE(writer) << error;
    std::vector<double> values(200, 1.0);
    ASSERT_TRUE(writer->WriteLines(0, 10, values.data(), &error)) << error;
    ASSERT_TRUE(writer->Commit(&error)) << error;
    const auto back = orvi::testing::ReadWithGdal("placed.tif");
    ASSERT_TRUE(back.opened);
    EXPECT_TRUE(orvi::testing::GdalSameCrs(back.crsWkt, EpsgWkt(4326)));
    const auto& t = back.transform;
    for (int c : {1, 20})
        for (int l : {1, 10}) {
            EXPECT_NEAR(t[0] + (c - 0.5) * t[1] + (l - 0.5) * t[2], CaptionLong(p, c), 1e-9);
            EXPECT_NEAR(t[3] + (c - 0.5) * t[4] + (l - 0.5) * t[5], CaptionLat(p, l), 1e-9);
        }
}

TEST_F(IdaToGeoTiff, IdaImagesAndGdalRastersAreToldApart) {
    IDAmap map;
    ASSERT_TRUE(map.Create(3, 4, 7));
    ASSERT_TRUE(map.SaveMap("image.img"));
    orvi::testing::GdalFixture f;
    orvi::testing::WriteGdalFixture("image.tif", f);
    f.driver = "HFA";  // another format that uses the .img extension
    orvi::testing::WriteGdalFixture("other.img", f);
    using orvi::RasterKind;
    EXPECT_EQ(orvi::DetectRasterKind("image.img"), RasterKind::Ida);
    EXPECT_EQ(orvi::DetectRasterKind("image.tif"), RasterKind::Gdal);
    EXPECT_EQ(orvi::DetectRasterKind("other.img"), RasterKind::Gdal);
    EXPECT_EQ(orvi::DetectRasterKind("absent.img"), RasterKind::Ida);
    // An IDA image cut short is still one, so its reader says what is wrong.
    fs::copy_file("image.img", "cut.img");
    fs::resize_file("cut.img", 520);
    EXPECT_EQ(orvi::DetectRasterKind("cut.img"), RasterKind::Ida);
    EXPECT_EQ(orvi::DetectRasterKind("absent.tif"), RasterKind::Gdal);
    EXPECT_EQ(orvi::DetectRasterKind("NETCDF:\"absent.nc\":NDVI"), RasterKind::Gdal);
    // Every image of the bundled example is an IDA image.
    for (const auto& entry : fs::directory_iterator(orvi::testing::SourceDir() / "examples" / "sahel")) {
        if (entry.path().extension() == ".img") {
            EXPECT_EQ(orvi::DetectRasterKind(entry.path().string()), RasterKind::Ida) << entry.path();
        }
    }
}

}  // namespace
