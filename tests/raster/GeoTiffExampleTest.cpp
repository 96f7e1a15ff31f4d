// The example as a GeoTIFF series holds, date by date, the values of the IDA
// example: the same pixels missing, the others equal once decoded.
#include "ExampleWriter.h"
#include "GeoTiffExample.h"
#include "GdalFixtures.h"
#include "imagelist/ImageList.h"
#include "maps/IDAmap.h"
#include "raster/GdalRaster.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <cmath>

using orvi::testing::InTempFolder;

namespace {

class GeoTiffExample : public InTempFolder {};

TEST_F(GeoTiffExample, DecodesToTheValuesOfTheIdaExample) {
    // One setup drives both writers below, so the two series share their size, dates and missing
    // date, and differ only in how they are stored.
    orvi::example::ExampleSetup setup;
    setup.shape.width = 40;
    setup.shape.height = 30;
    setup.shape.dates = 6;
    setup.missingDate = 4;
    std::string error;
    ASSERT_TRUE(orvi::example::WriteExample("ida", setup, &error)) << error;
    ASSERT_TRUE(orvi::example::WriteGeoTiffExample("tif", setup, &error)) << error;

    ImageList list("tif/sahel.lst");
    const std::vector<std::string> entries = list.Entries();
    ASSERT_EQ(entries.size(), 6u);
    // A date without an image keeps its place in the list. Entries count from 0, so entries[3] is
    // date 4 and entries[date - 1] stays right for the dates after it.
    EXPECT_EQ(entries[3], ImageList::kMissingEntry);
    long long missing = 0;
    for (int date = 1; date <= 6; ++date) {
        if (date == 4) continue;
        SCOPED_TRACE(date);
        EXPECT_EQ(entries[date - 1], orvi::example::GeoTiffImageName(setup, date));
        IDAmap ida;
        ASSERT_TRUE(ida.LoadMap(("ida/" + orvi::example::ImageName(setup, date)).c_str()));
        auto tif = orvi::raster::GdalRaster::Open("tif/" + entries[date - 1], &error);
        ASSERT_TRUE(tif) << error;
        EXPECT_EQ(tif->Coding().type, orvi::raster::SampleType::Int16);
        // With this scale, neighbouring stored integers decode to values 0.0001 apart.
        EXPECT_EQ(tif->Coding().scale, 0.0001);
        EXPECT_EQ(tif->Coding().nodata, -3000);
        EXPECT_TRUE(tif->Coding().hasValidMin && tif->Coding().hasValidMax);
        EXPECT_EQ(orvi::raster::CoordinateSystemName(tif->Georef().crsWkt), "WGS 84 (EPSG:4326)");
        std::vector<double> values(40 * 30);
        ASSERT_TRUE(tif->ReadLines(0, 30, values.data(), &error)) << error;
        for (int y = 1; y <= 30; ++y)
            for (int x = 1; x <= 40; ++x) {
                const double expected = ida.GetValue(x, y);
                // ReadLines fills the buffer row by row from the top, while GetValue counts x and
                // y from 1: x 3, y 2 is at 1 * 40 + 2 = 42.
                const double got = values[(y - 1) * 40 + (x - 1)];
                // Missing pixels must match exactly. The others get a tolerance of 1e-12, which
                // leaves room for rounding in the decoding but not for a stored integer that is
                // off by one.
                if (expected == MISSING_VALUE) {
                    ++missing;
                    ASSERT_EQ(got, MISSING_VALUE) << x << "," << y;
                } else {
                    ASSERT_NEAR(got, expected, 1e-12) << x << "," << y;
                }
            }
    }
    EXPECT_GT(missing, 0);  // the model's water and cloud drops are there
}

}  // namespace
