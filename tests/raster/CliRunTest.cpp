// `orvi run` on series of GDAL rasters and with GeoTIFF results, run as a
// program: the same detection as on the IDA series of the same values,
// georeferenced results GDAL reads back, the series check, damaged dates.
#include "support/DefaultQuantities.h"
#include "CliRunner.h"
#include "GdalFixtures.h"
#include "maps/IDAmap.h"
#include "run/RunLock.h"
#include "maps/TimeSerieMap.h"
#include "params/SeasonQuantities.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <gdal.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using orvi::run::RunLock;

using orvi::testing::GdalFixture;
using orvi::testing::GdalReadBack;
using orvi::testing::InTempFolder;
using orvi::testing::ReadFile;
using orvi::testing::ReadWithGdal;
using orvi::testing::SourceDir;
using orvi::testing::WriteGdalFixture;
namespace fs = std::filesystem;

namespace {

using RunResult = orvi::testing::CliRun;
RunResult RunOrvi(const std::string& arguments) { return orvi::testing::Orvi(arguments, 120); }

// The lines of the per-pixel text that say a pixel failed or was skipped.
std::string PixelOutcomes(const std::string& trace) {
    // Keeping only the outcome lines lets two runs be compared even if the rest of their trace
    // text differs. The lines stay in trace order, so the comparison also sees a change in the
    // order in which pixels fail.
    std::string kept;
    size_t start = 0;
    while (start < trace.size()) {
        size_t end = trace.find('\n', start);
        // A last line without a newline runs to the end of the text. start then becomes size + 1
        // and the loop ends; without this step end + 1 would wrap to 0 and the loop would start
        // again.
        if (end == std::string::npos) end = trace.size();
        const std::string line = trace.substr(start, end - start);
        if (line.find("Too much missing") != std::string::npos ||
            line.find("Detection failure.") != std::string::npos)
            kept += line + "\n";
        start = end + 1;
    }
    return kept;
}

// Width and height differ on purpose for the checks below: exchanged axes show up as 9 x 12
// against 12 x 9, although both hold 108 pixels.
constexpr int kWidth = 12;
constexpr int kHeight = 9;
constexpr int kDates = 36;
constexpr int kEmptyDate = 20;  // every pixel of this date is nodata (1-based)
// The IDA coding value = byte * 0.004 - 0.1 is Int16 raw = 40 byte - 1000
// with the scale 0.0001: both series hold the same values.
constexpr double kM = 0.004;
constexpr double kB = -0.1;
// Outside the range the coding can reach: byte 0 gives raw -1000 and larger bytes give more, so no
// sample can be mistaken for nodata.
constexpr int16_t kNodata = -3000;

// A season per pixel: a bump whose height, date and width change across the
// map, on a base line, with a little deterministic noise; some pixels cloudy.
// Returns the IDA byte (255 missing).
int SeasonByte(int date, int column, int line) {
    if (date == kEmptyDate) return 255;
    if ((column * 7 + line * 3 + date) % 17 == 0) return 255;  // a cloud
    // The peak moves from day 134 at pixel (1, 1) to day 276 at pixel (12, 9). That stays inside
    // the 5 .. 355 days the dates cover, so the whole map has its maximum within the series.
    const double peak = 120.0 + 10.0 * column + 4.0 * line;
    const double height = 0.25 + 0.04 * ((column + 2 * line) % 9);
    const double width = 30.0 + 3.0 * line;
    const double day = (date - 1) * 10.0 + 5.0;
    // The remainder 0 .. 6 less 3 gives -0.03 .. 0.03. It depends on the position and date alone,
    // so both series and each rewrite of them get identical values.
    const double noise = 0.01 * (((column * 31 + line * 17 + date * 13) % 7) - 3);
    const double value = 0.15 + height * std::exp(-std::pow((day - peak) / width, 2.0)) + noise;
    // Values lie between about 0.12 and 0.75, which code as bytes 55 to about 213. A real sample
    // therefore never becomes 255, the byte the callers treat as missing.
    return static_cast<int>(std::lround((value - kB) / kM));
}

// GDAL order: x of the outer corner, pixel width, row rotation, y of the outer corner, column
// rotation, pixel height. The height is negative because lines run from north to south.
const std::array<double, 6> kTransform{-5.0, 0.01, 0.0, 16.0, 0.0, -0.01};

// Writes series.ini as a copy of the example's parameters with just the two names exchanged. Each
// call overwrites the file, so a test that compares two series must run the program before it
// calls this again.
void WriteParameters(const std::string& list, const std::string& generic) {
    std::string text = ReadFile(SourceDir() / "examples" / "sahel" / "sahel.ini");
    // Replaces everything from the key to the end of its line. The key must be spelt with the
    // example's own padding before the equals sign: if it is not found, replace gets npos as its
    // position and throws std::out_of_range.
    auto replace = [&text](const std::string& key, const std::string& value) {
        const size_t at = text.find(key);
        const size_t end = text.find('\n', at);
        text.replace(at, end - at, key + value);
    };
    replace("GenericFileName  = ", "\"" + generic + "\"");
    replace("ListFileName     = ", "\"" + list + "\"");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a program is started on it.
    std::ofstream("series.ini") << text;
}

// The SeasonBeginMin of the example's parameter file, against which the
// result images count days.
int ExampleSeasonBeginMin() {
    const std::string text = ReadFile(SourceDir() / "examples" / "sahel" / "sahel.ini");
    const size_t at = text.find("SeasonBeginMin");
    // The number is read after the first equals sign that follows the key, and atoi skips the
    // blanks before it. A missing key gives -1, which the caller rejects by asserting a value
    // above 0.
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + text.find('=', at) + 1);
}

void WriteList(const std::string& name, const std::vector<std::string>& images) {
    std::ofstream list(name);
    list << "Files, A\n";
    // Entries are numbered from 1, as the program's messages count them: names[4] is written as
    // line "5, ..." and reported as image 5.
    for (size_t k = 0; k < images.size(); ++k) list << k + 1 << ", " << images[k] << "\n";
}

// The series as Int16 GeoTIFFs (scale 0.0001, nodata -3000) in gdal/.
std::vector<std::string> WriteGeoTiffSeries() {
    // An existing folder is no error here, which matters because the series is written again over
    // itself to restore damaged dates.
    fs::create_directories("gdal");
    std::vector<std::string> names;
    for (int date = 1; date <= kDates; ++date) {
        // A fresh fixture for each date, because raw is filled by push_back and would otherwise
        // still hold the samples of the date before.
        GdalFixture fixture;
        fixture.width = kWidth;
        fixture.height = kHeight;
        fixture.hasScale = true;
        fixture.scale = 0.0001;
        fixture.hasNodata = true;
        fixture.nodata = kNodata;
        fixture.transform = kTransform;
        // Line outside, column inside: push_back then stores the samples row by row, the order in
        // which the IDA writer below indexes its pixels.
        for (int line = 1; line <= kHeight; ++line)
            for (int column = 1; column <= kWidth; ++column) {
                const int byte = SeasonByte(date, column, line);
                // Byte 100 becomes raw 3000, and 3000 x 0.0001 = 0.3, the same as 100 x 0.004 -
                // 0.1 in the IDA image. The two formulas have to change together.
                fixture.raw.push_back(byte == 255 ? kNodata : 40 * byte - 1000);
            }
        names.push_back("gdal/d" + std::to_string(date) + ".tif");
        WriteGdalFixture(names.back(), fixture);
    }
    return names;
}

// The same series as IDA images in ida/, placed where the GeoTIFFs are.
std::vector<std::string> WriteIdaSeries() {
    fs::create_directories("ida");
    std::vector<std::string> names;
    for (int date = 1; date <= kDates; ++date) {
        IDAmap map;
        map.Create(kHeight, kWidth);
        map.SetScale(kM, kB);
        // The header places the centre of pixel (1, 1), while the geotransform places its outer
        // corner, hence the half pixel added: x = -5 + 0.005 = -4.995 and y = 16 - 0.005 = 15.995.
        // dy is stored positive, so the sign of the geotransform's height is turned.
        map.xcenter = 1;
        map.ycenter = 1;
        map.xref = kTransform[0] + kTransform[1] / 2;
        map.yref = kTransform[3] + kTransform[5] / 2;
        map.dx = kTransform[1];
        map.dy = -kTransform[5];
        for (int line = 1; line <= kHeight; ++line)
            for (int column = 1; column <= kWidth; ++column)
                map.Pixels().tab[(line - 1) * kWidth + (column - 1)] =
                    static_cast<unsigned char>(SeasonByte(date, column, line));
        names.push_back("ida/d" + std::to_string(date) + ".img");
        EXPECT_TRUE(map.SaveMap(names.back().c_str()));
    }
    return names;
}

using orvi::kSeasonQuantityTable;

class CliRunSeries : public InTempFolder {};

// The "Name = value" lines `orvi point` and `orvi mean` print.
std::map<std::string, double> Quantities(const std::string& out) {
    // Lines without " = " are passed over. A repeated name keeps its last value, and text that is
    // not a number makes stod throw, which fails the test. Callers check the number of entries, so
    // a quantity that was not printed is noticed.
    std::map<std::string, double> values;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find(" = ");
        if (equals != std::string::npos) values[line.substr(0, equals)] = std::stod(line.substr(equals + 3));
    }
    return values;
}

TEST_F(CliRunSeries, PointAndMeanProfilesOfAGeoTiffSeries) {
    WriteList("gdal.lst", WriteGeoTiffSeries());
    WriteList("ida.lst", WriteIdaSeries());
    // The arguments are column, then line: an inner pixel and the last one of the 12 x 9 map,
    // which would fall outside if the two were exchanged.
    for (const std::string command : {"point series.ini 4 6", "point series.ini 12 9"}) {
        SCOPED_TRACE(command);
        WriteParameters("ida.lst", "ida_");
        const RunResult ida = RunOrvi(command);
        WriteParameters("gdal.lst", "gdal_");
        const RunResult gdal = RunOrvi(command);
        ASSERT_EQ(ida.status, 0) << ida.err;
        ASSERT_EQ(gdal.status, 0) << gdal.err;
        const auto expected = Quantities(ida.out);
        const auto found = Quantities(gdal.out);
        ASSERT_EQ(found.size(), 8u) << gdal.out;
        ASSERT_EQ(expected.size(), 8u) << ida.out;
        // Two series that both failed would agree perfectly, -9999 against -9999. Counting real
        // values makes sure the comparison has compared something.
        int measured = 0;
        for (const auto& [name, value] : expected) {
            EXPECT_NEAR(found.at(name), value, 1e-6) << name;
            measured += value != -9999.0;
        }
        EXPECT_GT(measured, 0);
    }

    // The mean profile (Test on Mean) reads the same values from both series.
    auto load = [](const std::string& list) {
        // Builds the series in this process from the files the writers above left, so the list
        // argument must be the folder name, "gdal" or "ida", as it also decides the extension.
        auto series = std::make_unique<TimeSerieMap>();
        for (int date = 1; date <= kDates; ++date)
            series->AddMap(list + "/d" + std::to_string(date) + (list == "gdal" ? ".tif" : ".img"));
        return series;
    };
    const auto gdal = load("gdal");
    const auto ida = load("ida");
    EXPECT_TRUE(gdal->HasGdalImages());
    EXPECT_EQ(gdal->CheckFormat(), 1) << gdal->FormatDifference();
    ParamSet dates;
    // The same calendar as SeasonByte: date 1 on day 5 and one date each 10 days, so date 15 is
    // day 145.
    dates.SampleRate = 10;
    dates.DayOfImage = 5;
    const matrix fromGdal = gdal->MeanProfile(dates);
    const matrix fromIda = ida->MeanProfile(dates);
    for (int k = 1; k <= kDates; ++k) {
        EXPECT_EQ(fromGdal(k, 1), fromIda(k, 1));
        EXPECT_NEAR(fromGdal(k, 2), fromIda(k, 2), 1e-9) << "date " << k;
    }
    // No pixel has a value on this date, so there is nothing to average and the mean itself must
    // be missing. The next check, on a date with values, rules out a profile that is missing or
    // near zero throughout.
    EXPECT_EQ(fromGdal(kEmptyDate, 2), MISSING_VALUE);
    EXPECT_GT(fromGdal(15, 2), 0.2);

    // Test on X,Y shows the first GeoTIFF as a map whose caption gives the
    // GeoTIFF's coordinates, and profiles the pixel picked on it.
    IDAmap shown;
    // Two callbacks take the place of the windows. The second keeps a copy of the map it is given
    // and answers with a position, as a user's pick would, so the call below runs without a
    // display.
    IDAmap::SetDisplay([](IDAmap&) { return 1; },
                       [&shown](IDAmap& map, double* x, double* y) {
                           shown = map;
                           *x = 4.5;
                           *y = 6.5;
                           return 1;
                       });
    ParamSet params = dates;
    EXPECT_EQ(gdal->SignalAtPoint(&params), 1);
    // The display functions belong to the class, not to one map, and the second holds a reference
    // to the local variable shown. They must be cleared before this test returns, or a later pick
    // would write through a dangling reference.
    IDAmap::SetDisplay({}, {});
    ASSERT_EQ(shown.GetWidth(), kWidth);
    ASSERT_EQ(shown.GetHeight(), kHeight);
    for (int c : {1, 4, kWidth})
        for (int l : {1, 6, kHeight}) {
            EXPECT_NEAR(shown.xref + shown.dx * (c - shown.xcenter), kTransform[0] + (c - 0.5) * kTransform[1], 1e-9);
            EXPECT_NEAR(shown.yref - shown.dy * (l - shown.ycenter), kTransform[3] + (l - 0.5) * kTransform[5], 1e-9);
            const int byte = SeasonByte(1, c, l);
            if (byte == 255)
                EXPECT_EQ(shown.GetValue(c, l), MISSING_VALUE);
            else  // the shown map codes the image's own range in 254 steps
                EXPECT_NEAR(shown.GetValue(c, l), byte * kM + kB, shown.m);
        }
    // At this pixel dates 5 and 22 are clouds and date 20 is the empty one, so the signal must
    // have exactly these three gaps. The others are held to 1e-12, since this reads the images
    // themselves and not the recoded map shown above.
    const matrix picked = gdal->GetSignal(4, 6);
    for (int k = 1; k <= kDates; ++k) {
        const int byte = SeasonByte(k, 4, 6);
        EXPECT_NEAR(picked(k, 2), byte == 255 ? MISSING_VALUE : byte * kM + kB, 1e-12) << "date " << k;
    }
}

TEST_F(CliRunSeries, GeoTiffSeriesDetectsWhatTheIdaSeriesDetects) {
    WriteList("gdal.lst", WriteGeoTiffSeries());
    WriteList("ida.lst", WriteIdaSeries());
    fs::create_directories("out");

    WriteParameters("ida.lst", "out/ida_");
    // The format is named because an IDA series writes IDA images by default. The GDAL run below
    // needs no option to write GeoTIFFs, which the check on its output confirms.
    RunResult run = RunOrvi("run --format GTiff series.ini");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string idaTrace = ReadFile("stdout.txt");  // the GDAL run appends to it
    WriteParameters("gdal.lst", "out/gdal_");
    run = RunOrvi("run series.ini");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("wrote out/gdal_OnsetTime.tif"), std::string::npos) << run.out;
    // The same pixels fail and the same are skipped.
    const std::string outcomes = PixelOutcomes(ReadFile("stdout.txt").substr(idaTrace.size()));
    EXPECT_EQ(outcomes, PixelOutcomes(idaTrace));
    // Two empty lists of outcomes would also be equal, so at least one skipped pixel must appear.
    EXPECT_NE(outcomes.find("Too much missing"), std::string::npos);

    const std::string wgs84 = orvi::testing::EpsgWkt(4326);
    const int seasonBeginMin = ExampleSeasonBeginMin();
    ASSERT_GT(seasonBeginMin, 0);
    long detected = 0;
    for (const orvi::SeasonQuantity& quantity : orvi::testing::DefaultQuantities()) {
        SCOPED_TRACE(quantity.name);
        const GdalReadBack fromGdal = ReadWithGdal(std::string("out/gdal_") + quantity.resultSuffix + ".tif");
        const GdalReadBack fromIda = ReadWithGdal(std::string("out/ida_") + quantity.resultSuffix + ".tif");
        ASSERT_TRUE(fromGdal.opened);
        ASSERT_TRUE(fromIda.opened);
        EXPECT_EQ(fromGdal.driver, "GTiff");
        EXPECT_EQ(fromGdal.type, "Float32");
        EXPECT_EQ(fromGdal.width, kWidth);
        EXPECT_EQ(fromGdal.height, kHeight);
        EXPECT_TRUE(fromGdal.hasNodata);
        EXPECT_EQ(fromGdal.nodata, -9999.0);
        EXPECT_EQ(fromGdal.description, quantity.name);
        EXPECT_EQ(fromGdal.compression, "DEFLATE");
        EXPECT_TRUE(orvi::testing::GdalSameCrs(fromGdal.crsWkt, wgs84));
        for (int k = 0; k < 6; ++k) {
            EXPECT_DOUBLE_EQ(fromGdal.transform[k], kTransform[k]) << k;
            // The tolerance is for the conversion of the IDA header's pixel centre back to a
            // corner. The GeoTIFF series hands its geotransform through and is held to equality in
            // the line above.
            EXPECT_NEAR(fromIda.transform[k], kTransform[k], 1e-9) << k;
        }
        ASSERT_EQ(fromGdal.values.size(), fromIda.values.size());
        const bool isTime = quantity.isTime;
        for (size_t p = 0; p < fromGdal.values.size(); ++p) {
            const double g = fromGdal.values[p];
            const double i = fromIda.values[p];
            // The difference is accepted in this direction only. A value in the IDA result with
            // none in the GeoTIFF reaches the assertion below and fails.
            if (g != -9999.0 && i == -9999.0) {
                // A value the IDA result's coding cannot hold (levels as the
                // images, days counted from SeasonBeginMin); the GeoTIFF keeps it.
                const double lowest = isTime ? 1 + seasonBeginMin : kM + kB;
                // Bytes 1 to 254 carry values. Levels therefore run from 1 x 0.004 - 0.1 = -0.096
                // to 254 x 0.004 - 0.1 = 0.916, and dates from one day to 254 days after
                // seasonBeginMin.
                const double highest = isTime ? 254 + seasonBeginMin : 254 * kM + kB;
                EXPECT_TRUE(g < lowest || g > highest) << "pixel " << p << ": " << g;
                continue;
            }
            ASSERT_EQ(g == -9999.0, i == -9999.0) << "pixel " << p << ": " << g << " vs " << i;
            if (g == -9999.0) continue;
            ++detected;
            // The IDA results hold bytes (the value cut to the coding's
            // step: a day, or kM); the GeoTIFF holds the detected value.
            EXPECT_NEAR(g, i, isTime ? 1.0 : kM + 1e-6) << "pixel " << p;
        }
    }
    // Guards against a comparison of nodata with nodata. With eight quantities the bound is 8 x 12
    // x 9 / 4 = 216 of 864 values.
    EXPECT_GT(detected, orvi::testing::DefaultQuantityCount() * kWidth * kHeight / 4);  // most pixels have a season
}

TEST_F(CliRunSeries, IdaSeriesGeoTiffResultsLieWhereTheMapDisplayShowsThem) {
    fs::copy(SourceDir() / "examples" / "sahel", "sahel", fs::copy_options::recursive);
    fs::current_path("sahel");
    // The example comes with a results folder; emptying it makes sure the images read below were
    // written by these runs. The two runs differ in extension, .tif and .img, so the second leaves
    // the first one's result in place.
    for (const auto& entry : fs::directory_iterator("results")) fs::remove(entry.path());
    RunResult run = RunOrvi("run --format COG --pixel-trace=off sahel.ini");
    ASSERT_EQ(run.status, 0) << run.err;
    const GdalReadBack cog = ReadWithGdal("results/sahel_MaxTime.tif");
    ASSERT_TRUE(cog.opened);
    EXPECT_EQ(cog.layout, "COG");
    EXPECT_EQ(cog.description, "MaxTime");

    // The same run writes IDA results by default: the GeoTIFF holds their
    // values, and the centre of pixel (c, l) is where the caption puts it.
    run = RunOrvi("run --pixel-trace=off sahel.ini");
    ASSERT_EQ(run.status, 0) << run.err;
    IDAmap ida;
    ASSERT_TRUE(ida.LoadMap("results/sahel_MaxTime.img"));
    ASSERT_EQ(cog.width, ida.GetWidth());
    ASSERT_EQ(cog.height, ida.GetHeight());
    for (int l : {1, 7, ida.GetHeight()})
        for (int c : {1, 100, ida.GetWidth()}) {
            SCOPED_TRACE("pixel " + std::to_string(c) + "," + std::to_string(l));
            const double x = cog.transform[0] + (c - 0.5) * cog.transform[1];
            const double y = cog.transform[3] + (l - 0.5) * cog.transform[5];
            EXPECT_NEAR(x, ida.xref + ida.dx * (c - ida.xcenter), 1e-9);
            EXPECT_NEAR(y, ida.yref - ida.dy * (l - ida.ycenter), 1e-9);
            // Column and line count from 1 while the values are a row-major array from 0, so pixel
            // (1, 1) is element 0 and pixel (1, 2) is element cog.width.
            const double value = cog.values[static_cast<size_t>((l - 1) * cog.width + (c - 1))];
            EXPECT_NEAR(value, ida.GetValue(c, l), 1e-4);
        }
}

// GeoTIFF results of an IDA series take the coordinate system an IDA header
// means, geographic WGS 84, only when its coordinates can be degrees; other
// headers give results with the geotransform but no coordinate system, and
// the run warns once, naming the image.
TEST_F(CliRunSeries, IdaSeriesInOtherUnitsThanDegreesGivesResultsWithoutCoordinateSystem) {
    struct Case {
        const char* name;
        double xref, yref, pixel;  // the headers' placement; 0: the example's own
        bool degrees;
    };
    // The second case has numbers no degree can reach. The third starts at a valid longitude, but
    // with 0.01 per pixel a line passes 180 after 200 columns, so the far edge has to be
    // considered as well as the reference pixel.
    const Case cases[] = {
        {"example", 0.0, 0.0, 0.0, true},
        {"metres", 300000.0, 1700000.0, 1000.0, false},
        {"beyond-180-east", 178.0, 15.3, 0.01, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::copy(SourceDir() / "examples" / "sahel", c.name, fs::copy_options::recursive);
        for (const auto& entry : fs::directory_iterator(c.name)) {
            // Only the images directly in the case's folder get a new placement, as the iterator
            // does not descend into results. All of them are changed alike, so the series stays on
            // one grid and the run is not refused for that.
            if (c.pixel == 0.0 || entry.path().extension() != ".img") continue;
            IDAmap map;
            ASSERT_TRUE(map.LoadMap(entry.path().string().c_str()));
            map.xref = c.xref;
            map.yref = c.yref;
            map.dx = c.pixel;
            map.dy = c.pixel;
            ASSERT_TRUE(map.SaveMap(entry.path().string().c_str()));
        }
        const RunResult run = RunOrvi(std::string("run --format GTiff --pixel-trace=off -C ") + c.name + " sahel.ini");
        ASSERT_EQ(run.status, 0) << run.err;
        IDAmap first;
        ASSERT_TRUE(first.LoadMap((fs::path(c.name) / "d01.img").string().c_str()));
        for (const char* quantity : {"OnsetTime", "MaxLevel"}) {
            const GdalReadBack result = ReadWithGdal(std::string(c.name) + "/results/sahel_" + quantity + ".tif");
            ASSERT_TRUE(result.opened) << quantity;
            // Half a pixel leads from the corner of the geotransform to the centre of pixel (1,
            // 1). Comparing it with xref directly relies on the headers having that pixel as their
            // reference. The tolerance scales with the pixel size, so it suits degrees and metres
            // alike.
            EXPECT_NEAR(result.transform[0] + result.transform[1] / 2, first.xref, 1e-6 * first.dx) << quantity;
            EXPECT_NEAR(result.transform[3] + result.transform[5] / 2, first.yref, 1e-6 * first.dy) << quantity;
            if (c.degrees)
                EXPECT_TRUE(orvi::testing::GdalSameCrs(result.crsWkt, orvi::testing::EpsgWkt(4326))) << quantity;
            else
                EXPECT_EQ(result.crsWkt, "") << quantity;
        }
        // The series' reference image, as the image list names it.
        const std::string said = "\nwarning: d01.img: the IDA header's coordinates (";
        const size_t warning = run.err.find(said);
        if (c.degrees) {
            EXPECT_EQ(run.err.find("coordinates"), std::string::npos) << run.err;
        } else {
            ASSERT_NE(warning, std::string::npos) << run.err;
            // The search starts behind the first hit, so a second warning for any other image or
            // result would be found.
            EXPECT_EQ(run.err.find("the IDA header's coordinates", warning + said.size()), std::string::npos)
                << "said once:\n" << run.err;
            EXPECT_NE(run.err.find("cannot be longitude and latitude in degrees; the result images have no "
                                   "coordinate system\n", warning),
                      std::string::npos)
                << run.err;
        }
    }
}

TEST_F(CliRunSeries, GdalSeriesRefusesIdaResultsAndWarnsOfAMismatch) {
    std::vector<std::string> names = WriteGeoTiffSeries();
    fs::create_directories("out");
    WriteList("gdal.lst", names);
    WriteParameters("gdal.lst", "out/r_");
    // The refusal must come before any output is made, which is why the results folder, created
    // empty above, is checked to be still empty.
    RunResult run = RunOrvi("run --format IDA series.ini");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("IDA result images need a series of IDA images"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty("out"));

    // One date in another coordinate system: the series warning names it.
    GdalFixture other;
    other.width = kWidth;
    other.height = kHeight;
    // Size and geotransform are those of the series, so the coordinate system is the only
    // difference the message can name.
    other.transform = kTransform;
    other.epsg = 32630;
    other.raw.assign(kWidth * kHeight, 1000);
    WriteGdalFixture("gdal/d5.tif", other);
    run = RunOrvi("run series.ini");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("orvi run: the dates are not on one grid: image 5 ("), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("gdal/d5.tif) differs from image 1: coordinate system"), std::string::npos) << run.err;
}

TEST_F(CliRunSeries, DamagedDateStopsTheRunWithoutAResult) {
    std::vector<std::string> names = WriteGeoTiffSeries();
    fs::create_directories("out");
    WriteList("gdal.lst", names);
    WriteParameters("gdal.lst", "out/r_");
    RunResult run = RunOrvi("run series.ini");
    ASSERT_EQ(run.status, 0) << run.err;
    // The first run has to succeed so that there is a complete earlier result, whose bytes can
    // show whether the failed run touched it.
    const std::string before = ReadFile("out/r_MaxLevel.tif");

    // A date cut short: its header opens, its pixels do not.
    const std::string cut = "gdal/d12.tif";
    fs::resize_file(cut, fs::file_size(cut) / 2);
    run = RunOrvi("run series.ini");
    EXPECT_EQ(run.status, 1);
    const std::string stderrText = ReadFile("stderr.txt");
    // The name may be reported on the program's error output or in the trace file, so both are
    // searched together.
    EXPECT_NE((run.err + stderrText).find("d12.tif"), std::string::npos) << run.err << stderrText;
    // The earlier results are untouched and nothing temporary is left.
    EXPECT_EQ(ReadFile("out/r_MaxLevel.tif"), before);
    for (const auto& entry : fs::directory_iterator("out"))
        EXPECT_EQ(entry.path().extension(), ".tif") << entry.path();
}

// Sets the size an IDA header announces (lines, columns), keeping its bytes.
void SetIdaSize(const std::string& name, int lines, int columns) {
    // Opening for input and output keeps the file's content; output alone would empty it, and the
    // header and pixels would be lost.
    std::fstream file(name, std::ios::in | std::ios::out | std::ios::binary);
    // Two 16-bit numbers, low byte first: 32767 becomes FF 7F and -1 becomes FF FF. They go to
    // bytes 30 to 33, lines before columns.
    const unsigned char size[4] = {static_cast<unsigned char>(lines & 0xFF), static_cast<unsigned char>((lines >> 8) & 0xFF),
                                   static_cast<unsigned char>(columns & 0xFF),
                                   static_cast<unsigned char>((columns >> 8) & 0xFF)};
    file.seekp(30);
    file.write(reinterpret_cast<const char*>(size), 4);
}

// The word stands for the start of the pixel work in the program's error output. The callers
// expect it to be absent, so a change of that message has to be followed here for them to keep
// their meaning.
bool RanPixels(const RunResult& run) { return run.err.find("Processing") != std::string::npos; }

// Date 5 of a series made unreadable in each way a file can be: `orvi run`
// refuses the series before any pixel, naming the image and why, and with
// --unreadable=missing runs it with that date missing, as the desktop does.
TEST_F(CliRunSeries, UnreadableDatesAreRefusedUnlessTakenAsMissing) {
    const std::vector<std::string> ida = WriteIdaSeries();
    const std::vector<std::string> gdal = WriteGeoTiffSeries();
    // Drivers can be looked up by name only after registration. NetCDF is an optional part of
    // GDAL, so its cases are left out where the driver is absent.
    GDALAllRegister();
    const bool netcdf = GDALGetDriverByName("netCDF") != nullptr;
    // A raster on the grid of the series with one constant sample, so that the sample type or the
    // scale factor is the only thing wrong with it.
    auto typed = [](const std::string& type, double scale) {
        GdalFixture f;
        f.width = kWidth;
        f.height = kHeight;
        f.transform = kTransform;
        f.type = type;
        f.raw.assign(kWidth * kHeight, 1000);
        f.hasScale = true;
        f.scale = scale;
        return f;
    };
    struct Case {
        const char* what;
        bool idaSeries;
        std::string entry;                 // date 5 of the list
        // Held as a function because the damage must be done after the loop has rewritten the
        // series; done while the table is built, it would be overwritten before the program saw
        // it.
        std::function<void()> make;        // makes the file the entry names
        const char* reason;                // in the message
    };
    const std::string ida5 = "ida/d5.img";
    const std::string gdal5 = "gdal/d5.tif";
    const Case cases[] = {
        {"a truncated IDA image", true, ida5, [&] { fs::resize_file(ida5, 600); }, "is truncated"},
        {"a header of 32767 x 32767", true, ida5, [&] { SetIdaSize(ida5, 32767, 32767); }, "is truncated"},
        {"a header of -1 pixels", true, ida5, [&] { SetIdaSize(ida5, -1, -1); }, "has a bad size"},
        {"a folder", true, "ida/folder.img", [] { fs::create_directory("ida/folder.img"); }, "open "},
        {"a named pipe", true, "ida/pipe.img", [] { ASSERT_EQ(::mkfifo("ida/pipe.img", 0600), 0); }, "a named pipe"},
        {"a device", true, "/dev/zero", [] {}, "a character device"},
        {"a truncated GeoTIFF header", false, gdal5, [&] { fs::resize_file(gdal5, 8); }, "d5.tif"},
        {"a GeoTIFF cut short after its header", false, gdal5,
         [&] { fs::resize_file(gdal5, fs::file_size(gdal5) / 2); }, "the file is damaged or truncated (it holds"},
        {"CFloat32 samples", false, gdal5, [&] { WriteGdalFixture(gdal5, typed("CFloat32", 1)); }, "CFloat32"},
        {"Int64 samples", false, gdal5, [&] { WriteGdalFixture(gdal5, typed("Int64", 1)); }, "Int64"},
        {"UInt64 samples", false, gdal5, [&] { WriteGdalFixture(gdal5, typed("UInt64", 1)); }, "UInt64"},
        {"a scale factor NaN", false, gdal5, [&] { WriteGdalFixture(gdal5, typed("Int16", std::nan(""))); },
         "not a finite number"},
        {"a scale factor 0", false, gdal5, [&] { WriteGdalFixture(gdal5, typed("Int16", 0)); }, "scale factor is 0"},
        {"a VRT without a band", false, "gdal/empty.vrt",
         [] { std::ofstream("gdal/empty.vrt") << "<VRTDataset rasterXSize=\"12\" rasterYSize=\"9\"></VRTDataset>\n"; },
         "bands"},
        {"an absent NetCDF file", false, "NETCDF:\"gdal/absent.nc\":Band1", [] {}, "cannot read"},
        {"a NetCDF file without that variable", false, "NETCDF:\"gdal/d5.nc\":NoSuchBand",
         [&] { if (netcdf) { GdalFixture f = typed("Int16", 1); f.driver = "netCDF"; WriteGdalFixture("gdal/d5.nc", f); } },
         "cannot read"},
        {"a truncated NetCDF file", false, "NETCDF:\"gdal/d5.nc\":Band1",
         [&] {
             if (!netcdf) return;
             GdalFixture f = typed("Int16", 1);
             f.driver = "netCDF";
             WriteGdalFixture("gdal/d5.nc", f);
             fs::resize_file("gdal/d5.nc", fs::file_size("gdal/d5.nc") / 2);
         },
         "the file is damaged or truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!netcdf && c.entry.find("NETCDF") == 0) continue;
        // The second run of each case writes results, so the folder is emptied here; otherwise the
        // check that a refused run leaves it empty would fail from the second case on.
        fs::remove_all("out");
        fs::create_directories("out");
        // Every case starts from the whole series.
        WriteIdaSeries();
        WriteGeoTiffSeries();
        // Must follow the two writers: they undo the damage of the case before, and would undo
        // this one too.
        c.make();
        std::vector<std::string> names = c.idaSeries ? ida : gdal;
        names[4] = c.entry;
        WriteList("series.lst", names);
        WriteParameters("series.lst", "out/r_");
        RunResult run = RunOrvi("run series.ini");
        EXPECT_EQ(run.status, 1) << run.err;
        const std::string named = "orvi run: image 5 (" + c.entry + "): ";
        const size_t at = run.err.find(named);
        ASSERT_NE(at, std::string::npos) << run.err;
        // Searched from the position of the image's name, so the reason has to be given with or
        // after it and not in some earlier line.
        EXPECT_NE(run.err.find(c.reason, at), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("orvi run: 1 of 36 listed images cannot be read; nothing was started"),
                  std::string::npos) << run.err;
        EXPECT_FALSE(RanPixels(run)) << run.err;
        EXPECT_TRUE(fs::is_empty("out"));

        run = RunOrvi("run --unreadable=missing series.ini");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("  images written            8\n"), std::string::npos) << run.out;
        // Dropping the 10 characters of "orvi run: " leaves "image 5 (...): ", so the warning must
        // name the image in the same words as the refusal did.
        EXPECT_NE(run.err.find("orvi run: warning: " + named.substr(10)), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("1 of 36 listed images were not loaded"), std::string::npos) << run.err;
    }
    // The series writers use other names and leave the pipe where it is. A plain open for reading
    // would block on it until something wrote to it.
    if (fs::exists("ida/pipe.img")) fs::remove("ida/pipe.img");
}

// A date on another grid would mix pixels of other places: refused before
// any pixel, naming the first image that differs and how.
TEST_F(CliRunSeries, DatesOnAnotherGridAreRefused) {
    struct Case {
        const char* what;
        std::function<void(GdalFixture&)> change;
        const char* difference;
    };
    const Case cases[] = {
        {"another size", [](GdalFixture& f) { f.width = kWidth + 1; f.raw.assign((kWidth + 1) * kHeight, 1000); },
         "size 12 x 9 against 13 x 9"},
        {"another coordinate system", [](GdalFixture& f) { f.epsg = 32630; }, "coordinate system"},
        {"another geotransform", [](GdalFixture& f) { f.transform[0] += 1.0; }, "geotransform"},
        {"no geotransform", [](GdalFixture& f) { f.hasTransform = false; }, "one image is georeferenced, the other is not"},
    };
    const std::vector<std::string> names = WriteGeoTiffSeries();
    WriteList("gdal.lst", names);
    WriteParameters("gdal.lst", "out/r_");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all("out");
        fs::create_directories("out");
        GdalFixture other;
        other.width = kWidth;
        other.height = kHeight;
        other.transform = kTransform;
        other.raw.assign(kWidth * kHeight, 1000);
        // Applied last, to a fixture that already matches the series, so each case differs in one
        // property of the grid. The wider case also refills raw, as 13 x 9 needs 117 samples
        // instead of 108.
        c.change(other);
        WriteGdalFixture("gdal/d7.tif", other);
        const RunResult run = RunOrvi("run series.ini");
        EXPECT_EQ(run.status, 1) << run.err;
        // This message gives the absolute path, while the one for an unreadable image quotes the
        // entry as it stands in the list.
        EXPECT_NE(run.err.find("orvi run: the dates are not on one grid: image 7 (" + fs::absolute("gdal/d7.tif").string() +
                               ") differs from image 1: " + c.difference),
                  std::string::npos) << run.err;
        EXPECT_FALSE(RanPixels(run)) << run.err;
        EXPECT_TRUE(fs::is_empty("out"));
    }

    // An IDA header whose lines and columns are swapped holds as many bytes.
    const std::vector<std::string> ida = WriteIdaSeries();
    // Lines and columns exchanged: 12 lines of 9 still need 108 bytes, so the file does not look
    // truncated and only the grid check can find it. Image 1 is the reference, so the message
    // names image 2, and it gives sizes as columns x lines.
    SetIdaSize(ida[0], kWidth, kHeight);
    WriteList("ida.lst", ida);
    WriteParameters("ida.lst", "out/r_");
    const RunResult run = RunOrvi("run series.ini");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("orvi run: the dates are not on one grid: image 2 (" + fs::absolute(ida[1]).string() +
                           ") differs from image 1: size 9 x 12 against 12 x 9; nothing was started"),
              std::string::npos) << run.err;
    EXPECT_FALSE(RanPixels(run)) << run.err;
}

// A result name that holds a folder is found before any pixel: nothing is
// processed and no earlier result is replaced.
TEST_F(CliRunSeries, AFolderUnderAResultNameIsFoundBeforeAnyPixel) {
    const std::vector<std::string> ida = WriteIdaSeries();
    WriteList("ida.lst", ida);
    WriteParameters("ida.lst", "out/r_");
    fs::create_directories("out");
    ASSERT_EQ(RunOrvi("run series.ini").status, 0);
    std::map<std::string, std::string> before;
    // MaxTime is left out because its image is about to be replaced by a folder. The others are
    // kept byte for byte, to show that a run refused over one name does not replace the rest.
    for (const orvi::SeasonQuantity& quantity : orvi::testing::DefaultQuantities())
        if (std::string(quantity.resultSuffix) != "MaxTime")
            before[quantity.resultSuffix] = ReadFile("out/r_" + std::string(quantity.resultSuffix) + ".img");
    // The image has to go first, since a folder cannot be created under a name that a file holds.
    fs::remove("out/r_MaxTime.img");
    fs::create_directory("out/r_MaxTime.img");
    const RunResult run = RunOrvi("run series.ini");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("out/r_MaxTime.img is a folder; a result image cannot replace it"), std::string::npos)
        << run.err;
    EXPECT_FALSE(RanPixels(run)) << run.err;
    for (const auto& [quantity, bytes] : before) EXPECT_EQ(ReadFile("out/r_" + quantity + ".img"), bytes) << quantity;
    EXPECT_TRUE(fs::is_directory("out/r_MaxTime.img"));
    EXPECT_EQ(ReadFile("stderr.txt").find("GeoTIFF File error"), std::string::npos);
}

// The tests on the mean and on a pixel write the trace files: while a run
// holds the folder they are refused as a second run is.
TEST_F(CliRunSeries, MeanAndPointWaitForNoRun) {
    const std::vector<std::string> ida = WriteIdaSeries();
    WriteList("ida.lst", ida);
    WriteParameters("ida.lst", "out/r_");
    {
        // Lives only in this inner block, so the lock is held for both refused commands and is
        // gone before the last run of the test.
        RunLock held;  // what a run in this folder holds
        std::string busy, error;
        ASSERT_TRUE(held.Acquire({"tmp"}, busy, error)) << error;
        for (const char* command : {"mean", "point"}) {
            SCOPED_TRACE(command);
            // The point command also needs a column and a line, and the first letter tells it from
            // mean. With complete arguments the lock is the only reason left to refuse it.
            const RunResult run = RunOrvi(std::string(command) + " series.ini" + (command[0] == 'p' ? " 3 4" : ""));
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, std::string("orvi ") + command +
                                   ": another run is working in the folder .; nothing was started\n");
            EXPECT_FALSE(fs::exists("stdout.txt"));
            EXPECT_FALSE(fs::exists("stderr.txt"));
        }
    }
    // The same command and files now have to succeed, which shows that the refusals above came
    // from the lock and not from the series or its parameters.
    const RunResult mean = RunOrvi("mean series.ini");
    EXPECT_EQ(mean.status, 0) << mean.err;
}

}  // namespace
