// Conversion between IDA images and GDAL rasters, both ways, and the
// description of a GDAL raster.
#include "GdalFixtures.h"
#include "maps/IDAmap.h"
#include "maps/RasterConvert.h"
#include "raster/Describe.h"
#include "raster/GdalRaster.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using orvi::ConvertOptions;
using orvi::ConvertRaster;
using orvi::ConvertReport;
using orvi::testing::GdalFixture;
using orvi::testing::InTempFolder;
using orvi::testing::ReadFile;
using orvi::testing::ReadWithGdal;
using orvi::testing::WriteGdalFixture;
namespace fs = std::filesystem;

namespace {

// Shares one IDA image builder between the tests that convert files. The tests use bare relative
// file names, so they rely on the base class for the folder they run in.
class Converting : public InTempFolder {
protected:
    // A 6 x 5 IDA image: coding 0.004 b - 0.1, valid 1..250, bytes 0 and 255
    // missing, placed at 2.25 E, 13.5 N.
    IDAmap MakeIda() {
        IDAmap map;
        // Create takes lines before columns. This check is EXPECT because a fatal ASSERT can't be
        // used in a function that returns a value.
        EXPECT_TRUE(map.Create(5, 6));
        map.Lower = 1;
        map.Upper = 250;
        map.SetScale(0.004, -0.1);
        map.xref = 2.25;
        map.yref = 13.5;
        map.xcenter = 3;
        map.ycenter = 2;
        map.dx = 0.05;
        map.dy = 0.025;
        map.SetTitle("Synthetic NDVI, day 15");
        // The pattern varies along both axes, so swapped or flipped axes show up. Pixels are
        // stored line by line, 6 to a line, while x and y count from 1.
        for (int y = 1; y <= 5; ++y)
            for (int x = 1; x <= 6; ++x)
                map.Pixels().tab[(y - 1) * 6 + (x - 1)] = static_cast<unsigned char>((x * 41 + y * 13) % 256);
        // The first four pixels are the edge cases: both missing bytes, then the lowest and
        // highest valid ones. The pattern itself gives no byte 0 and none above 250, so exactly
        // two pixels are missing.
        map.Pixels().tab[0] = 0;
        map.Pixels().tab[1] = 255;
        map.Pixels().tab[2] = 1;
        map.Pixels().tab[3] = 250;
        return map;
    }
};

TEST_F(Converting, IdaToGeoTiffAndBackWithTheSameCodingKeepsEveryByteAndThePlace) {
    IDAmap original = MakeIda();
    ASSERT_TRUE(original.SaveMap("in.img"));
    ConvertReport report;
    std::string error;
    ASSERT_TRUE(ConvertRaster("in.img", "out.tif", {}, &report, &error)) << error;
    EXPECT_EQ(report.format, "GTiff");
    EXPECT_EQ(report.pixels, 30);
    long long missing = 0;
    for (int k = 0; k < 30; ++k) missing += original.ByteToValue(original.Pixels().tab[k]) == MISSING_VALUE;
    EXPECT_EQ(report.missing, missing);

    const auto tif = ReadWithGdal("out.tif");
    ASSERT_TRUE(tif.opened);
    EXPECT_EQ(tif.type, "Float32");
    EXPECT_EQ(tif.nodata, -9999.0);
    EXPECT_EQ(tif.description, "Synthetic NDVI, day 15");
    for (int y = 1; y <= 5; ++y)
        for (int x = 1; x <= 6; ++x)
            EXPECT_EQ(tif.values[(y - 1) * 6 + (x - 1)], static_cast<float>(original.GetValue(x, y)));
    // Centre of pixel (3, 2) is the header's reference point.
    EXPECT_NEAR(tif.transform[0] + 2.5 * tif.transform[1], 2.25, 1e-12);
    EXPECT_NEAR(tif.transform[3] + 1.5 * tif.transform[5], 13.5, 1e-12);

    // The bytes can only match if the original coding is given; with empty options the converter
    // picks its own from the range of values.
    ConvertOptions options;
    options.hasScale = true;
    options.m = 0.004;
    options.b = -0.1;
    ASSERT_TRUE(ConvertRaster("out.tif", "back.img", options, &report, &error)) << error;
    EXPECT_EQ(report.format, "IDA");
    EXPECT_EQ(report.outside, 0);
    IDAmap back;
    ASSERT_TRUE(back.LoadMap("back.img"));
    // The title read back is 80 characters wide with the text at its right end, hence the last 22
    // characters.
    EXPECT_EQ(back.GetTitle().substr(80 - 22), "Synthetic NDVI, day 15");
    for (int y = 1; y <= 5; ++y)
        for (int x = 1; x <= 6; ++x) {
            // Bytes 0 and 255 both read as MISSING_VALUE, so pixel (1, 1) goes out as 0 and comes
            // back as 255.
            const double value = original.GetValue(x, y);
            // Every valid byte comes back; missing bytes come back as Missing.
            EXPECT_EQ(back.GetByte(x, y), value == MISSING_VALUE ? 255 : original.GetByte(x, y)) << x << "," << y;
        }
    // Pixel centres survive the trip (the reference pixel moves to (1, 1)).
    for (int c : {1, 6}) {
        // A centre is the reference plus the pixel offset times the step: column 1 is at 2.25 +
        // 0.05 * (1 - 3) = 2.15. Two points on each axis pin down both origin and step.
        EXPECT_NEAR(back.xref + back.dx * (c - back.xcenter), original.xref + original.dx * (c - original.xcenter), 1e-9);
        EXPECT_NEAR(back.yref - back.dy * (c - back.ycenter), original.yref - original.dy * (c - original.ycenter), 1e-9);
    }
}

TEST_F(Converting, ToIdaChoosesACodingThatFitsTheRangeOrCountsWhatFallsOutside) {
    GdalFixture f;
    f.width = 5;
    f.height = 2;
    f.hasScale = true;
    f.scale = 0.0001;
    f.hasNodata = true;
    f.nodata = -3000;
    // Scaled, the valid values run from -0.2 to 1.0. The two -3000 entries must be dropped before
    // the range is taken, or -0.3 would become the lowest value.
    f.raw = {-2000, 10000, -3000, 0, 5000, 2500, 7500, 9999, -1999, -3000};
    f.epsg = 32628;
    WriteGdalFixture("ndvi.tif", f);

    ConvertReport report;
    std::string error;
    ASSERT_TRUE(ConvertRaster("ndvi.tif", "auto.img", {}, &report, &error)) << error;
    EXPECT_EQ(report.missing, 2);
    EXPECT_EQ(report.outside, 0);
    EXPECT_NE(report.note.find("UTM zone 28N"), std::string::npos) << report.note;
    IDAmap coded;
    ASSERT_TRUE(coded.LoadMap("auto.img"));
    // The reported coding must be exactly what the header holds. With -0.2 at byte 1 and 1.0 at
    // byte 254, the step is 1.2 / 253, about 0.00474.
    EXPECT_EQ(coded.m, report.m);
    EXPECT_EQ(coded.b, report.b);
    EXPECT_EQ(coded.GetByte(1, 1), 1);    // the lowest value
    EXPECT_EQ(coded.GetByte(2, 1), 254);  // the highest
    EXPECT_EQ(coded.GetByte(3, 1), 255);  // nodata
    for (int k = 0; k < 10; ++k) {
        const int x = k % 5 + 1, y = k / 5 + 1;
        if (f.raw[k] == -3000) continue;
        // Rounding to the nearest byte costs at most half a step; the extra factor leaves room for
        // floating-point error.
        EXPECT_NEAR(coded.GetValue(x, y), f.raw[k] * 0.0001, report.m / 2 * 1.000001) << k;
    }

    ConvertOptions options;
    options.hasScale = true;
    options.m = 0.004;
    options.b = 0.0;  // bytes 1..254 hold 0.004 .. 1.016: the negatives fall outside
    ASSERT_TRUE(ConvertRaster("ndvi.tif", "given.img", options, &report, &error)) << error;
    // 0 counts as outside because it would need byte 0, which is not a valid byte here. The two
    // nodata pixels are not counted, and 1.0 still fits as byte 250.
    EXPECT_EQ(report.outside, 3);  // -0.2, 0 and -0.1999
    IDAmap given;
    ASSERT_TRUE(given.LoadMap("given.img"));
    // A value that falls outside is stored as missing, not clamped to the nearest valid byte.
    EXPECT_EQ(given.GetByte(1, 1), 255);
    EXPECT_EQ(given.GetByte(5, 1), 125);  // 0.5 / 0.004
    EXPECT_EQ(given.GetByte(3, 2), 250);  // 0.9999 / 0.004 = 249.975, nearest byte
}

TEST_F(Converting, RefusesAndLeavesTheOutputAlone) {
    // Known content in the target shows whether a refused conversion has touched it.
    orvi::testing::WriteFile("out.img", "earlier");
    ConvertReport report;
    std::string error;
    EXPECT_FALSE(ConvertRaster("absent.tif", "out.img", {}, &report, &error));
    // Position 0 means that the message must begin with this text, naming the source file.
    EXPECT_EQ(error.find("cannot read absent.tif"), 0u) << error;
    orvi::testing::WriteFile("broken.tif", "II*\0garbage");
    EXPECT_FALSE(ConvertRaster("broken.tif", "out.img", {}, &report, &error));
    EXPECT_EQ(error.find("cannot read broken.tif"), 0u) << error;
    GdalFixture f;
    WriteGdalFixture("ok.tif", f);
    EXPECT_FALSE(ConvertRaster("ok.tif", "out.xyz-unknown", {}, &report, &error));
    EXPECT_NE(error.find("--format"), std::string::npos) << error;
    // With a zero slope every byte would stand for the same value, so no value could be turned
    // back into a byte.
    ConvertOptions zero;
    zero.hasScale = true;
    zero.m = 0.0;
    EXPECT_FALSE(ConvertRaster("ok.tif", "out.img", zero, &report, &error));
    EXPECT_EQ(ReadFile("out.img"), "earlier");

    // One column more than 32767, the largest signed 16-bit number; a single line keeps the file
    // small.
    GdalFixture big;
    big.type = "Byte";
    big.width = 32768;
    big.height = 1;
    WriteGdalFixture("wide.tif", big);
    EXPECT_FALSE(ConvertRaster("wide.tif", "out.img", {}, &report, &error));
    EXPECT_NE(error.find("32767"), std::string::npos) << error;
    EXPECT_EQ(ReadFile("out.img"), "earlier");
}

// Upper and lower case are treated alike, and a name without an extension gives an empty string.
TEST(OutputFormat, FollowsTheExtension) {
    EXPECT_EQ(orvi::OutputFormatFor("a/b.img"), "IDA");
    EXPECT_EQ(orvi::OutputFormatFor("b.PIC"), "IDA");
    EXPECT_EQ(orvi::OutputFormatFor("b.tif"), "GTiff");
    EXPECT_EQ(orvi::OutputFormatFor("b.TIFF"), "GTiff");
    EXPECT_EQ(orvi::OutputFormatFor("b.vrt"), "VRT");
    EXPECT_EQ(orvi::OutputFormatFor("b"), "");
}

TEST_F(Converting, DescribesAGdalRaster) {
    GdalFixture f;
    f.width = 3;
    f.height = 2;
    f.hasScale = true;
    f.scale = 0.0001;
    f.hasNodata = true;
    f.nodata = -3000;
    f.metadata = {{"valid_range", "{-2000,10000}"}};
    // Two pixels are nodata and 20000 lies above valid_range, which leaves 0.1, 0.2 and 0.3.
    // Counting 20000 as 2.0 would raise the mean from 0.2 to 0.65.
    f.raw = {-3000, 1000, 2000, 3000, 20000, -3000};
    WriteGdalFixture("d.tif", f);
    std::string text;
    std::string error;
    ASSERT_TRUE(orvi::raster::DescribeRaster("d.tif", &text, &error)) << error;
    // Each piece is searched for separately, so neither order nor extra lines matter; the closing
    // newline catches anything added at the end of a line. Origin, pixel size, type and crs are
    // the fixture's defaults, so changing those breaks this list.
    for (const char* line : {"format    GTiff (GeoTIFF), 1 band\n", "size      3 columns x 2 lines\n",
                             "type      Int16\n", "origin    10  20  (corner of the first pixel)\n",
                             "pixel     0.5  -0.25\n", "crs       WGS 84 (EPSG:4326)\n",
                             "coding    value = raw * 0.0001 + 0\n", "nodata    -3000\n",
                             "range     raw -2000 .. 10000\n", "valid     3 of 6 pixels\n",
                             "values    0.1 .. 0.3\n", "mean      0.2\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "in\n" << text;
    EXPECT_FALSE(orvi::raster::DescribeRaster("absent.tif", &text, &error));
}

}  // namespace
