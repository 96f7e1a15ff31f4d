// The date sources of a series: an IDA image and a band of a GDAL raster
// answer the same questions the same way (grid, decoding, lines from 1), a
// stack gives one date per band with the dates its bands carry, and a band
// a stack no longer has is an unreadable date with its reason.
#include "GdalFixtures.h"
#include "maps/DateSource.h"
#include "maps/IDAmap.h"
#include "maps/TimeSerieMap.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <gdal.h>

#include <string>
#include <vector>

using orvi::testing::GdalFixture;
using orvi::testing::InTempFolder;
using orvi::testing::WriteGdalFixture;

namespace {

class DateSourceTest : public InTempFolder {};

// A 4 x 3 IDA image whose byte at column c, line l is 10 l + c, coded
// value = byte * 0.5 - 1 for bytes 12..33 (others missing).
void WriteIda(const std::string& name) {
    IDAmap map;
    map.Create(3, 4);
    map.Lower = 12;
    map.Upper = 33;
    map.SetScale(0.5, -1.0);
    for (int l = 1; l <= 3; ++l)
        for (int c = 1; c <= 4; ++c) map.Pixels().tab[(l - 1) * 4 + (c - 1)] = static_cast<unsigned char>(10 * l + c);
    ASSERT_EQ(map.SaveMap(name.c_str()), 1);
}

// Reading lines 2..3 from 1 gives the decoded values of lines 2 and 3, the
// same through ReadLines as through the coding of the raw bytes.
TEST_F(DateSourceTest, IdaSourceReadsLinesFromOneAndDecodesByItsCoding) {
    WriteIda("a.img");
    std::string message;
    const orvi::IdaDateSource source("a.img", message);
    ASSERT_TRUE(source.Loaded()) << message;
    EXPECT_EQ(source.Width(), 4);
    EXPECT_EQ(source.Height(), 3);
    std::vector<double> values(8);
    std::vector<unsigned char> bytes(8);
    std::string error;
    ASSERT_TRUE(source.ReadLines(2, 2, 4, values.data(), error)) << error;
    ASSERT_TRUE(source.ReadBytes(2, 2, 4, bytes.data(), error)) << error;
    const orvi::raster::SampleCoding coding = source.Coding();
    // Bytes 21..24 and 31..34; 34 lies above Upper.
    const std::vector<double> expected{9.5, 10.0, 10.5, 11.0, 14.5, 15.0, 15.5, -9999};
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(bytes[i], (i < 4 ? 21 : 31) + i % 4) << i;
        EXPECT_EQ(values[i], expected[i]) << i;
        EXPECT_EQ(coding.Decode(bytes[i]), expected[i]) << i;
    }
    // Two columns only: the first two of each line (byte 11 lies below Lower).
    std::vector<double> narrow(4);
    ASSERT_TRUE(source.ReadLines(1, 2, 2, narrow.data(), error)) << error;
    EXPECT_EQ(narrow, (std::vector<double>{-9999, 5.0, 9.5, 10.0}));
}

// Band 3 of a stack opened after band 1 shares its file; both read their
// own samples, lines from 1, decoded by their own scale.
TEST_F(DateSourceTest, BandsOfAStackReadTheirOwnSamples) {
    GdalFixture fixture;
    fixture.bands = 3;
    fixture.raw = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    fixture.hasScale = true;
    fixture.scale = 0.5;
    WriteGdalFixture("stack.tif", fixture);
    {
        // Band 3 gets other samples and another scale.
        GDALDatasetH dataset = GDALOpen("stack.tif", GA_Update);
        ASSERT_NE(dataset, nullptr);
        GDALRasterBandH band = GDALGetRasterBand(dataset, 3);
        std::vector<double> raw(12);
        for (int i = 0; i < 12; ++i) raw[static_cast<size_t>(i)] = 100 + i;
        ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, 4, 3, raw.data(), 4, 3, GDT_Float64, 0, 0), CE_None);
        GDALSetRasterScale(band, 2.0);
        GDALClose(dataset);
    }
    const orvi::GdalDateSource first("stack.tif", 1);
    ASSERT_TRUE(first.Loaded()) << first.LoadError();
    ASSERT_NE(first.Raster(), nullptr);
    const orvi::GdalDateSource third(*first.Raster(), 3);
    ASSERT_TRUE(third.Loaded()) << third.LoadError();
    EXPECT_EQ(third.Label(), "stack.tif band 3");
    std::vector<double> a(4), b(4);
    std::string error;
    ASSERT_TRUE(first.ReadLines(3, 1, 4, a.data(), error)) << error;
    ASSERT_TRUE(third.ReadLines(3, 1, 4, b.data(), error)) << error;
    EXPECT_EQ(a, (std::vector<double>{4.5, 5.0, 5.5, 6.0}));
    EXPECT_EQ(b, (std::vector<double>{216.0, 218.0, 220.0, 222.0}));
    EXPECT_EQ(first.Header().IsLoaded(), 0);
    std::vector<unsigned char> bytes(4);
    EXPECT_FALSE(first.ReadBytes(1, 1, 4, bytes.data(), error));
}

// A list entry naming a band the stack does not have (the stack changed
// since it was listed) is an unreadable date that says how many bands the
// stack has; the others load.
TEST_F(DateSourceTest, ABandTheStackNoLongerHasIsAnUnreadableDate) {
    GdalFixture fixture;
    fixture.bands = 2;
    fixture.raw.assign(12, 7.0);
    WriteGdalFixture("stack.tif", fixture);
    TimeSerieMap series;
    series.AddDate({"stack.tif", 1, "", "stack.tif band 1"});
    series.AddDate({"stack.tif", 2, "", "stack.tif band 2"});
    series.AddDate({"stack.tif", 3, "", "stack.tif band 3"});
    ASSERT_EQ(series.GetCount(), 3);
    EXPECT_TRUE(series.IsImageLoaded(0));
    EXPECT_TRUE(series.IsImageLoaded(1));
    EXPECT_FALSE(series.IsImageLoaded(2));
    EXPECT_EQ(series.LoadError(2), "cannot read stack.tif: it has 2 bands, not a band 3");
    EXPECT_EQ(series.LoadedCount(), 2);
}

// The dates of a stack's bands: an ISO band description, else a band
// metadata item that is one; a list of entries opens up stacks in place.
TEST_F(DateSourceTest, StackDatesComeFromDescriptionsOrMetadata) {
    GdalFixture fixture;
    fixture.bands = 3;
    fixture.raw.assign(12, 1.0);
    WriteGdalFixture("stack.tif", fixture);
    GdalFixture single;
    single.raw.assign(12, 1.0);
    WriteGdalFixture("one.tif", single);
    {
        GDALDatasetH dataset = GDALOpen("stack.tif", GA_Update);
        ASSERT_NE(dataset, nullptr);
        GDALSetDescription(GDALGetRasterBand(dataset, 1), "2023-01-21");
        GDALSetMetadataItem(GDALGetRasterBand(dataset, 2), "acquisition", "2023-02-01T10:30", nullptr);
        GDALSetDescription(GDALGetRasterBand(dataset, 3), "NDVI");
        GDALSetMetadataItem(GDALGetRasterBand(dataset, 3), "DATE", "2023-02-11", nullptr);
        GDALClose(dataset);
    }
    std::vector<orvi::SeriesDate> dates;
    std::string error;
    ASSERT_TRUE(orvi::RasterDates("stack.tif", "s", dates, error)) << error;
    ASSERT_EQ(dates.size(), 3u);
    EXPECT_EQ(dates[0].date, "2023-01-21");
    EXPECT_EQ(dates[1].date, "2023-02-01T10:30");
    EXPECT_EQ(dates[2].date, "2023-02-11");
    EXPECT_EQ(dates[2].band, 3);
    EXPECT_EQ(dates[2].label, "s band 3");

    std::vector<orvi::SeriesDate> series;
    ASSERT_TRUE(orvi::ExpandSeriesDates({"one.tif", "missing", "stack.tif", "none.tif"},
                                        {"one.tif", "missing", "stack.tif", "none.tif"},
                                        {"2023-01-01", "2023-01-11", "", "2023-03-01"}, series, error))
        << error;
    ASSERT_EQ(series.size(), 6u);
    const std::vector<std::string> labels{"one.tif", "missing", "stack.tif band 1", "stack.tif band 2",
                                          "stack.tif band 3", "none.tif"};
    const std::vector<int> bands{0, 0, 1, 2, 3, 0};
    const std::vector<std::string> texts{"2023-01-01", "2023-01-11", "2023-01-21", "2023-02-01T10:30",
                                         "2023-02-11", "2023-03-01"};
    for (size_t i = 0; i < series.size(); ++i) {
        EXPECT_EQ(series[i].label, labels[i]) << i;
        EXPECT_EQ(series[i].band, bands[i]) << i;
        EXPECT_EQ(series[i].date, texts[i]) << i;
    }
}

TEST(NamesRaster, TellsRastersFromLists) {
    for (const char* name : {"a.tif", "b.TIFF", "c.vrt", "cube.nc", "d.h5", "NETCDF:\"c.nc\":ndvi", "HDF5:f.h5://v"})
        EXPECT_TRUE(orvi::NamesRaster(name)) << name;
    for (const char* name : {"dates.lst", "list.txt", "d01.img", "C:list.lst", ""})
        EXPECT_FALSE(orvi::NamesRaster(name)) << name;
}

}  // namespace
