// The series: format check, profiles, and the whole-map run with its result
// images, trace lines, missing-data rule, cancellation and failures.
#include "support/DefaultQuantities.h"
#include "maps/TimeSerieMap.h"
#include "progress/DialogProgress.h"

#include "ExampleWriter.h"
#include "SeriesTestSupport.h"
#include "params/SeasonQuantities.h"
#include "season/Detection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace series_test;
using orvi::testing::InTempFolder;
using orvi::testing::ReadFile;
using orvi::testing::WriteFile;
namespace fs = std::filesystem;

namespace {

// The tests write small images into a temporary folder, add them to a series by name and then
// compare its answers, files and traces with values worked out by hand or recomputed pixel by
// pixel. Profiles are read straight from the series, while a whole-map run first rearranges the
// images into "tmp" and then detects a season per pixel. Parameters, maps and run options have to
// be in place before ProcessAll, and statistics, result images and trace text are read after it.
// File names are relative to the current folder, so tests that run several series in one folder
// share "tmp", the traces and the results.
class TimeSerieMapTest : public InTempFolder {
protected:
    void TearDown() override {
        InTempFolder::TearDown();
    }
};

// Clears the flags through the member pointers of the quantity table, so a quantity added to the
// table is switched off here too. ProcOnsetTime is set after the loop, because the loop would
// clear it again.
ParamSet OnlyOnsetTime() {
    ParamSet p;
    for (const orvi::SeasonQuantity& q : orvi::kSeasonQuantityTable) p.*q.flag = 0;
    p.ProcOnsetTime = 1;
    return p;
}

// The count has to match height times width of the image it is meant for: 6 for the default 2 x 3
// ImageSpec, 8 for the 2 x 4 one.
std::vector<unsigned char> Filled(int count, unsigned char byte) {
    return std::vector<unsigned char>(static_cast<size_t>(count), byte);
}

// --- CheckFormat ----------------------------------------------------------

struct FormatCase {
    const char* field;
    // Counted from the start of the saved file. A sum such as 126 + 5 is the start of a six-byte
    // real plus the byte changed inside it.
    int offset;            // header byte changed in the third image
    // Has to differ from the byte already there. Otherwise a case that expects 1 would pass
    // without testing anything.
    unsigned char byte;
    int consistent;        // expected CheckFormat answer
};

// The parameter interface is mixed in separately because the fixture already brings its own
// googletest base class, through InTempFolder.
class CheckFormatField : public TimeSerieMapTest, public ::testing::WithParamInterface<FormatCase> {};

// Three identical images are written and one byte of the third is changed on disk before the
// series sees it. With the change in the third image, a check that compared only the first two
// would miss it.
TEST_P(CheckFormatField, ComparesExactlyTheListedFields) {
    const FormatCase& c = GetParam();
    ImageSpec setup;
    for (const char* name : {"a.img", "b.img", "c.img"}) WriteImage(name, setup, Filled(6, 10));
    std::string bytes = ReadFile("c.img");
    bytes[static_cast<size_t>(c.offset)] = static_cast<char>(c.byte);
    WriteFile("c.img", bytes);

    TimeSerieMap series;
    for (const char* name : {"a.img", "b.img", "c.img"}) series.AddMap(name);
    EXPECT_EQ(series.CheckFormat(), c.consistent) << c.field;
    // Asked after CheckFormat, the second query has to give the same answer.
    EXPECT_EQ(series.IsFormatConsistent(), c.consistent);
}

// The first eleven cases expect 0 and the remaining ones 1, so the table fixes both what is
// compared and what may differ between the images of a series. A new header field belongs in one
// of the two groups.
INSTANTIATE_TEST_SUITE_P(
    Fields, CheckFormatField,
    ::testing::Values(FormatCase{"yref", 120, 0x81, 0}, FormatCase{"xref", 126 + 5, 0x11, 0},
                      FormatCase{"dx", 144 + 1, 0x22, 0}, FormatCase{"dy", 150, 0x81, 0},
                      FormatCase{"m", 171 + 3, 0x01, 0}, FormatCase{"b", 177, 0x82, 0},
                      FormatCase{"Lower", 168, 2, 0}, FormatCase{"Upper", 169, 200, 0},
                      FormatCase{"byte 22", 22, 7, 0}, FormatCase{"byte 23", 23, 7, 0},
                      FormatCase{"byte 183", 183, 7, 0},
                      // Not compared:
                      FormatCase{"xcenter", 132, 0x81, 1}, FormatCase{"ycenter", 138, 0x81, 1},
                      FormatCase{"real7", 156, 0x81, 1}, FormatCase{"real8", 162, 0x81, 1},
                      FormatCase{"Missing", 170, 254, 1}, FormatCase{"Title", 60, 'Z', 1},
                      FormatCase{"carried byte 0", 0, 'x', 1},
                      FormatCase{"carried byte 300", 300, 'x', 1}),
    [](const ::testing::TestParamInfo<FormatCase>& info) {
        // googletest accepts only letters, digits and underscores in a case name and needs the
        // names to be unique. "byte 22" becomes "byte_22", so two fields must not differ in
        // punctuation alone.
        std::string name = info.param.field;
        // The cast matters because isalnum is undefined for a negative char.
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// Options of a run on `threads` threads watched by `progress`.
orvi::run::RunOptions Options(int threads, orvi::ProgressObserver* progress = nullptr) {
    orvi::run::RunOptions options;
    options.threads = threads;
    options.progress = progress;
    return options;
}

TEST_F(TimeSerieMapTest, CheckFormatRefusesOtherSizesAndFailedLoads) {
    ImageSpec setup;
    ImageSpec wider = setup;
    wider.width = 4;
    WriteImage("a.img", setup, Filled(6, 10));
    WriteImage("wide.img", wider, Filled(8, 10));
    {
        TimeSerieMap series;
        series.AddMap("a.img");
        EXPECT_EQ(series.CheckFormat(), 1);  // one map
        series.AddMap("wide.img");
        EXPECT_EQ(series.CheckFormat(), 0);
    }
    // A fresh series, so that the size mismatch above cannot be the reason for the 0 expected
    // below.
    TimeSerieMap series;
    series.AddMap("a.img");
    series.AddMap("absent.img");
    // Maps are numbered from 0 here, so this is absent.img. A map that failed to load keeps its
    // place in the series and reports a height of 1, which is why IsLoaded and not the size tells
    // whether it can be used.
    EXPECT_EQ(series.GetMap(1).GetHeight(), 1);
    EXPECT_EQ(series.GetMap(1).IsLoaded(), 0);
    EXPECT_EQ(series.CheckFormat(), 0);
    EXPECT_NE(TraceErr().find("absent.img"), std::string::npos);
}

// --- Profiles ---------------------------------------------------------------

TEST_F(TimeSerieMapTest, GetSignalDatesAndMissingSamples) {
    ImageSpec setup;  // 2 x 3, m 1, b 0, range 1..254, missing 255
    ImageSpec small = setup;
    small.width = 2;
    WriteImage("1.img", setup, {10, 11, 12, 13, 14, 15});
    WriteImage("2.img", setup, {20, 21, 255, 23, 0, 25});
    WriteImage("3.img", small, {30, 31, 32, 33});
    TimeSerieMap series;
    // The date of map n is DayOfImage + (n - 1) * SampleRate, here 1, 11, 21 and 31. A map that
    // does not load still uses up its date.
    series.params.SampleRate = 10;
    series.params.DayOfImage = 1;
    for (const char* name : {"1.img", "2.img", "3.img", "missing"}) series.AddMap(name);

    // The arguments are column, then line, both from 1. The profile has one row per map, with the
    // date in column 1 and the decoded value in column 2; with m 1 and b 0 the value equals the
    // byte.
    matrix s = series.GetSignal(2, 1);
    ASSERT_EQ(s.rows(), 4);
    ASSERT_EQ(s.cols(), 15);
    EXPECT_EQ(s(1, 1), 1.0);
    EXPECT_EQ(s(2, 1), 11.0);
    EXPECT_EQ(s(3, 1), 21.0);
    EXPECT_EQ(s(4, 1), 31.0);
    EXPECT_EQ(s(1, 2), 11.0);
    EXPECT_EQ(s(2, 2), 21.0);
    EXPECT_EQ(s(3, 2), 31.0);
    EXPECT_EQ(s(4, 2), MISSING_VALUE);  // "missing": the map did not load

    matrix t = series.GetSignal(3, 1);
    EXPECT_EQ(t(2, 2), MISSING_VALUE);  // the Missing byte
    EXPECT_EQ(t(3, 2), MISSING_VALUE);  // the third map is narrower
    EXPECT_EQ(series.GetSignal(2, 2)(2, 2), MISSING_VALUE);  // byte 0 is below Lower
}

TEST_F(TimeSerieMapTest, MeanProfileTakesTheDatesGivenAndTheMapMeans) {
    ImageSpec setup;
    WriteImage("1.img", setup, {10, 10, 10, 20, 20, 255});
    WriteImage("2.img", setup, {1, 2, 3, 4, 5, 6});
    TimeSerieMap series;
    series.AddMap("1.img");
    series.AddMap("absent.img");
    series.AddMap("2.img");
    ParamSet dates;
    dates.SampleRate = 16;
    dates.DayOfImage = 3;
    // The dates come from the argument: series.params is left alone in this test. With a start of
    // 3 and a step of 16, the third map falls on 3 + 2 * 16 = 35.
    matrix s = series.MeanProfile(dates);
    EXPECT_EQ(s(1, 1), 3.0);
    EXPECT_EQ(s(3, 1), 35.0);
    // The Missing byte is left out of both sum and count: (10 + 10 + 10 + 20 + 20) / 5 = 14.
    EXPECT_EQ(s(1, 2), 14.0);
    EXPECT_EQ(s(2, 2), MISSING_VALUE);
    // All six pixels count: 21 / 6 = 3.5.
    EXPECT_EQ(s(3, 2), 3.5);
}

// --- The whole-map run ---------------------------------------------------------

TEST_F(TimeSerieMapTest, TwoByThreeSeriesWritesOneResultOfTheSecondImagesHeader) {
    ImageSpec first;
    ImageSpec second;
    second.lower = 3;  // carried from the second image, not the first
    WriteImage("1.img", first, Filled(6, 10), "first");
    WriteImage("2.img", second, Filled(6, 12), "second");
    TimeSerieMap series;
    series.params = OnlyOnsetTime();
    series.params.GenericFileName = "gen_";
    // Becomes the offset b of the time image. With m = 1, a stored byte k stands for day 100 + k.
    series.params.SeasonBeginMin = 100;
    series.AddMap("1.img");
    series.AddMap("2.img");
    EXPECT_EQ(series.ProcessAll(), 0);

    // FilesIn sorts the names, so the expected list has to be in byte order. "tmp" is still there
    // after a completed run.
    EXPECT_EQ(FilesIn("."), (std::vector<std::string>{"1.img", "2.img", "gen_OnsetTime.img",
                                                      "stdout.txt", "tmp"}));
    const std::string result = ReadFile("gen_OnsetTime.img");
    const std::string model = ReadFile("2.img");
    // A 512-byte header followed by one byte per pixel.
    ASSERT_EQ(result.size(), 512u + 6u);
    std::string title = "Orvi Result gen_:OnsetTime";
    // The title field is 80 characters wide and the text sits at its right end: 26 characters
    // here, so 54 blanks go in front.
    title.insert(0, 80 - title.size(), ' ');
    EXPECT_EQ(result.substr(38, 80), title);
    unsigned char m[6], b[6];
    DoubleToReal48(1.0, m);
    DoubleToReal48(100.0, b);
    // The length is passed explicitly because these reals contain zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(result.substr(171, 6), std::string(reinterpret_cast<char*>(m), 6));
    EXPECT_EQ(result.substr(177, 6), std::string(reinterpret_cast<char*>(b), 6));
    // Everything else is the second image's header.
    EXPECT_EQ(result.substr(0, 38), model.substr(0, 38));
    // The compared ranges 0-37, 118-170 and 183-511 leave out exactly the title, m and b. This one
    // includes Lower at byte 168, where the two source images differ (1 and 3), so copying the
    // first header would fail here.
    EXPECT_EQ(result.substr(118, 53), model.substr(118, 53));
    EXPECT_EQ(result.substr(183, 512 - 183), model.substr(183, 512 - 183));
    // Two dates give no season: every pixel holds the Missing byte.
    EXPECT_EQ(result.substr(512), std::string(6, static_cast<char>(255)));

    // "tmp" is ordered by pixel, then by date: the two dates of pixel 1 (10 and 12), then those of
    // pixel 2, and so on. The images themselves are ordered the other way round.
    EXPECT_EQ(ReadFile("tmp"), std::string("\x0a\x0c\x0a\x0c\x0a\x0c\x0a\x0c\x0a\x0c\x0a\x0c", 12));
    const std::string out = TraceOut();
    // rfind with start position 0 can match only at the beginning, so this tests that the
    // announcement opens the trace.
    EXPECT_EQ(out.rfind("OnsetTime will be saved as gen_OnsetTime.img\n", 0), 0u);
    size_t last = 0;
    for (const char* line : {"1,1 : Detection failure.\n", "2,1 : Detection failure.\n",
                             "3,1 : Detection failure.\n", "1,2 : Detection failure.\n",
                             "3,2 : Detection failure.\n"}) {
        // Searching from the previous hit enforces the order: columns advance within a line before
        // the next line starts.
        size_t at = out.find(line, last);
        ASSERT_NE(at, std::string::npos) << line;
        last = at;
    }
    const WholeMapStatistics& stats = series.GetStatistics();
    EXPECT_EQ(stats.outcome, WholeMapStatistics::Outcome::Completed);
    EXPECT_EQ(stats.pixelsProcessed, 6);
    // A pixel whose detection fails still counts as processed, so both counters reach 6.
    EXPECT_EQ(stats.detectionFailures, 6);
    EXPECT_EQ(stats.imagesWritten, 1);
}

// A small copy of the example series: every zone in a few pixels.
struct SmallExample {
    orvi::example::ExampleSetup setup;
    SmallExample() {
        setup.shape.width = 24;
        setup.shape.height = 14;
        setup.name = "small";
        setup.missingDate = 20;
        std::string error;
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
        // googletest does not allow that in a constructor.
        EXPECT_TRUE(orvi::example::WriteExample(".", setup, &error)) << error;
    }
    void Load(TimeSerieMap& series) const {
        series.params.Load("small.ini");
        // The missing date is added under the name "missing" instead of being left out. Dropping
        // it would shift the later images to earlier dates.
        for (int date = 1; date <= setup.shape.dates; ++date)
            series.AddMap(date == setup.missingDate ? "missing"
                                                   : orvi::example::ImageName(setup, date));
    }
};

TEST_F(TimeSerieMapTest, EveryResultPixelCodesTheDetectionOfItsProfile) {
    SmallExample example;
    TimeSerieMap series;
    example.Load(series);
    // Set before ProcessAll, which takes its thread count from these options.
    series.SetRunOptions(Options(1));
    series.ProcessAll();
    ASSERT_EQ(series.GetStatistics().outcome, WholeMapStatistics::Outcome::Completed);
    ASSERT_EQ(series.GetStatistics().imagesWritten, orvi::testing::DefaultQuantityCount());

    // Holds the result images in quantity order, so the index q below selects the same quantity in
    // this vector, in the table and, as q + 1, in the season vector.
    std::vector<IDAmap> results;
    for (const orvi::SeasonQuantity& q : orvi::testing::DefaultQuantities())
        results.emplace_back(("results/small_" + std::string(q.resultSuffix) + ".img").c_str(), nullptr);
    // The series keeps headers only: the second image is read whole here.
    const IDAmap second(orvi::example::ImageName(example.setup, 2).c_str(), nullptr);
    ASSERT_EQ(second.IsLoaded(), 1);
    const int begin = series.params.SeasonBeginMin;

    long skipped = 0, found = 0, failed = 0;
    for (int y = 1; y <= series.GetHeight(); ++y) {
        for (int x = 1; x <= series.GetWidth(); ++x) {
            matrix profile = series.GetSignal(x, y);
            // Counts the missing values in column 2, where more than three skip the pixel. The
            // date that was not loaded already accounts for one in every profile, so three further
            // gaps are enough.
            if (profile.nb_find(MISSING_VALUE, 2) > 3) {
                ++skipped;
                for (IDAmap& r : results)
                    EXPECT_EQ(r.GetByte(x, y), second.GetValue(x, y) == MISSING_VALUE
                                                   ? second.GetByte(x, y)
                                                   : second.Missing);
                continue;
            }
            // Runs the detection directly on the same profile, so the bytes in the files are
            // checked against a result that never went through "tmp".
            const matrix season = ProcessSignal(profile, series.params, 0, "");
            (season(2) == MISSING_VALUE ? failed : found)++;
            for (int q = 0; q < orvi::testing::DefaultQuantityCount(); ++q) {
                const bool time = orvi::kSeasonQuantityTable[q].isTime;
                double v = season(q + 1);
                unsigned char expected;
                if (time) {
                    // Times are stored as whole days after the season start. With a start of 40, a
                    // time of 83.7 gives trunc(43.7) = 43 and reads back as 83. Anything outside
                    // Lower..Upper becomes Missing, and testing the range first also keeps the
                    // cast to a byte within bounds.
                    double k = std::trunc(v - begin);
                    expected = v == MISSING_VALUE || k < second.Lower || k > second.Upper
                                   ? second.Missing
                                   : static_cast<unsigned char>(k);
                    // The Missing byte does not decode to a day, so only real times are read back.
                    if (expected != second.Missing) {
                        EXPECT_EQ(results[q].GetValue(x, y), expected + begin);
                    }
                } else {
                    expected = second.ValueToByte(v);
                }
                // ASSERT ends the test at the first wrong byte instead of repeating the message
                // for the rest of the image.
                ASSERT_EQ(results[q].GetByte(x, y), expected)
                    << orvi::kSeasonQuantityTable[q].name << " at " << x << "," << y;
            }
        }
    }
    const WholeMapStatistics& stats = series.GetStatistics();
    EXPECT_EQ(stats.pixelsSkipped, skipped);
    EXPECT_EQ(stats.seasonsFound, found);
    EXPECT_EQ(stats.detectionFailures, failed);
    // These three checks make sure that the example reaches each branch above; with a count of
    // zero, that branch would have compared nothing.
    EXPECT_GT(skipped, 0);  // water and the gappy band
    EXPECT_GT(found, 0);
    EXPECT_GT(failed, 0);   // bare ground
    // The time results are stored against SeasonBeginMin with m = 1, the
    // others with the coding of the images.
    for (int q = 0; q < orvi::testing::DefaultQuantityCount(); ++q) {
        const bool time = orvi::kSeasonQuantityTable[q].isTime;
        EXPECT_EQ(results[q].m, time ? 1.0 : second.m) << orvi::kSeasonQuantityTable[q].name;
        EXPECT_EQ(results[q].b, time ? static_cast<double>(begin) : second.b) << orvi::kSeasonQuantityTable[q].name;
    }
}

TEST_F(TimeSerieMapTest, AllEightAnnouncementsComeFirstInTableOrder) {
    ImageSpec setup;
    WriteImage("1.img", setup, Filled(6, 10));
    WriteImage("2.img", setup, Filled(6, 10));
    TimeSerieMap series;
    series.params.GenericFileName = "out/r_";
    // The folder has to exist before ProcessAll; a result path that cannot be created ends the run
    // with ResultError.
    fs::create_directory("out");
    series.AddMap("1.img");
    series.AddMap("2.img");
    series.ProcessAll();
    // Built by walking the quantities in table order, so reordering the table changes the expected
    // trace along with the real one.
    std::string expected;
    for (const orvi::SeasonQuantity& q : orvi::testing::DefaultQuantities())
        expected += std::string(q.name) + " will be saved as out/r_" + q.resultSuffix + ".img\n";
    EXPECT_EQ(TraceOut().substr(0, expected.size()), expected);
    EXPECT_EQ(FilesIn("out").size(), static_cast<size_t>(orvi::testing::DefaultQuantityCount()));
    IDAmap maxTime("out/r_MaxTime.img", nullptr);
    // The whole prefix, folder part included, goes into the title.
    std::string title = "Orvi Result out/r_:MaxTime";
    EXPECT_EQ(maxTime.GetTitle(), std::string(80 - title.size(), ' ') + title);
}

// 36 dates, 1 line of 4 pixels: pixel 1 misses 4 dates, pixel 2 misses 3,
// pixel 3 misses the second date and 3 others, pixel 4 is complete.
TEST_F(TimeSerieMapTest, MoreThanThreeMissingValuesSkipThePixel) {
    ImageSpec setup;
    setup.height = 1;
    setup.width = 4;
    setup.lower = 1;
    setup.m = 0.004;
    setup.b = -0.1;
    TimeSerieMap series;
    series.params.SeasonBeginMin = 40;
    for (int date = 1; date <= 36; ++date) {
        // The dates fall on days 5, 15 and so on up to 355.
        double day = (date - 1) * 10 + 5;
        // A bell curve on a base of 0.12 with its peak at day 180, so that a complete profile
        // contains one clear season.
        double value = 0.12 + 0.5 * std::exp(-0.5 * std::pow((day - 180) / 35.0, 2));
        // The inverse of value = byte * m + b. Day 175 gives about 0.615, and (0.615 + 0.1) /
        // 0.004 truncates to 178, which decodes to 0.612. The curve stays inside the valid range
        // 1..254, so only the bytes overwritten below are missing.
        unsigned char byte = static_cast<unsigned char>(std::trunc((value + 0.1) / 0.004));
        std::vector<unsigned char> bytes(4, byte);
        if (date >= 30 && date <= 33) bytes[0] = 255;  // 4 missing
        if (date >= 30 && date <= 32) bytes[1] = 255;  // 3 missing
        // Uses 0, which is below Lower, rather than the Missing byte: both kinds count towards the
        // limit. Date 2 is one of the four because the result takes its byte for a skipped pixel
        // from the second image.
        if (date == 2 || (date >= 30 && date <= 32)) bytes[2] = 0;  // 4 missing, one in image 2
        std::string name = "d" + std::to_string(date) + ".img";
        WriteImage(name, setup, bytes);
        series.AddMap(name);
    }
    series.params.GenericFileName = "r_";
    series.ProcessAll();
    const WholeMapStatistics& stats = series.GetStatistics();
    EXPECT_EQ(stats.pixelsSkipped, 2);
    // Skipped pixels are not counted as processed, so the two counters add up to the four pixels
    // of the line.
    EXPECT_EQ(stats.pixelsProcessed, 2);
    EXPECT_EQ(stats.seasonsFound, 2);
    const std::string out = TraceOut();
    EXPECT_NE(out.find("1,1 :Too much missing: (1)\n"), std::string::npos);
    EXPECT_NE(out.find("3,1 :Too much missing: (1)\n"), std::string::npos);
    // Exactly three missing values is still allowed.
    EXPECT_EQ(out.find("2,1 :Too much missing"), std::string::npos);
    IDAmap onset("r_OnsetTime.img", nullptr);
    IDAmap level("r_MaxLevel.img", nullptr);
    EXPECT_EQ(onset.GetByte(1, 1), 255);  // Missing
    EXPECT_EQ(level.GetByte(1, 1), 255);
    EXPECT_EQ(onset.GetByte(3, 1), 0);    // the second image's own invalid byte stays
    EXPECT_EQ(level.GetByte(3, 1), 0);
    EXPECT_NE(onset.GetValue(2, 1), MISSING_VALUE);  // 3 missing: processed
    EXPECT_NE(onset.GetValue(4, 1), MISSING_VALUE);
}

TEST_F(TimeSerieMapTest, NoResultSelectedStillWritesTmpAndProcessesEveryPixel) {
    ImageSpec setup;
    WriteImage("1.img", setup, Filled(6, 10));
    WriteImage("2.img", setup, Filled(6, 11));
    WriteImage("3.img", setup, Filled(6, 12));
    TimeSerieMap series;
    ParamSet none = OnlyOnsetTime();
    // Clears the one flag OnlyOnsetTime left on, so that no quantity is selected.
    none.ProcOnsetTime = 0;
    series.params = none;
    for (const char* name : {"1.img", "2.img", "3.img"}) series.AddMap(name);
    series.ProcessAll();
    // Six pixels with three dates each: "tmp" is written in full even though no result needs it.
    EXPECT_EQ(ReadFile("tmp").size(), 6u * 3u);
    EXPECT_EQ(FilesIn("."), (std::vector<std::string>{"1.img", "2.img", "3.img", "stdout.txt", "tmp"}));
    EXPECT_EQ(series.GetStatistics().pixelsProcessed, 6);
    EXPECT_EQ(series.GetStatistics().imagesWritten, 0);
}

// Grid and decoding come from the first map that loaded; the results copy it
// when the second map did not load.
TEST_F(TimeSerieMapTest, FailedFirstAndSecondMapsAreMissingSamples) {
    ImageSpec setup;
    setup.m = 2.0;
    ImageSpec small = setup;
    small.height = 1;
    WriteImage("3.img", setup, {10, 11, 12, 13, 14, 15});
    WriteImage("4.img", small, {20, 21, 22});
    TimeSerieMap series;
    series.params = OnlyOnsetTime();
    for (const char* name : {"missing", "absent.img", "3.img", "4.img"}) series.AddMap(name);
    // Counted from 0, so 2 is 3.img, the first map that loaded.
    EXPECT_EQ(series.ReferenceIndex(), 2);
    EXPECT_EQ(series.LoadedCount(), 2);
    series.ProcessAll();
    EXPECT_EQ(series.GetHeight(), 2);
    EXPECT_EQ(series.GetWidth(), 3);
    const std::string tmp = ReadFile("tmp");
    ASSERT_EQ(tmp.size(), 6u * 4u);
    // Pixel (1, 1): maps 1 and 2 missing; pixel (1, 2): map 4 has no line 2.
    EXPECT_EQ(tmp.substr(0, 4), std::string("\xff\xff\x0a\x14", 4));
    EXPECT_EQ(tmp.substr(12, 4), std::string("\xff\xff\x0d\xff", 4));
    matrix s = series.GetSignal(1, 2);
    // Decoded with the reference map's scale: 13 * 2 + 0 = 26.
    EXPECT_EQ(s(3, 2), 26.0);
    EXPECT_EQ(s(4, 2), MISSING_VALUE);
    IDAmap result("OnsetTime.img", nullptr);
    EXPECT_EQ(result.IsLoaded(), 1);
    EXPECT_EQ(result.GetHeight(), 2);
    EXPECT_EQ(result.GetWidth(), 3);
}

// --- Cancel ---------------------------------------------------------------------

struct CancelCase {
    // The dialog title, which also selects the branch of expectations in the test.
    const char* phase;
    // The last position shown before Cancel is pressed.
    int afterPosition;
    int threads;
};

class CancelRun : public TimeSerieMapTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelRun, LeavesNoResultImage) {
    const CancelCase& c = GetParam();
    SmallExample example;
    TimeSerieMap series;
    example.Load(series);
    {
        // Declared before the progress object, so it is destroyed after it: the views keep a
        // reference to this recorder, and its destructor removes the factory.
        RecordingViews views(c.phase, c.afterPosition);
        DialogProgress progress;
        series.SetRunOptions(Options(c.threads, &progress));
        series.ProcessAll();
        const DialogRecord* dialog = views.Find(c.phase);
        ASSERT_NE(dialog, nullptr);
        // The press is noticed at the next position, so one more is shown than was completed. With
        // 4, the dialog ends at 5 and four lines are done.
        EXPECT_EQ(dialog->positions.back(), c.afterPosition + 1);
        EXPECT_TRUE(dialog->closed);
        if (std::string(c.phase) == "Save to Temporary file") {
            EXPECT_EQ(views.Find("Processing"), nullptr);
        }
    }
    EXPECT_EQ(series.GetStatistics().outcome, WholeMapStatistics::Outcome::Cancelled);
    // No result image under its final name. Cancelled in the pixel loop, the
    // run keeps its unfinished results and checkpoint for --resume;
    // cancelled while writing "tmp", its checkpoint only.
    EXPECT_TRUE(series.GetStatistics().checkpointKept);
    if (std::string(c.phase) == "Processing") {
        // The length test comes first because compare throws when its start position lies beyond
        // the end of a name.
        for (const std::string& name : FilesIn("results"))
            EXPECT_TRUE(name.size() < 4 || name.compare(name.size() - 4, 4, ".img") != 0) << name;
    } else {
        EXPECT_EQ(FilesIn("results"), std::vector<std::string>{"small_.orvi-checkpoint"});
    }
    const std::string out = TraceOut();
    if (std::string(c.phase) == "Processing") {
        // Lines before the cancelled one were processed and traced, in order; none after.
        const std::string line = "," + std::to_string(c.afterPosition) + " ";
        if (c.afterPosition > 0) {
            EXPECT_NE(out.find(line), std::string::npos);
        }
        EXPECT_EQ(out.find("," + std::to_string(c.afterPosition + 1) + " "), std::string::npos);
        EXPECT_EQ(series.GetStatistics().linesDone, c.afterPosition);
    } else {
        // A run cancelled while "tmp" is being written leaves no trace text, not even the
        // announcements.
        EXPECT_EQ(out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Phases, CancelRun,
                         ::testing::Values(CancelCase{"Save to Temporary file", 0, 1},
                                           CancelCase{"Save to Temporary file", 3, 2},
                                           CancelCase{"Processing", 4, 1},
                                           CancelCase{"Processing", 4, 2},
                                           CancelCase{"Processing", 0, 3}));

TEST_F(TimeSerieMapTest, CancelledTracesAreTheSameForAnyThreadCount) {
    SmallExample example;
    std::vector<std::string> traces;
    for (int threads : {1, 2, 3}) {
        // Removes the trace of the previous pass, so that each string holds one run only.
        std::remove("stdout.txt");
        TimeSerieMap series;
        example.Load(series);
        RecordingViews views("Processing", 7);
        DialogProgress progress;
        series.SetRunOptions(Options(threads, &progress));
        series.ProcessAll();
        traces.push_back(TraceOut());
    }
    // Without this, three empty traces would count as equal.
    EXPECT_FALSE(traces[0].empty());
    EXPECT_EQ(traces[1], traces[0]);
    EXPECT_EQ(traces[2], traces[0]);
}

// The run knows its watcher only as an observer: each stage begins and ends,
// positions arrive in order, and a stop request ends the run as a cancel.
TEST_F(TimeSerieMapTest, ObserverSeesEachStageAndStopsTheRun) {
    struct Stage {
        std::string title;
        int upper = 0;
        std::vector<int> positions;
        bool ended = false;
    };
    class Observer : public orvi::ProgressObserver {
    public:
        // Advance and End work on the last stage, so they rely on Begin having been called first.
        std::vector<Stage> stages;
        void Begin(const std::string& title, int, int upper, const std::string& step) override {
            EXPECT_EQ(step, "Line");
            stages.push_back({title, upper, {}, false});
        }
        bool Advance(int position) override {
            // Recorded before the answer is given, so the position that asks for the stop is the
            // last one in the list.
            stages.back().positions.push_back(position);
            return stages.back().title == "Processing" && position >= 3;
        }
        // Stays false so that the return value of Advance is the only way this observer ends the
        // run.
        bool StopRequested() override { return false; }
        void End() override { stages.back().ended = true; }
    };
    SmallExample example;
    TimeSerieMap series;
    example.Load(series);
    Observer observer;
    series.SetRunOptions(Options(1, &observer));
    series.ProcessAll();
    EXPECT_EQ(series.GetStatistics().outcome, WholeMapStatistics::Outcome::Cancelled);
    EXPECT_EQ(series.GetStatistics().phase, WholeMapStatistics::Phase::Pixels);
    ASSERT_EQ(observer.stages.size(), 2u);
    EXPECT_EQ(observer.stages[0].title, "Save to Temporary file");
    EXPECT_EQ(observer.stages[1].title, "Processing");
    for (const Stage& stage : observer.stages) {
        EXPECT_TRUE(stage.ended) << stage.title;
        EXPECT_EQ(stage.upper, series.GetHeight());
        // Equal neighbours pass this check; what it rules out is a step backwards.
        EXPECT_TRUE(std::is_sorted(stage.positions.begin(), stage.positions.end())) << stage.title;
        EXPECT_EQ(stage.positions.front(), 0) << stage.title;
    }
    EXPECT_EQ(observer.stages[0].positions.back(), series.GetHeight());
    EXPECT_EQ(observer.stages[1].positions.back(), 3);
    EXPECT_EQ(series.GetStatistics().linesDone, 2);  // the stop came at line 3
    for (const std::string& name : FilesIn("results"))
        EXPECT_TRUE(name.size() < 4 || name.compare(name.size() - 4, 4, ".img") != 0) << name;
}

// --- Failures -------------------------------------------------------------------

TEST_F(TimeSerieMapTest, TmpThatCannotBeCreatedEndsTheRunWithoutResults) {
    SmallExample example;
    fs::create_directory("tmp");  // a folder where the file should go
    // The second pass starts with the checkpoint of the first in the folder and still has to end
    // with the same outcome.
    for (int threads : {1, 2}) {
        TimeSerieMap series;
        example.Load(series);
        series.SetRunOptions(Options(threads));
        series.ProcessAll();
        EXPECT_EQ(series.GetStatistics().outcome, WholeMapStatistics::Outcome::TempFileError);
    }
    // No result; the checkpoint stays, as it would after a full disk.
    EXPECT_EQ(FilesIn("results"), std::vector<std::string>{"small_.orvi-checkpoint"});
    EXPECT_NE(TraceErr().find("Temporary file error: cannot create tmp"), std::string::npos);
}

// A result that cannot be created is found before any pixel is processed.
TEST_F(TimeSerieMapTest, UnwritableResultFolderStopsTheRunBeforeAnyWork) {
    SmallExample example;
    TimeSerieMap series;
    example.Load(series);
    // Set after Load, which would otherwise replace it with the prefix from the ini file.
    series.params.GenericFileName = "no/such/folder/x_";
    series.ProcessAll();
    const WholeMapStatistics& stats = series.GetStatistics();
    EXPECT_EQ(stats.outcome, WholeMapStatistics::Outcome::ResultError);
    EXPECT_EQ(stats.imagesWritten, 0);
    EXPECT_EQ(stats.linesDone, 0);
    EXPECT_EQ(stats.tempLinesDone, 0);
    // The results are opened before "tmp" is created, so a bad prefix costs no rearranging of the
    // images.
    EXPECT_FALSE(fs::exists("tmp"));
    const std::string err = TraceErr();
    EXPECT_NE(err.find("no/such/folder/x_BaseLine.img"), std::string::npos);
    EXPECT_NE(stats.problem.find("no/such/folder/x_BaseLine.img"), std::string::npos);
}

// --- Threads --------------------------------------------------------------------

TEST_F(TimeSerieMapTest, ThreadOptionResolvesToTheCores) {
    const unsigned found = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown; one thread is expected then.
    const int cores = found > 0 ? static_cast<int>(found) : 1;
    struct Case {
        int asked;
        int used;
    };
    // Positive requests are taken as they are, while zero and negative ones mean all cores.
    for (const Case c : {Case{3, 3}, Case{1, 1}, Case{0, cores}, Case{-4, cores}}) {
        orvi::run::RunOptions options;
        options.threads = c.asked;
        EXPECT_EQ(options.ThreadCount(), c.used) << c.asked;
    }
}

TEST_F(TimeSerieMapTest, BlockLinesComeFromTheOptionOrTheLineSize) {
    struct Case {
        int width, dates, setting, lines;
    };
    // With no setting, the count is 1 MiB divided by width * dates, kept within 1..64. 1,048,576 /
    // 36,000 is 29.1, hence 29; 16,000,000 bytes per line would give 0 and is raised to 1; 20
    // bytes per line would give over 52,000 and is cut to 64.
    for (const Case c : {Case{1000, 36, 7, 7},       // given
                         Case{1000, 36, 0, 29},      // 1 MiB of 36 000-byte lines
                         Case{10, 2, 0, 64},         // short lines: at most 64
                         Case{40000, 400, 0, 1}}) {  // long lines: at least 1
        EXPECT_EQ(orvi::run::BlockLinesFor(c.width, c.dates, c.setting), c.lines)
            << c.width << " x " << c.dates << ", setting " << c.setting;
    }
}

// Two series in one process run with their own options: nothing of one
// run's options reaches the other.
TEST_F(TimeSerieMapTest, EachRunHasItsOwnOptions) {
    SmallExample example;
    TimeSerieMap quiet, traced;
    example.Load(quiet);
    example.Load(traced);
    orvi::run::RunOptions off = Options(2);
    off.pixelTrace = false;
    quiet.SetRunOptions(off);
    traced.SetRunOptions(Options(1));
    quiet.ProcessAll();
    // Read before stdout.txt is removed and the second run starts, since both series trace to the
    // same file.
    const std::string quietText = TraceOut();
    std::remove("stdout.txt");
    traced.ProcessAll();
    const std::string tracedText = TraceOut();
    ASSERT_EQ(quiet.GetStatistics().outcome, WholeMapStatistics::Outcome::Completed);
    ASSERT_EQ(traced.GetStatistics().outcome, WholeMapStatistics::Outcome::Completed);
    // Each run reports the thread count of its own options, although the other series was
    // configured before either run started.
    EXPECT_EQ(quiet.GetStatistics().threadsRun, 2);
    EXPECT_EQ(traced.GetStatistics().threadsRun, 1);
    EXPECT_LT(quietText.size(), tracedText.size());
    EXPECT_TRUE(quiet.GetRunOptions().pixelTrace == false && traced.GetRunOptions().pixelTrace);
}

}  // namespace
