// Reading any GDAL raster as a date of a series: decoding (scale, offset,
// nodata, NaN, valid range) for every accepted sample type, windows of lines,
// subdataset names, and clear messages for rasters that cannot be used.
#include "GdalFixtures.h"
#include "matrix/Calcmat.h"
#include "raster/GdalRaster.h"
#include "support/TestFolder.h"

#include <gdal.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

using orvi::raster::GdalRaster;
using orvi::raster::SampleCoding;
using orvi::raster::SampleType;
using orvi::testing::GdalFixture;
using orvi::testing::InTempFolder;
using orvi::testing::WriteGdalFixture;
namespace fs = std::filesystem;

namespace {

class GdalRasterRead : public InTempFolder {};

// Decodes the whole raster in one call. GdalRaster counts its lines from 0, whereas the date
// sources count from 1. The check is an EXPECT because ASSERT cannot be used in a function that
// returns a value; after a failed read the test is marked failed and the caller still gets a
// vector of full size.
std::vector<double> ReadAll(const GdalRaster& raster) {
    std::vector<double> values(static_cast<size_t>(raster.Width()) * raster.Height());
    std::string error;
    EXPECT_TRUE(raster.ReadLines(0, raster.Height(), values.data(), &error)) << error;
    return values;
}

// A product as users download it: Int16, scale 0.0001, nodata -3000, one date
// entirely without data.
TEST_F(GdalRasterRead, DecodesAScaledInt16SeriesWithNodata) {
    GdalFixture date;
    date.width = 3;
    date.height = 2;
    date.hasScale = true;
    date.scale = 0.0001;
    date.hasNodata = true;
    date.nodata = -3000;
    // No valid range is set here, so negative samples stay values: -2000 * 0.0001 gives -0.2, and
    // only the exact nodata value -3000 is missing.
    date.raw = {1234, -3000, 9999, 0, -2000, 5000};
    WriteGdalFixture("d1.tif", date);
    // The same scale and nodata are kept for the second file; only the samples change.
    date.raw.assign(6, -3000);
    WriteGdalFixture("d2.tif", date);

    std::string error;
    auto first = GdalRaster::Open("d1.tif", &error);
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(first->Width(), 3);
    EXPECT_EQ(first->Height(), 2);
    EXPECT_EQ(first->Coding().type, SampleType::Int16);
    EXPECT_EQ(first->DriverName(), "GTiff");
    const std::vector<double> values = ReadAll(*first);
    const std::vector<double> expected = {1234 * 0.0001, MISSING_VALUE, 9999 * 0.0001,
                                          0.0,           -2000 * 0.0001, 5000 * 0.0001};
    ASSERT_EQ(values.size(), expected.size());
    for (size_t k = 0; k < values.size(); ++k) EXPECT_DOUBLE_EQ(values[k], expected[k]) << k;

    auto empty = GdalRaster::Open("d2.tif", &error);
    ASSERT_TRUE(empty) << error;
    for (double v : ReadAll(*empty)) EXPECT_EQ(v, MISSING_VALUE);
}

// Every accepted sample type, with values at its limits, a nodata value of its
// own and a scale and offset.
TEST_F(GdalRasterRead, DecodesEverySampleType) {
    // The raster of each case is 2 x 2, so raw must hold exactly four samples: the writer would
    // cut a longer list, and the comparison loop would then run past the values read.
    struct Case {
        const char* type;
        SampleType expected;
        std::vector<double> raw;
        double nodata;
    };
    // Each nodata value is also one of the samples, so every case has one missing sample and three
    // decoded ones. For Byte, 254 becomes 254 * 2 - 1 = 507 and 255 is missing. For UInt32,
    // 4294967295 becomes 8589934589, which shows that decoding is done in double and not in the
    // sample's own type.
    const Case cases[] = {
        {"Byte", SampleType::Byte, {0, 1, 254, 255}, 255},
        {"Int16", SampleType::Int16, {-32768, -1, 32767, 0}, -32768},
        {"UInt16", SampleType::UInt16, {0, 1, 65535, 65534}, 65535},
        {"Int32", SampleType::Int32, {-2147483648.0, 7, 2147483647.0, -1}, -1},
        {"UInt32", SampleType::UInt32, {0, 4294967295.0, 12, 13}, 0},
        {"Float32", SampleType::Float32, {-0.1, 0.25, 1e30, -1e-3}, -0.1},
        {"Float64", SampleType::Float64, {-0.1, 0.25, 1e300, 1e-300}, 1e300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        GdalFixture f;
        f.type = c.type;
        f.width = 2;
        f.height = 2;
        f.raw = c.raw;
        f.hasScale = true;
        f.scale = 2.0;
        f.offset = -1.0;
        f.hasNodata = true;
        f.nodata = c.nodata;
        const std::string name = std::string(c.type) + ".tif";
        WriteGdalFixture(name, f);
        std::string error;
        auto raster = GdalRaster::Open(name, &error);
        ASSERT_TRUE(raster) << error;
        EXPECT_EQ(raster->Coding().type, c.expected);
        const std::vector<double> values = ReadAll(*raster);
        for (size_t k = 0; k < c.raw.size(); ++k) {
            // What the file holds: the raw value in the band's own precision.
            const double stored = c.expected == SampleType::Float32
                                      ? static_cast<double>(static_cast<float>(c.raw[k]))
                                      : c.raw[k];
            // Nodata has to be compared in the band's precision. The float nearest to -0.1 is not
            // the double -0.1, so comparing the stored sample with the double would miss the match
            // and let the nodata sample through as about -1.2.
            const bool missing = c.expected == SampleType::Float32
                                     ? static_cast<float>(c.raw[k]) == static_cast<float>(c.nodata)
                                     : c.raw[k] == c.nodata;
            // Exact equality is intended: the expected value goes through the same multiplication
            // and addition in double, so no rounding difference is allowed for.
            EXPECT_EQ(values[k], missing ? MISSING_VALUE : stored * 2.0 - 1.0) << "sample " << k;
        }
    }
}

TEST_F(GdalRasterRead, NotANumberInfinityAndValuesOutsideTheValidRangeAreMissing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> metadata;
        std::vector<double> expected;
    };
    // Raw samples: -2001, -2000, 0, 10000, 10001, NaN, inf, -inf.
    const std::vector<double> raw = {-2001, -2000, 0, 10000, 10001, nan, inf, -inf};
    const double M = MISSING_VALUE;
    // Both bounds are inclusive: -2000 and 10000 stay, while -2001 and 10001 drop out. A single
    // bound leaves the other side open, and the last three samples are missing even where no range
    // is given.
    const Case cases[] = {
        {"no range", {}, {-2001, -2000, 0, 10000, 10001, M, M, M}},
        {"valid_range", {{"valid_range", "{-2000,10000}"}}, {M, -2000, 0, 10000, M, M, M, M}},
        {"valid_min", {{"valid_min", "-2000"}}, {M, -2000, 0, 10000, 10001, M, M, M}},
        {"valid_max", {{"valid_max", "10000"}}, {-2001, -2000, 0, 10000, M, M, M, M}},
        {"both", {{"valid_min", "0"}, {"valid_max", "10000"}}, {M, M, 0, 10000, M, M, M, M}},
    };
    // Each turn overwrites the same file. The raster is local to the turn, so the previous one has
    // been released before the file is written again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GdalFixture f;
        f.type = "Float32";
        f.width = 4;
        f.height = 2;
        f.raw = raw;
        f.metadata = c.metadata;
        WriteGdalFixture("f.tif", f);
        std::string error;
        auto raster = GdalRaster::Open("f.tif", &error);
        ASSERT_TRUE(raster) << error;
        // Whole vectors can be compared because missing samples come back as MISSING_VALUE. A NaN
        // left in the result would fail the check, since NaN is not equal even to itself.
        EXPECT_EQ(ReadAll(*raster), c.expected);
    }
}

TEST(ValidRangeText, ReadsTheFormsGdalReports) {
    struct Case {
        const char* range;
        const char* min;
        const char* max;
        bool hasMin;
        double min_value;
        bool hasMax;
        double max_value;
    };
    // A null pointer stands for an item the band does not carry. Where a flag is false, the number
    // after it is only a filler and is not compared.
    const Case cases[] = {
        {"{-2000,10000}", nullptr, nullptr, true, -2000, true, 10000},
        {"-2000 10000", nullptr, nullptr, true, -2000, true, 10000},
        {"0, 250", nullptr, nullptr, true, 0, true, 250},
        {"{1}", nullptr, nullptr, false, 0, false, 0},      // one number is not a range
        {"low,high", nullptr, nullptr, false, 0, false, 0}, // not numbers
        {nullptr, "5", nullptr, true, 5, false, 0},
        {nullptr, nullptr, "{7.5}", false, 0, true, 7.5},
        {"{0,100}", nullptr, "50", true, 0, true, 50},      // valid_max narrows valid_range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.range ? c.range : "-") << " " << (c.min ? c.min : "-")
                                        << " " << (c.max ? c.max : "-"));
        // A fresh coding for each case keeps a bound found in one case from showing up in the
        // next.
        SampleCoding coding;
        orvi::raster::TakeValidRange(c.range, c.min, c.max, &coding);
        EXPECT_EQ(coding.hasValidMin, c.hasMin);
        if (c.hasMin) {
            EXPECT_EQ(coding.validMin, c.min_value);
        }
        EXPECT_EQ(coding.hasValidMax, c.hasMax);
        if (c.hasMax) {
            EXPECT_EQ(coding.validMax, c.max_value);
        }
    }
}

TEST_F(GdalRasterRead, ReadsWindowsOfLinesAcrossTiles) {
    GdalFixture f;
    f.type = "UInt16";
    f.width = 37;
    f.height = 41;  // several 16 x 16 tiles, partial ones at the edges
    f.raw.resize(37 * 41);
    // Each sample is its own index, so column c of line l holds 37 l + c and a shifted line or
    // column shows at once. The largest index, 37 * 41 - 1 = 1516, fits UInt16.
    for (size_t k = 0; k < f.raw.size(); ++k) f.raw[k] = static_cast<double>(k);
    WriteGdalFixture("tiles.tif", f);
    std::string error;
    auto raster = GdalRaster::Open("tiles.tif", &error);
    ASSERT_TRUE(raster) << error;
    for (int first : {0, 15, 16, 40}) {
        for (int count : {1, 7}) {
            if (first + count > 41) continue;
            // No UInt16 sample can be -1, so a place that ReadLines leaves unwritten fails the
            // comparison.
            std::vector<double> block(static_cast<size_t>(count) * 37, -1.0);
            ASSERT_TRUE(raster->ReadLines(first, count, block.data(), &error)) << error;
            for (size_t k = 0; k < block.size(); ++k)
                ASSERT_EQ(block[k], static_cast<double>(first * 37 + k)) << first << " " << count;
        }
    }
    std::vector<double> block(37 * 2);
    EXPECT_FALSE(raster->ReadLines(40, 2, block.data(), &error));
    EXPECT_NE(error.find("41 lines"), std::string::npos) << error;
    EXPECT_FALSE(raster->ReadLines(-1, 1, block.data(), &error));
}

TEST_F(GdalRasterRead, OpensSubdatasetNamesAndPointsAtThemWhenGivenAContainer) {
    GdalFixture f;
    f.type = "Int16";
    f.raw = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    f.driver = "netCDF";
    // Drivers have to be registered before the lookup. Otherwise netCDF would not be found and the
    // test would be skipped even where GDAL supports it.
    GDALAllRegister();
    if (!GDALGetDriverByName("netCDF")) GTEST_SKIP() << "this GDAL has no netCDF driver";
    // The fixture still carries the default GeoTIFF creation options; the writer leaves them out
    // for another driver.
    WriteGdalFixture("series.nc", f);
    std::string error;
    // Band1 is the variable name GDAL's netCDF driver gives to the first band it writes.
    auto raster = GdalRaster::Open("NETCDF:\"series.nc\":Band1", &error);
    ASSERT_TRUE(raster) << error;
    EXPECT_EQ(raster->Width(), 4);
    EXPECT_EQ(raster->Height(), 3);
    std::vector<double> values = ReadAll(*raster);
    EXPECT_EQ(values, f.raw);
    EXPECT_TRUE(raster->Georef().hasTransform);
    // The default fixture has pixels 0.5 wide, so the transform has to survive the trip through
    // NetCDF too.
    EXPECT_DOUBLE_EQ(raster->Georef().transform[1], 0.5);

    // A GeoTIFF's first directory by subdataset name reads the same.
    GdalFixture tiff;
    tiff.raw = f.raw;
    WriteGdalFixture("one.tif", tiff);
    auto directory = GdalRaster::Open("GTIFF_DIR:1:one.tif", &error);
    ASSERT_TRUE(directory) << error;
    EXPECT_EQ(ReadAll(*directory), f.raw);
}

TEST_F(GdalRasterRead, RefusesWhatItCannotUseWithAClearMessage) {
    std::string error;
    EXPECT_FALSE(GdalRaster::Open("absent.tif", &error));
    EXPECT_NE(error.find("cannot read absent.tif: "), std::string::npos) << error;

    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before Open looks at it.
    std::ofstream("text.tif") << "this is not an image\n";
    EXPECT_FALSE(GdalRaster::Open("text.tif", &error));
    EXPECT_NE(error.find("cannot read text.tif: "), std::string::npos) << error;

    GdalFixture complex;
    complex.type = "CInt16";
    WriteGdalFixture("complex.tif", complex);
    EXPECT_FALSE(GdalRaster::Open("complex.tif", &error));
    EXPECT_NE(error.find("CInt16"), std::string::npos) << error;
    // The message has to list the accepted types as well as name the refused one.
    EXPECT_NE(error.find("Byte, Int16, UInt16, Int32, UInt32, Float32 or Float64"), std::string::npos);

    GdalFixture unscaled;
    unscaled.hasScale = true;
    // Every sample would decode to NaN with such a scale. The raster is refused when opened
    // instead of passing for a date without data.
    unscaled.scale = std::numeric_limits<double>::quiet_NaN();
    WriteGdalFixture("nan-scale.tif", unscaled);
    EXPECT_FALSE(GdalRaster::Open("nan-scale.tif", &error));
    EXPECT_NE(error.find("scale factor or offset is not a finite number"), std::string::npos) << error;

    // A scale factor of 0 is damaged metadata, not "no scale".
    GdalFixture flat;
    flat.hasScale = true;
    flat.scale = 0.0;
    // With a scale of 0 and the default offset of 0, each 7 would decode to 0, a plausible value;
    // hence the refusal.
    flat.raw.assign(12, 7);
    WriteGdalFixture("zero-scale.tif", flat);
    EXPECT_FALSE(GdalRaster::Open("zero-scale.tif", &error));
    EXPECT_EQ(error, "cannot read zero-scale.tif: its scale factor is 0, which would make every value the offset");
}

// A NetCDF file cut short: the NetCDF library would read its missing part as
// zeros, so the file is refused when opened, by its name as given.
TEST_F(GdalRasterRead, TruncatedNetcdfIsRefusedBeforeItsLinesAreRead) {
    GDALAllRegister();
    if (!GDALGetDriverByName("netCDF")) GTEST_SKIP() << "this GDAL has no netCDF driver";
    GdalFixture f;
    f.driver = "netCDF";
    f.width = 64;
    f.height = 64;
    // The samples are not 0, so a part read as zeros would differ from what was written.
    f.raw.assign(64 * 64, 500);
    struct Case {
        const char* format;
        const char* file;
    };
    for (const Case& c : {Case{"NC", "classic.nc"}, Case{"NC2", "offset64.nc"}, Case{"NC4", "hdf5.nc"}}) {
        SCOPED_TRACE(c.format);
        // These options differ from the fixture's defaults, which is what makes the writer pass
        // them on to the netCDF driver.
        f.options = {std::string("FORMAT=") + c.format};
        WriteGdalFixture(c.file, f);
        const std::string name = std::string("NETCDF:\"") + c.file + "\":Band1";
        std::string error;
        // The whole file has to open first, so that a refusal further down can only come from the
        // cut. The raster opened here is a temporary and is gone before the file is resized.
        ASSERT_TRUE(GdalRaster::Open(name, &error)) << error;  // whole, it reads
        const auto size = fs::file_size(c.file);
        // The cuts must go from longest to shortest, because each one shortens the file left by
        // the one before. In another order resize_file would lengthen the file again with zero
        // bytes. The cast gives the 40 the same type as the other two sizes, which the braced list
        // requires.
        for (const auto cut : {size - 1, size / 2, decltype(size){40}}) {
            fs::resize_file(c.file, cut);
            auto raster = GdalRaster::Open(name, &error);
            EXPECT_FALSE(raster) << "cut to " << cut;
            // Position 0 means that the message starts with this text, with the full subdataset
            // name as it was passed in.
            EXPECT_EQ(error.find("cannot read " + name + ": the file is damaged or truncated"), 0u)
                << error;
            EXPECT_FALSE(GdalRaster::Open(c.file, &error)) << "cut to " << cut;  // by its file name too
        }
    }
}

// A value that overflows once scaled is no value.
TEST_F(GdalRasterRead, ValuesThatOverflowWhenScaledAreMissing) {
    GdalFixture f;
    f.type = "Float64";
    f.width = 2;
    f.height = 1;
    // 1e308 * 10 exceeds the largest double, about 1.8e308, and becomes infinity, so it is
    // missing. 1e300 * 10 = 1e301 still fits and stays a value, so it is the overflow that counts
    // and not the mere size of a number.
    f.raw = {1e308, 1e300};
    f.hasScale = true;
    f.scale = 10.0;
    WriteGdalFixture("big.tif", f);
    std::string error;
    auto raster = GdalRaster::Open("big.tif", &error);
    ASSERT_TRUE(raster) << error;
    EXPECT_EQ(ReadAll(*raster), (std::vector<double>{MISSING_VALUE, 1e301}));
}

// A GeoTIFF cut short (a download that stopped) or damaged: either it does not
// open or the lines that are gone cannot be read, and both say so.
TEST_F(GdalRasterRead, TruncatedOrDamagedGeoTiffGivesAClearMessage) {
    GdalFixture f;
    f.width = 64;
    f.height = 64;
    f.raw.resize(64 * 64);
    // 7919 and 20000 have no common factor, so all 4096 samples differ. Such data compresses
    // poorly, which keeps the file large enough for the cuts to hit tile data. The largest
    // possible value, 19999, fits Int16.
    for (size_t k = 0; k < f.raw.size(); ++k) f.raw[k] = static_cast<double>((k * 7919) % 20000);
    WriteGdalFixture("whole.tif", f);
    const auto size = fs::file_size("whole.tif");
    std::string bytes(size, '\0');
    std::ifstream("whole.tif", std::ios::binary).read(bytes.data(), static_cast<long>(size));

    struct Case {
        const char* name;
        std::string content;
    };
    std::string damaged = bytes;
    // Only the middle third is overwritten. The length and the first bytes stay as they were, so
    // the file still looks like a TIFF.
    for (size_t k = size / 3; k < size * 2 / 3; ++k) damaged[k] = static_cast<char>(0xA5);
    // Eight bytes are just the header of a classic TIFF, whose directory offset then points past
    // the end of the file.
    const Case cases[] = {
        {"header-only.tif", bytes.substr(0, 8)},
        {"half.tif", bytes.substr(0, size / 2)},
        {"damaged.tif", damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(c.name, std::ios::binary) << c.content;
        std::string error;
        auto raster = GdalRaster::Open(c.name, &error);
        // Both outcomes are accepted, since how far GDAL gets depends on which bytes are gone. A
        // refusal when opening has to start with the file's name and ends the case.
        if (!raster) {
            EXPECT_EQ(error.find(std::string("cannot read ") + c.name + ": "), 0u) << error;
            continue;
        }
        std::vector<double> values(64 * 64);
        // All 64 lines are read at once so that every one of the 16 tiles is needed; a shorter
        // window could miss the damaged ones.
        const bool read = raster->ReadLines(0, 64, values.data(), &error);
        if (read) {
            // Whatever GDAL could make of the damaged tiles, nothing may pass
            // for a value it is not.
            ADD_FAILURE() << "a damaged file read as complete";
        } else {
            // A read that fails after a successful open has to name the file too, though not at a
            // fixed place in the message.
            EXPECT_NE(error.find(c.name), std::string::npos) << error;
        }
    }
}

}  // namespace
