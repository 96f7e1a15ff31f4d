// Series whose image list gives calendar dates, the optional MaxMissing, the
// results folder `orvi run` creates, and the commands that leave no trace
// files, run as the program on small generated series.
#include "maps/IDAmap.h"
#include "params/SeasonQuantities.h"
#include "support/DefaultQuantities.h"
#include "support/TestFolder.h"

#include "CliRunner.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using orvi::testing::CliRun;
using orvi::testing::InTempFolder;
using orvi::testing::Orvi;
using orvi::testing::ReadFile;
using orvi::testing::WriteFile;
namespace fs = std::filesystem;

namespace {

constexpr double kPeakDay = 200.0;  // the top of every pixel's season

// A bell curve of height 0.5 over a base of 0.2, with a standard deviation of 40 days: 0.7 on day
// 200 and about 0.503 on days 160 and 240.
double SeasonValue(double day) { return 0.2 + 0.5 * std::exp(-(day - kPeakDay) * (day - kPeakDay) / (2 * 40.0 * 40.0)); }

// A 2 x 3 image whose pixels hold the season's value on `day` (plus a little
// per pixel), coded as byte * 0.004. Pixel (1, 1) lacks the dates listed in
// gaps.
void WriteDate(const std::string& name, double day, bool gap) {
    IDAmap map;
    map.Create(2, 3);
    // Bytes 1 to 254 are values and 255 is the missing code, so the bytes computed below must stay
    // clear of 255.
    map.Lower = 1;
    map.Upper = 254;
    map.Missing = 255;
    map.SetScale(0.004, 0.0);
    map.dx = 250.0;
    map.xref = 12.5;
    for (int p = 0; p < 6; ++p) {
        const double value = SeasonValue(day) + 0.004 * p;
        // Each pixel lies one byte step above the one before. The base gives byte 50 and the peak
        // 175, or 180 for the last pixel, so every value stays within 1 to 254.
        map.Pixels().tab[p] = static_cast<unsigned char>(std::lround(value / 0.004));
    }
    if (gap) map.Pixels().tab[0] = 255;
    map.SaveMap(name.c_str());
}

std::string DateText(std::chrono::sys_days date) {
    const std::chrono::year_month_day ymd{date};
    // Ten characters and the terminating null fit for a four-digit year.
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return text;
}

struct Series {
    std::vector<std::string> names;
    std::vector<std::string> dates;
};

// `count` images from `first` every `step` days; their values follow the
// days counted from 1 January of the first date's year. Dates listed in
// gaps (from 1) miss pixel (1, 1).
Series WriteSeries(std::chrono::sys_days first, int step, int count, const std::vector<int>& gaps = {}) {
    using namespace std::chrono;
    // Day 1 is 1 January of the first date's year and the count does not restart at a new year, so
    // a series made here has one peak however long it is.
    const sys_days jan1 = sys_days(year_month_day{year_month_day{first}.year(), January, day{1}});
    Series series;
    for (int k = 0; k < count; ++k) {
        const sys_days date = first + days{k * step};
        char name[32];
        std::snprintf(name, sizeof name, "d%03d.img", k + 1);
        bool gap = false;
        for (int g : gaps) gap = gap || g == k + 1;
        // The difference in days is 0 on 1 January, so 1 is added: 5 January becomes day 5, and
        // the next date of a ten-day series day 15.
        WriteDate(name, static_cast<double>((date - jan1).count() + 1), gap);
        series.names.push_back(name);
        series.dates.push_back(DateText(date));
    }
    return series;
}

// Writes one of two forms: a header line and then "1, d001.img, 2023-01-05", or with plain set
// just "d001.img 2023-01-05". Without dated the last item is left off in either form.
void WriteList(const std::string& file, const Series& series, bool dated, bool plain = false) {
    std::string text = plain ? "" : "Files, A\n";
    for (size_t i = 0; i < series.names.size(); ++i) {
        if (!plain) text += std::to_string(i + 1) + ", ";
        text += series.names[i];
        if (dated) text += (plain ? " " : ", ") + series.dates[i];
        text += "\n";
    }
    WriteFile(file, text);
}

// Both folders are left empty and the files are named relative to the current folder. The text in
// more is appended as it is, so each setting in it brings its own line end.
void WriteParams(const std::string& file, const std::string& list, const std::string& generic,
                 const std::string& more) {
    WriteFile(file, "ImageDir = \"\"\nWorkDir = \"\"\nGenericFileName = \"" + generic + "\"\nListFileName = \"" +
                        list + "\"\n" + more);
}

// The files come in the order of DefaultQuantities, so the same index means the same quantity in
// the results of two runs.
std::vector<std::string> Results(const std::string& generic) {
    std::vector<std::string> files;
    for (const orvi::SeasonQuantity& q : orvi::testing::DefaultQuantities())
        files.push_back(ReadFile(generic + q.resultSuffix + ".img"));
    return files;
}

// Reads the number after the first "name = " in the output. A missing name or an unreadable number
// gives NAN, which fails any EXPECT_NEAR, so absent output cannot pass for a value.
double PrintedValue(const std::string& out, const std::string& name) {
    const std::string key = name + " = ";
    const size_t at = out.find(key);
    if (at == std::string::npos) return NAN;
    double value = NAN;
    std::from_chars(out.data() + at + key.size(), out.data() + out.size(), value);
    return value;
}

// A band metadata item of a GeoTIFF result; "(none)" when it has none.
std::string BandItem(const std::string& file, const char* name) {
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen(file.c_str(), GA_ReadOnly);
    // A result that cannot be opened gives a text of its own, so a test expecting "(none)" fails
    // when the file is missing.
    if (!dataset) return "(no file)";
    const char* value = GDALGetMetadataItem(GDALGetRasterBand(dataset, 1), name, nullptr);
    // Copied before the dataset is closed, because the metadata string belongs to GDAL and may not
    // outlive it.
    std::string text = value ? value : "(none)";
    GDALClose(dataset);
    return text;
}

class CliDates : public InTempFolder {};

// GeoTIFF results of a dated series say, for the times, which day is day 1.
TEST_F(CliDates, TimeResultsOfADatedSeriesNameTheirDayOne) {
    using namespace std::chrono;
    // Both lists name the same images, so any difference in the metadata comes from the dates
    // alone.
    const Series series = WriteSeries(sys_days{2023y / January / 5}, 10, 36);
    WriteList("dated.lst", series, true);
    WriteList("plain.lst", series, false);
    WriteParams("dated.ini", "dated.lst", "d_", "");
    WriteParams("plain.ini", "plain.lst", "u_", "");
    ASSERT_EQ(Orvi("run --format GTiff dated.ini").status, 0);
    ASSERT_EQ(Orvi("run --format GTiff plain.ini").status, 0);
    EXPECT_EQ(BandItem("d_MaxTime.tif", "day_one"), "2023-01-01");
    // The units name the day before day 1, since a time of 1 has to mean 2023-01-01.
    EXPECT_EQ(BandItem("d_MaxTime.tif", "units"), "days since 2022-12-31");
    EXPECT_EQ(BandItem("d_OnsetTime.tif", "day_one"), "2023-01-01");
    // A level is not a time and carries no day_one, even in a dated series. The undated run
    // carries neither item even on a time.
    EXPECT_EQ(BandItem("d_MaxLevel.tif", "day_one"), "(none)");
    EXPECT_EQ(BandItem("u_MaxTime.tif", "day_one"), "(none)");
    EXPECT_EQ(BandItem("u_MaxTime.tif", "units"), "(none)");
}

// Dates ten days apart from 5 January give the days SampleRate 10 and
// DayOfImage 5 give: the results are the same bytes, whatever SampleRate the
// dated run's parameter file holds (the dates' spacing is used, with a note).
TEST_F(CliDates, DatedListGivesTheResultsOfTheSameDaysWithoutDates) {
    using namespace std::chrono;
    // Pixel (1, 1) lacks dates 3 and 17, so a profile with gaps is part of the comparison as well.
    const Series series = WriteSeries(sys_days{2023y / January / 5}, 10, 36, {3, 17});
    WriteList("plain.lst", series, false);
    WriteList("dated.lst", series, true);
    WriteList("dated-plain.lst", series, true, true);
    WriteParams("undated.ini", "plain.lst", "u_", "SampleRate = 10\nDayOfImage = 5\n");
    // Both values contradict the dates on purpose. If the run used either of them instead of the
    // list, its days would no longer be 5, 15, 25 and so on.
    WriteParams("dated.ini", "dated.lst", "d_", "SampleRate = 16\nDayOfImage = 40\n");
    WriteParams("dated-plain.ini", "dated-plain.lst", "p_", "");

    const CliRun undated = Orvi("run undated.ini");
    ASSERT_EQ(undated.status, 0) << undated.err;
    EXPECT_EQ(undated.out.find("days count from"), std::string::npos);
    const CliRun dated = Orvi("run dated.ini");
    ASSERT_EQ(dated.status, 0) << dated.err;
    EXPECT_NE(dated.out.find("days count from 2023-01-01 = day 1"), std::string::npos) << dated.out;
    EXPECT_NE(dated.err.find("orvi run: note: the dates of the list are 10 days apart (median): the detection "
                             "uses SampleRate 10 instead of the parameter file's 16"),
              std::string::npos)
        << dated.err;
    // The note must reach the trace file as well as standard error; there it starts with a capital
    // and lacks the command's prefix.
    EXPECT_NE(ReadFile("stdout.txt").find("Note: the dates of the list are 10 days apart"), std::string::npos);
    const CliRun plain = Orvi("run dated-plain.ini");
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err.find("note: the dates"), std::string::npos) << plain.err;  // SampleRate 10 agrees

    const std::vector<std::string> expected = Results("u_");
    // A file shorter than the header would make substr(512) throw, and one that is only a header
    // would leave nothing to compare.
    for (const std::string& bytes : expected) ASSERT_GT(bytes.size(), 512u);
    // Result titles name GenericFileName: the pixels after the 512-byte header.
    const std::vector<std::string> fromDates = Results("d_");
    const std::vector<std::string> fromPlain = Results("p_");
    for (size_t q = 0; q < expected.size(); ++q) {
        EXPECT_EQ(fromDates[q].substr(512), expected[q].substr(512)) << q;
        EXPECT_EQ(fromPlain[q].substr(512), expected[q].substr(512)) << q;
    }
}

// Five-day dates with the default parameters (SampleRate 10): the dates'
// spacing is used and MaxTime falls within one sampling interval of the
// true peak. Without the dates the same images read as ten days apart, and
// the search interval (SeasonEndMax / SampleRate dates) ends before the peak.
TEST_F(CliDates, FiveDayDatesFindTheSeasonWhereItIs) {
    using namespace std::chrono;
    // The dates run from day 3 to day 363, and the peak on day 200 falls between the images of
    // days 198 and 203.
    const Series series = WriteSeries(sys_days{2023y / January / 3}, 5, 73);
    WriteList("dated.lst", series, true);
    WriteList("plain.lst", series, false);
    WriteParams("dated.ini", "dated.lst", "d_", "");
    WriteParams("plain.ini", "plain.lst", "u_", "");

    const CliRun mean = Orvi("mean dated.ini");
    ASSERT_EQ(mean.status, 0) << mean.err;
    // The tolerance is one sampling interval, five days here.
    EXPECT_NEAR(PrintedValue(mean.out, "MaxTime"), kPeakDay, 5.0) << mean.out;
    EXPECT_NE(mean.err.find("uses SampleRate 5 instead of the parameter file's 10"), std::string::npos) << mean.err;
    const CliRun point = Orvi("point dated.ini 2 2");
    ASSERT_EQ(point.status, 0) << point.err;
    EXPECT_NEAR(PrintedValue(point.out, "MaxTime"), kPeakDay, 5.0) << point.out;

    const CliRun undated = Orvi("mean plain.ini");
    ASSERT_EQ(undated.status, 0) << undated.err;
    const double off = PrintedValue(undated.out, "MaxTime");
    // Accepts -9999 or a time more than 50 days from the peak. If the output lacks the name, off
    // is NAN and both conditions are false, so the test fails instead of passing unnoticed.
    EXPECT_TRUE(off == -9999 || std::abs(off - kPeakDay) > 50) << undated.out;

    const CliRun run = Orvi("run dated.ini");
    ASSERT_EQ(run.status, 0) << run.err;
    // No date has a gap in this series, so all 2 x 3 pixels must have a season.
    EXPECT_NE(run.out.find("seasons found             6\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("days count from 2023-01-01 = day 1"), std::string::npos) << run.out;
}

TEST_F(CliDates, ListsWhoseDatesCannotDateTheSeriesAreRefused) {
    using namespace std::chrono;
    // The images named in the lists below exist, so a refusal cannot come from a missing file.
    const Series series = WriteSeries(sys_days{2023y / January / 1}, 10, 6);
    struct Case {
        const char* name;
        std::string list;
        const char* says;
    };
    const Case cases[] = {
        {"malformed", "Files, A\n1, d001.img, 2023-01-01\n2, d002.img, 2023-01-32\n", "line 3: \"2023-01-32\" is not a date"},
        {"decreasing", "d001.img 2023-01-11\nd002.img 2023-01-01\n",
         "the dates must increase, but line 2 (2023-01-01) does not come after line 1 (2023-01-11)"},
        {"some without", "d001.img 2023-01-01\nd002.img\nd003.img 2023-01-21\n",
         "gives a calendar date to 2 of its 3 entries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("bad.lst", c.list);
        WriteParams("bad.ini", "bad.lst", "b_", "");
        // The whole-map run and the mean profile must refuse the same lists, with the same reason.
        for (const char* command : {"run", "mean"}) {
            const CliRun run = Orvi(std::string(command) + " bad.ini");
            EXPECT_EQ(run.status, 1) << command;
            EXPECT_NE(run.err.find("the image list bad.lst: "), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        }
        // Neither command may leave a result or tmp behind after refusing.
        EXPECT_FALSE(fs::exists("b_MaxTime.img"));
        EXPECT_FALSE(fs::exists("tmp"));
    }
}

// MaxMissing lets the whole-map run process pixel (1, 1), which lacks five
// dates, or skips it by the default rule.
TEST_F(CliDates, MaxMissingDecidesWhichPixelsAreProcessed) {
    using namespace std::chrono;
    // The five gaps are on alternate dates, days 15 to 95, so each has a valid neighbour on both
    // sides and all lie well before the peak.
    const Series series = WriteSeries(sys_days{2023y / January / 5}, 10, 36, {2, 4, 6, 8, 10});
    WriteList("s.lst", series, true);
    struct Case {
        const char* setting;
        long processed;
    };
    // The limit is inclusive: 5 admits five missing dates and 4 does not. As a share of 36 dates,
    // 14% is 5.04 and admits them, while 13% is 4.68 and does not. With no setting the pixel is
    // skipped.
    const Case cases[] = {{"", 5}, {"MaxMissing = 5\n", 6}, {"MaxMissing = 4\n", 5}, {"MaxMissing = 14%\n", 6},
                          {"MaxMissing = 13%\n", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        WriteParams("p.ini", "s.lst", "r_", c.setting);
        const CliRun run = Orvi("run p.ini");
        ASSERT_EQ(run.status, 0) << run.err;
        // The spaces before the number and the line end after it are part of the search, so that 5
        // cannot match inside a longer number such as 15 or 50.
        EXPECT_NE(run.out.find("pixels processed          " + std::to_string(c.processed) + "\n"), std::string::npos)
            << run.out;
        // Processed and skipped pixels must together account for all six.
        EXPECT_NE(run.out.find("skipped for missing data  " + std::to_string(6 - c.processed) + "\n"),
                  std::string::npos)
            << run.out;
    }
}

TEST_F(CliDates, RunCreatesAMissingResultsFolder) {
    using namespace std::chrono;
    const Series series = WriteSeries(sys_days{2023y / January / 5}, 10, 36);
    WriteList("s.lst", series, false);
    // Neither out nor out/new exists yet, so the run has to create two levels.
    WriteParams("p.ini", "s.lst", "out/new/r_", "");
    const CliRun run = Orvi("run p.ini");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("  created the results folder out/new\n"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::exists("out/new/r_MaxTime.img"));
    // The folder is there now: the same run must succeed again without claiming to have created
    // it.
    const CliRun again = Orvi("run p.ini");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out.find("created the results folder"), std::string::npos) << again.out;

    // An ordinary file in the place of a parent folder makes the creation fail for every user,
    // whereas a folder without write permission would not stop root.
    WriteFile("blocked", "a file where the folder would go");
    WriteParams("q.ini", "s.lst", "blocked/new/r_", "");
    const CliRun refused = Orvi("run q.ini");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("cannot create the results folder blocked/new"), std::string::npos) << refused.err;
}

TEST_F(CliDates, InfoAndConvertLeaveNoTraceFiles) {
    using namespace std::chrono;
    WriteSeries(sys_days{2023y / January / 5}, 10, 1);
    struct Case {
        std::string arguments;
        int status;
    };
    // The order matters: the conversion writes d001.tif, which the last case reads. The two
    // failing commands are included because an error must not leave trace files either.
    const Case cases[] = {
        {"info d001.img", 0}, {"info nothing.img", 1}, {"convert d001.img d001.tif", 0},
        {"convert nothing.img x.tif", 1}, {"info d001.tif", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CliRun run = Orvi(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_FALSE(fs::exists("stdout.txt"));
        EXPECT_FALSE(fs::exists("stderr.txt"));
    }
    // A command that runs a detection still writes them.
    const Series series = WriteSeries(sys_days{2023y / January / 5}, 10, 36);
    WriteList("s.lst", series, false);
    WriteParams("p.ini", "s.lst", "r_", "");
    // The counterpart to the cases above: without it, a program that had stopped writing trace
    // files altogether would pass this test.
    ASSERT_EQ(Orvi("mean p.ini").status, 0);
    EXPECT_TRUE(fs::exists("stdout.txt") || fs::exists("stderr.txt"));
}

}  // namespace

namespace {

// Three years of dekads whose season peaks on a different day each year: the
// run detects season-year by season-year. GeoTIFF results hold one band per
// season-year, named by it and dated; IDA results are one set per
// season-year; each year's MaxTime, counted from its 1 January, is its peak.
TEST_F(CliDates, SeveralYearsGiveOneSeasonPerSeasonYear) {
    using namespace std::chrono;
    const double peaks[] = {180.0, 200.0, 230.0};
    std::string list = "Files, A\n";
    int k = 0;
    for (int y = 0; y < 3; ++y) {
        const sys_days jan1 = sys_days(year_month_day{year{2021 + y}, January, day{1}});
        for (int d = 0; d < 36; ++d) {
            const sys_days date = jan1 + days{4 + 10 * d};
            const double dayOfYear = static_cast<double>((date - jan1).count() + 1);
            char name[32];
            std::snprintf(name, sizeof name, "y%03d.img", ++k);
            WriteDate(name, dayOfYear - (peaks[y] - kPeakDay), false);
            list += std::to_string(k) + ", " + name + ", " + DateText(date) + "\n";
        }
    }
    WriteFile("years.lst", list);
    WriteParams("years.ini", "years.lst", "t_", "");

    const CliRun tif = Orvi("run --format GTiff years.ini");
    ASSERT_EQ(tif.status, 0) << tif.err;
    EXPECT_NE(tif.out.find("season-years              2021 2022 2023"), std::string::npos) << tif.out;
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen("t_MaxTime.tif", GA_ReadOnly);
    ASSERT_NE(dataset, nullptr);
    ASSERT_EQ(GDALGetRasterCount(dataset), 3);
    for (int b = 1; b <= 3; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(dataset, b);
        EXPECT_EQ(std::string(GDALGetDescription(band)), std::to_string(2020 + b));
        const char* dayOne = GDALGetMetadataItem(band, "day_one", nullptr);
        ASSERT_NE(dayOne, nullptr);
        EXPECT_EQ(std::string(dayOne), std::to_string(2020 + b) + "-01-01");
        const char* quantity = GDALGetMetadataItem(band, "quantity", nullptr);
        EXPECT_EQ(std::string(quantity ? quantity : "(none)"), "MaxTime") << "band " << b;
        float values[6] = {};
        ASSERT_EQ(GDALRasterIO(band, GF_Read, 0, 0, GDALGetRasterXSize(dataset), GDALGetRasterYSize(dataset), values,
                               GDALGetRasterXSize(dataset), GDALGetRasterYSize(dataset), GDT_Float32, 0, 0),
                  CE_None);
        for (float value : values) EXPECT_NEAR(value, peaks[b - 1], 10.0) << "band " << b;
    }
    GDALClose(dataset);
    for (const char* level : {"MaxLevel", "BaseLine"})
        EXPECT_EQ(BandItem(std::string("t_") + level + ".tif", "quantity"), level);
    EXPECT_FALSE(fs::exists("t_MaxTime_2021.tif"));

    // NetCDF: every quantity a variable over the season-years, the times as
    // days since 1970-01-01 (the peak's date).
    const CliRun nc = Orvi("run --format NetCDF years.ini");
    ASSERT_EQ(nc.status, 0) << nc.err;
    EXPECT_NE(nc.out.find("wrote t_seasons.nc"), std::string::npos) << nc.out;
    dataset = GDALOpen("NETCDF:\"t_seasons.nc\":MaxTime", GA_ReadOnly);
    ASSERT_NE(dataset, nullptr);
    ASSERT_EQ(GDALGetRasterCount(dataset), 3);
    for (int b = 1; b <= 3; ++b) {
        const sys_days jan1 = sys_days(year_month_day{year{2020 + b}, January, day{1}});
        const double peakDate = static_cast<double>(jan1.time_since_epoch().count()) + peaks[b - 1] - 1.0;
        float value = 0;
        ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, b), GF_Read, 0, 0, 1, 1, &value, 1, 1, GDT_Float32, 0, 0),
                  CE_None);
        EXPECT_NEAR(value, peakDate, 10.0) << "band " << b;
    }
    GDALClose(dataset);
    EXPECT_FALSE(fs::exists("t_MaxTime.nc-part.running"));
    dataset = GDALOpen("t_seasons.nc", GA_ReadOnly);
    ASSERT_NE(dataset, nullptr);
    const char* parameters = GDALGetMetadataItem(dataset, "NC_GLOBAL#orvi_parameters", nullptr);
    ASSERT_NE(parameters, nullptr);
    EXPECT_NE(std::string(parameters).find("ListFileName = \"years.lst\""), std::string::npos) << parameters;
    GDALClose(dataset);

    const CliRun ida = Orvi("run years.ini");
    ASSERT_EQ(ida.status, 0) << ida.err;
    EXPECT_FALSE(fs::exists("t_MaxTime.img"));
    for (int y = 0; y < 3; ++y) {
        const std::string name = "t_MaxTime_" + std::to_string(2021 + y) + ".img";
        ASSERT_TRUE(fs::exists(name)) << name;
        IDAmap map;
        ASSERT_EQ(map.LoadMap(name.c_str()), 1) << name;
        for (int p = 0; p < 6; ++p)
            EXPECT_NEAR(map.ByteToValue(map.Pixels().tab[p]), peaks[y], 10.0) << name << " pixel " << p;
    }
}

}  // namespace

namespace {

// Runs `orvi ARGS...` under a file size limit (a disk that fills), with
// SIGXFSZ ignored so that a write past the limit fails instead of killing
// the program; the exit status, -1 when it did not exit normally (a crash).
int OrviWithFileLimit(const std::vector<std::string>& args, rlim_t bytes) {
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    void (*signal)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{bytes, saved.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
    const pid_t child = orvi::testing::StartOrvi(args, "cli-out.txt", "cli-err.txt");
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, signal);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A GeoTIFF stack of 40 x 30 pixels, one Float32 band per date of `series`
// with the date as its description, the values of the season (a little
// different per pixel, so that the results do not compress to nothing).
void WriteStack(const std::string& name, const Series& series) {
    GDALAllRegister();
    const int width = 40, height = 30, bands = static_cast<int>(series.dates.size());
    GDALDatasetH stack =
        GDALCreate(GDALGetDriverByName("GTiff"), name.c_str(), width, height, bands, GDT_Float32, nullptr);
    ASSERT_NE(stack, nullptr);
    std::vector<float> values(static_cast<size_t>(width) * height);
    for (int b = 1; b <= bands; ++b) {
        const double season = SeasonValue(1.0 + 10.0 * (b - 1));
        for (size_t p = 0; p < values.size(); ++p)
            values[p] = static_cast<float>(season * (1.0 + 0.05 * std::sin(0.7 * static_cast<double>(p) * b)));
        GDALRasterBandH band = GDALGetRasterBand(stack, b);
        GDALSetDescription(band, series.dates[static_cast<size_t>(b - 1)].c_str());
        ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, width, height, values.data(), width, height, GDT_Float32, 0, 0),
                  CE_None);
    }
    GDALClose(stack);
}

// A NetCDF result whose file cannot be written whole (the disk fills once
// the lines are staged, when the one file of every result is assembled):
// the run says which file, in stderr.txt too, exits with status 1 without
// crashing, and the earlier file stays as it was. Its staged lines stay:
// --resume, with room again, writes the file the full run writes.
TEST_F(CliDates, NetcdfResultOnAFullDiskFailsCleanly) {
    using namespace std::chrono;
    Series series;
    for (int k = 0; k < 36; ++k) series.dates.push_back(DateText(sys_days{2023y / January / 1} + days{10 * k}));
    WriteStack("stack.tif", series);
    WriteParams("p.ini", "stack.tif", "r_", "");
    ASSERT_EQ(Orvi("run --format NetCDF p.ini").status, 0);
    const std::string earlier = ReadFile("r_seasons.nc");
    ASSERT_GT(earlier.size(), 40000u);  // the file outgrows the limit below; its staged lines do not

    const int status = OrviWithFileLimit({"run", "--pixel-trace=off", "--format", "NetCDF", "p.ini"}, 40000);
    const std::string err = ReadFile("cli-err.txt");
    EXPECT_EQ(status, 1) << "-1: the program crashed\n" << err;
    EXPECT_NE(err.find("result images could not be written"), std::string::npos) << err;
    EXPECT_NE(ReadFile("stderr.txt").find("NetCDF File error: cannot write r_seasons.nc"), std::string::npos)
        << ReadFile("stderr.txt");
    EXPECT_EQ(ReadFile("r_seasons.nc"), earlier);
    EXPECT_NE(err.find("'orvi run --resume' writes them"), std::string::npos) << err;

    const CliRun resumed = Orvi("run --pixel-trace=off --resume --format NetCDF p.ini");
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NE(resumed.out.find("resumed after line 30 of 30"), std::string::npos) << resumed.out;
    EXPECT_EQ(ReadFile("r_seasons.nc"), earlier);
    for (const auto& entry : fs::directory_iterator("."))
        EXPECT_EQ(entry.path().string().find(".running"), std::string::npos) << entry.path();
}

}  // namespace
