// `orvi run` and `orvi info` on stacks (a multi-band GeoTIFF whose band
// descriptions are the dates) and cubes (a CF NetCDF variable with a time
// axis), run as a program: each gives the results of the same series as one
// file per date, its dates are used, mixed lists work, and bad stacks and
// cubes get a clear message.
#include "CliRunner.h"
#include "params/SeasonQuantities.h"
#include "support/DefaultQuantities.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <cpl_string.h>
#include <gdal.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using orvi::testing::CliRun;
using orvi::testing::InTempFolder;
using orvi::testing::ReadFile;
using orvi::testing::WriteFile;
namespace fs = std::filesystem;

namespace {

CliRun RunOrvi(const std::string& arguments) { return orvi::testing::Orvi(arguments, 120); }

constexpr int kWidth = 10;
constexpr int kHeight = 7;
constexpr int kDates = 23;
constexpr int kStep = 16;         // days between dates
constexpr int kFirstDay = 3;      // the first date is 2023-01-03 (day 3)
constexpr int16_t kNodata = -3000;
constexpr double kScale = 0.0001;

// The day (from 1 January 2023, day 1) of date k (from 1).
int DayOf(int k) { return kFirstDay + (k - 1) * kStep; }

std::string DateOf(int k) {
    using namespace std::chrono;
    const year_month_day ymd{sys_days{2023y / January / 1} + days{DayOf(k) - 1}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return text;
}

// The raw Int16 sample of date k at column c, line l (from 1): a season whose
// peak moves across the map, with clouds (nodata) here and there.
int16_t Raw(int k, int c, int l) {
    if ((c * 7 + l * 3 + k) % 13 == 0) return kNodata;
    const double peak = 150.0 + 8.0 * c + 5.0 * l;
    const double height = 0.3 + 0.03 * ((c + 2 * l) % 7);
    const double value = 0.15 + height * std::exp(-std::pow((DayOf(k) - peak) / 45.0, 2.0)) +
                         0.004 * (((c * 31 + l * 17 + k * 13) % 7) - 3);
    return static_cast<int16_t>(std::lround(value / kScale));
}

const double kTransform[6] = {300000.0, 250.0, 0.0, 1500000.0, 0.0, -250.0};

GDALDatasetH CreateTiff(const std::string& name, int bands) {
    GDALAllRegister();
    CPLStringList options;
    options.AddString("TILED=YES");
    options.AddString("BLOCKXSIZE=16");
    options.AddString("BLOCKYSIZE=16");
    options.AddString("COMPRESS=DEFLATE");
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), name.c_str(), kWidth, kHeight, bands, GDT_Int16,
                                      options.List());
    if (!dataset) return nullptr;
    GDALSetGeoTransform(dataset, const_cast<double*>(kTransform));
    return dataset;
}

// Band `band` of `dataset` takes date k's samples, scale and nodata.
void FillBand(GDALDatasetH dataset, int band, int k) {
    GDALRasterBandH b = GDALGetRasterBand(dataset, band);
    std::vector<int16_t> raw;
    for (int l = 1; l <= kHeight; ++l)
        for (int c = 1; c <= kWidth; ++c) raw.push_back(Raw(k, c, l));
    GDALSetRasterScale(b, kScale);
    GDALSetRasterOffset(b, 0.0);
    GDALSetRasterNoDataValue(b, kNodata);
    ASSERT_EQ(GDALRasterIO(b, GF_Write, 0, 0, kWidth, kHeight, raw.data(), kWidth, kHeight, GDT_Int16, 0, 0),
              CE_None);
}

// One GeoTIFF per date, dates first..last: d<k>.tif.
std::vector<std::string> WriteSingles(int first = 1, int last = kDates) {
    std::vector<std::string> names;
    for (int k = first; k <= last; ++k) {
        names.push_back("d" + std::to_string(k) + ".tif");
        GDALDatasetH dataset = CreateTiff(names.back(), 1);
        EXPECT_NE(dataset, nullptr);
        if (!dataset) return names;
        FillBand(dataset, 1, k);
        GDALClose(dataset);
    }
    return names;
}

// Dates first..last as one stack, each band described by its date (or by
// `description` when it is given).
void WriteStack(const std::string& name, int first = 1, int last = kDates, const std::string& description = "") {
    GDALDatasetH dataset = CreateTiff(name, last - first + 1);
    ASSERT_NE(dataset, nullptr);
    for (int k = first; k <= last; ++k) {
        FillBand(dataset, k - first + 1, k);
        GDALSetDescription(GDALGetRasterBand(dataset, k - first + 1),
                           description.empty() ? DateOf(k).c_str() : description.c_str());
    }
    GDALClose(dataset);
}

void Check(bool ok, const char* what) { ASSERT_TRUE(ok) << what; }

void WriteTextAttribute(GDALMDArrayH array, const char* name, const std::string& value) {
    GDALExtendedDataTypeH type = GDALExtendedDataTypeCreateString(0);
    GDALAttributeH attribute = GDALMDArrayCreateAttribute(array, name, 0, nullptr, type, nullptr);
    Check(attribute != nullptr, name);
    if (attribute) {
        Check(GDALAttributeWriteString(attribute, value.c_str()), name);
        GDALAttributeRelease(attribute);
    }
    GDALExtendedDataTypeRelease(type);
}

GDALMDArrayH CoordinateArray(GDALGroupH group, GDALDimensionH dimension, const std::vector<double>& values) {
    GDALExtendedDataTypeH type = GDALExtendedDataTypeCreate(GDT_Float64);
    GDALMDArrayH array =
        GDALGroupCreateMDArray(group, GDALDimensionGetName(dimension), 1, &dimension, type, nullptr);
    const GUInt64 start = 0;
    const size_t count = values.size();
    if (array) GDALMDArrayWrite(array, &start, &count, nullptr, nullptr, type, values.data(), nullptr, 0);
    GDALExtendedDataTypeRelease(type);
    return array;
}

// A CF NetCDF cube of dates first..last: variable "ndvi" (time, y, x), Int16
// with scale_factor and _FillValue, a time axis "days since <origin>" in
// `calendar`, and x/y coordinates placing it as the GeoTIFFs.
void WriteCube(const std::string& name, const std::string& calendar, int first = 1, int last = kDates,
               const std::string& origin = "2023-01-01") {
    GDALAllRegister();
    GDALDatasetH dataset =
        GDALCreateMultiDimensional(GDALGetDriverByName("netCDF"), name.c_str(), nullptr, nullptr);
    ASSERT_NE(dataset, nullptr);
    GDALGroupH root = GDALDatasetGetRootGroup(dataset);
    const int steps = last - first + 1;
    GDALDimensionH time = GDALGroupCreateDimension(root, "time", "TEMPORAL", nullptr, steps, nullptr);
    GDALDimensionH y = GDALGroupCreateDimension(root, "y", "HORIZONTAL_Y", nullptr, kHeight, nullptr);
    GDALDimensionH x = GDALGroupCreateDimension(root, "x", "HORIZONTAL_X", nullptr, kWidth, nullptr);
    ASSERT_TRUE(time && y && x);
    // The origin of the time axis is 1 January 2023 unless another is given.
    double originShift = 0.0;
    if (origin != "2023-01-01") originShift = 1.0;  // "2022-12-31": every time one day further
    std::vector<double> times, ys, xs;
    for (int k = first; k <= last; ++k) times.push_back(DayOf(k) - 1 + originShift);
    for (int l = 0; l < kHeight; ++l) ys.push_back(kTransform[3] + (l + 0.5) * kTransform[5]);
    for (int c = 0; c < kWidth; ++c) xs.push_back(kTransform[0] + (c + 0.5) * kTransform[1]);
    GDALMDArrayH timeArray = CoordinateArray(root, time, times);
    GDALMDArrayH yArray = CoordinateArray(root, y, ys);
    GDALMDArrayH xArray = CoordinateArray(root, x, xs);
    ASSERT_TRUE(timeArray && yArray && xArray);
    WriteTextAttribute(timeArray, "units", "days since " + origin);
    WriteTextAttribute(timeArray, "calendar", calendar);
    WriteTextAttribute(timeArray, "standard_name", "time");
    WriteTextAttribute(yArray, "standard_name", "projection_y_coordinate");
    WriteTextAttribute(xArray, "standard_name", "projection_x_coordinate");

    GDALDimensionH dims[3] = {time, y, x};
    GDALExtendedDataTypeH int16 = GDALExtendedDataTypeCreate(GDT_Int16);
    GDALMDArrayH ndvi = GDALGroupCreateMDArray(root, "ndvi", 3, dims, int16, nullptr);
    ASSERT_NE(ndvi, nullptr);
    Check(GDALMDArraySetNoDataValueAsDouble(ndvi, kNodata), "_FillValue");
    Check(GDALMDArraySetScale(ndvi, kScale), "scale_factor");
    std::vector<int16_t> raw;
    for (int k = first; k <= last; ++k)
        for (int l = 1; l <= kHeight; ++l)
            for (int c = 1; c <= kWidth; ++c) raw.push_back(Raw(k, c, l));
    const GUInt64 start[3] = {0, 0, 0};
    const size_t count[3] = {static_cast<size_t>(steps), kHeight, kWidth};
    Check(GDALMDArrayWrite(ndvi, start, count, nullptr, nullptr, int16, raw.data(), nullptr, 0), "ndvi");
    GDALExtendedDataTypeRelease(int16);
    for (GDALMDArrayH array : {ndvi, timeArray, yArray, xArray}) GDALMDArrayRelease(array);
    for (GDALDimensionH dimension : {time, y, x}) GDALDimensionRelease(dimension);
    GDALGroupRelease(root);
    GDALClose(dataset);
}

void WriteList(const std::string& name, const std::vector<std::string>& lines) {
    std::string text = "Files, A\n";
    for (size_t k = 0; k < lines.size(); ++k) text += std::to_string(k + 1) + ", " + lines[k] + "\n";
    WriteFile(name, text);
}

// Per-date files with their dates in the list.
std::vector<std::string> DatedLines(const std::vector<std::string>& names, int first = 1) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < names.size(); ++i) lines.push_back(names[i] + ", " + DateOf(first + static_cast<int>(i)));
    return lines;
}

void WriteParams(const std::string& file, const std::string& list, const std::string& generic) {
    WriteFile(file, "ImageDir = \"\"\nWorkDir = \"\"\nGenericFileName = \"" + generic + "\"\nListFileName = \"" +
                        list + "\"\nSeasonBeginMin = 20\nSeasonEndMax = 365\n");
}

// The bytes of every result GeoTIFF of a run.
std::vector<std::string> Results(const std::string& generic) {
    std::vector<std::string> files;
    for (const orvi::SeasonQuantity& q : orvi::testing::DefaultQuantities())
        files.push_back(ReadFile(generic + q.resultSuffix + ".tif"));
    return files;
}

// The values of band 1 of every result of a run, read through GDAL.
std::vector<std::vector<float>> ResultValues(const std::string& generic) {
    std::vector<std::vector<float>> values;
    for (const orvi::SeasonQuantity& q : orvi::testing::DefaultQuantities()) {
        const std::string name = generic + q.resultSuffix + ".tif";
        GDALDatasetH dataset = GDALOpen(name.c_str(), GA_ReadOnly);
        std::vector<float> band(static_cast<size_t>(kWidth) * kHeight, -1.0f);
        if (dataset) {
            if (GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Read, 0, 0, kWidth, kHeight, band.data(), kWidth,
                             kHeight, GDT_Float32, 0, 0) != CE_None)
                band.clear();
            GDALClose(dataset);
        } else {
            band.clear();
        }
        values.push_back(band);
    }
    return values;
}

// The series must have found seasons, so that the comparisons compare
// something: some MaxTime values are days within the year.
void ExpectSeasonsFound(const std::string& generic) {
    const std::vector<std::vector<float>> values = ResultValues(generic);
    int found = 0;
    for (size_t q = 0; q < values.size(); ++q) {
        if (std::string(orvi::testing::DefaultQuantities()[q].resultSuffix) != "MaxTime") continue;
        for (float v : values[q]) found += (v > 100.0f && v < 365.0f) ? 1 : 0;
    }
    EXPECT_GT(found, kWidth * kHeight / 2) << generic;
}

class StackRun : public InTempFolder {};

// A dated list of per-date GeoTIFFs, the stack of the same dates (dates from
// its band descriptions) named by a list or as ListFileName itself, and a
// list mixing single dates and two stacks: the same result bytes.
TEST_F(StackRun, StacksGiveTheResultsOfOneFilePerDate) {
    const std::vector<std::string> singles = WriteSingles();
    WriteList("singles.lst", DatedLines(singles));
    WriteParams("singles.ini", "singles.lst", "s_");
    WriteStack("stack.tif");
    WriteList("stack.lst", {"stack.tif"});
    WriteParams("stack.ini", "stack.lst", "t_");
    WriteParams("direct.ini", "stack.tif", "r_");
    // Dates 1-8 as single files, 9-15 and 16-23 as two stacks.
    WriteStack("part2.tif", 9, 15);
    WriteStack("part3.tif", 16, kDates);
    std::vector<std::string> mixed = DatedLines({singles.begin(), singles.begin() + 8});
    mixed.push_back("part2.tif");
    mixed.push_back("part3.tif");
    WriteList("mixed.lst", mixed);
    WriteParams("mixed.ini", "mixed.lst", "m_");

    const CliRun single = RunOrvi("run singles.ini");
    ASSERT_EQ(single.status, 0) << single.err;
    ExpectSeasonsFound("s_");
    const std::vector<std::string> expected = Results("s_");
    for (const char* run : {"stack", "direct", "mixed"}) {
        const CliRun result = RunOrvi(std::string("run ") + run + ".ini");
        ASSERT_EQ(result.status, 0) << run << ": " << result.err;
        EXPECT_NE(result.out.find("days count from 2023-01-01 = day 1"), std::string::npos) << run << result.out;
        const std::string generic = std::string(1, run[0] == 's' ? 't' : run[0] == 'd' ? 'r' : 'm') + "_";
        const std::vector<std::string> got = Results(generic);
        for (size_t q = 0; q < expected.size(); ++q) {
            ASSERT_GT(expected[q].size(), 0u);
            EXPECT_EQ(got[q], expected[q]) << run << " " << orvi::testing::DefaultQuantities()[q].resultSuffix;
        }
    }
}

// A stack whose band descriptions are not dates is a series without dates:
// the same results as the undated list of the per-date files.
TEST_F(StackRun, StackWithoutDatesIsAnUndatedSeries) {
    const std::vector<std::string> singles = WriteSingles();
    WriteList("singles.lst", singles);
    WriteParams("singles.ini", "singles.lst", "s_");
    WriteStack("stack.tif", 1, kDates, "NDVI");
    WriteParams("stack.ini", "stack.tif", "t_");
    const CliRun single = RunOrvi("run singles.ini");
    ASSERT_EQ(single.status, 0) << single.err;
    const CliRun stack = RunOrvi("run stack.ini");
    ASSERT_EQ(stack.status, 0) << stack.err;
    EXPECT_EQ(stack.out.find("days count from"), std::string::npos) << stack.out;
    EXPECT_EQ(Results("t_"), Results("s_"));
}

// A CF NetCDF cube with a real time axis: named as a file, as a subdataset
// and through a list, it gives the values of the per-date files with their
// dates; a time axis in hours from another origin reads as the same dates.
TEST_F(StackRun, CubeWithTimeAxisGivesTheResultsOfOneFilePerDate) {
    const std::vector<std::string> singles = WriteSingles();
    WriteList("singles.lst", DatedLines(singles));
    WriteParams("singles.ini", "singles.lst", "s_");
    WriteCube("cube.nc", "standard");
    WriteCube("shifted.nc", "proleptic_gregorian", 1, kDates, "2022-12-31");
    WriteParams("file.ini", "cube.nc", "f_");
    WriteList("sub.lst", {"NETCDF:\"cube.nc\":ndvi"});
    WriteParams("sub.ini", "sub.lst", "n_");
    WriteParams("shifted.ini", "shifted.nc", "h_");

    const CliRun single = RunOrvi("run singles.ini");
    ASSERT_EQ(single.status, 0) << single.err;
    ExpectSeasonsFound("s_");
    const auto expected = ResultValues("s_");
    for (const char* run : {"file", "sub", "shifted"}) {
        const CliRun result = RunOrvi(std::string("run ") + run + ".ini");
        ASSERT_EQ(result.status, 0) << run << ": " << result.err;
        EXPECT_NE(result.out.find("days count from 2023-01-01 = day 1"), std::string::npos) << run << result.out;
        const std::string generic = std::string(1, run[0]) + "_";
        EXPECT_EQ(ResultValues(generic), expected) << run;
    }
}

// orvi info on a stack and on a cube lists each band's date; a band whose
// description has a date's shape but is no date is shown as not one.
TEST_F(StackRun, InfoListsTheDatesOfAStackAndACube) {
    WriteStack("stack.tif", 1, 3);
    WriteCube("cube.nc", "gregorian", 1, 3);
    for (const char* name : {"stack.tif", "cube.nc"}) {
        const CliRun info = RunOrvi(std::string("info ") + name);
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find("Dates: 3 bands"), std::string::npos) << info.out;
        for (int k = 1; k <= 3; ++k)
            EXPECT_NE(info.out.find("band " + std::to_string(k) + ": " + DateOf(k) + "\n"), std::string::npos)
                << name << "\n" << info.out;
    }
    WriteStack("bad.tif", 1, 3);
    {
        GDALDatasetH dataset = GDALOpen("bad.tif", GA_Update);
        ASSERT_NE(dataset, nullptr);
        GDALSetDescription(GDALGetRasterBand(dataset, 2), "2023-02-30");
        GDALClose(dataset);
    }
    const CliRun info = RunOrvi("info bad.tif");
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("band 1: " + DateOf(1) + "\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("band 2: 2023-02-30 (not a date"), std::string::npos) << info.out;
    WriteParams("bad.ini", "bad.tif", "b_");
    const CliRun run = RunOrvi("run bad.ini");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("\"2023-02-30\", which is not a date"), std::string::npos) << run.err;
}

// Bad stacks and cubes: a clear message naming the file and the reason, no
// result image.
TEST_F(StackRun, BadStacksAndCubesAreRefusedWithAReason) {
    struct Case {
        const char* name;
        std::function<void()> write;  // writes bad.ini's series
        const char* expected;         // in the message
    };
    const Case cases[] = {
        {"a time axis in another calendar",
         [] {
             WriteCube("cube.nc", "noleap");
             WriteParams("bad.ini", "cube.nc", "b_");
         },
         "uses the calendar \"noleap\"; only the standard"},
        {"a time axis that is not a time since a date",
         [] {
             WriteCube("cube.nc", "standard", 1, kDates, "the beginning");
             WriteParams("bad.ini", "cube.nc", "b_");
         },
         "not days, hours, minutes or seconds since a date"},
        {"a list date on a stack",
         [] {
             WriteStack("stack.tif");
             WriteList("bad.lst", {"stack.tif, 2023-01-03"});
             WriteParams("bad.ini", "bad.lst", "b_");
         },
         "holds 23 dates, which take their dates from the file"},
        {"a dated stack after undated files",
         [] {
             const std::vector<std::string> singles = WriteSingles(1, 8);
             WriteStack("rest.tif", 9, kDates);
             std::vector<std::string> lines = singles;
             lines.push_back("rest.tif");
             WriteList("bad.lst", lines);
             WriteParams("bad.ini", "bad.lst", "b_");
         },
         "gives a calendar date to 15 of its 23"},
        {"a truncated stack",
         [] {
             WriteStack("stack.tif");
             fs::resize_file("stack.tif", fs::file_size("stack.tif") / 2);
             WriteParams("bad.ini", "stack.tif", "b_");
         },
         "the series stack.tif: cannot read stack.tif: the file is damaged or truncated (it holds"},
        {"a truncated cube as the series",
         [] {
             WriteCube("cube.nc", "gregorian");
             fs::resize_file("cube.nc", fs::file_size("cube.nc") / 2);
             WriteParams("bad.ini", "cube.nc", "b_");
         },
         "the series cube.nc: cannot read cube.nc: the file is damaged or truncated"},
        {"a cube named as the series that is not there",
         [] { WriteParams("bad.ini", "gone.nc", "b_"); },
         "the series gone.nc: cannot read gone.nc"},
    };
    for (const Case& c : cases) {
        for (const auto& entry : fs::directory_iterator(fs::current_path())) fs::remove_all(entry.path());
        c.write();
        const CliRun run = RunOrvi("run bad.ini");
        EXPECT_NE(run.status, 0) << c.name;
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << c.name << ":\n" << run.err;
        EXPECT_FALSE(fs::exists("b_MaxTime.tif")) << c.name;
    }
}

}  // namespace
