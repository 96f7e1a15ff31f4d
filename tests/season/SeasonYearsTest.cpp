#include "season/SeasonYears.h"

#include "SeasonFixtures.h"
#include "params/SeasonQuantities.h"
#include "params/SeriesCalendar.h"
#include "season/PixelRule.h"
#include "season/Preparation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace season_test;
using orvi::SeasonResultEntry;

constexpr int kMaxTime = SeasonResultEntry("MaxTime");
constexpr int kOnsetTime = SeasonResultEntry("OnsetTime");
constexpr int kOnsetLevel = SeasonResultEntry("OnsetLevel");

double EpochDay(int y, unsigned m, unsigned d) {
    using namespace std::chrono;
    return static_cast<double>(
        sys_days(year_month_day{year{y}, month{m}, day{d}}).time_since_epoch().count());
}

// Dekad dates (the 1st, 11th and 21st of every month, 36 a year) of the
// years first..last, as "YYYY-MM-DD".
std::vector<std::string> DekadDates(int first, int last) {
    std::vector<std::string> dates;
    for (int y = first; y <= last; ++y)
        for (unsigned m = 1; m <= 12; ++m)
            for (unsigned d : {1u, 11u, 21u}) {
                char text[16];
                std::snprintf(text, sizeof text, "%04d-%02u-%02u", y, m, d);
                dates.push_back(text);
            }
    return dates;
}

struct Series {
    orvi::SeriesCalendar calendar;
    matrix profile;
};

// A dated series whose values are a base level plus one hump (amplitude 0.5,
// width 30 days) at each of the given peak dates (days since 1970-01-01).
Series HumpSeries(const std::vector<std::string>& dates, const std::vector<double>& peaks) {
    Series s;
    std::string error;
    EXPECT_TRUE(orvi::SeriesCalendar::FromDates(dates, {}, s.calendar, error)) << error;
    double origin = 0;
    EXPECT_TRUE(orvi::ParseIsoDate(s.calendar.Origin(), origin));
    const std::vector<double>& days = s.calendar.Days();
    s.profile = matrix(static_cast<int>(days.size()), kSignalColumns);
    for (size_t i = 0; i < days.size(); ++i) {
        const double epoch = origin + days[i] - 1.0;
        double value = 0.2;
        for (double peak : peaks) value += Hump(epoch, 0.5, peak, 30);
        s.profile(static_cast<int>(i + 1), kDayColumn) = days[i];
        s.profile(static_cast<int>(i + 1), kRawColumn) = value;
    }
    return s;
}

ParamSet DekadParams() {
    ParamSet params;
    params.SampleRate = 10;
    return params;
}

// A generated three-year dekad series with one hump a year, the peak moving
// from year to year and the second year's peak a week before 1 January: each
// calendar year's season is found with its maximum within one sampling
// interval of the truth, counted from that year's 1 January (day 1). The
// second year's hump, whose fall reaches into the third year's margin, is
// not taken for the third year's season.
TEST(SeasonYears, ThreeYearsOfDekadsGiveEachYearItsSeason) {
    struct Peak {
        int year;
        unsigned month, day;
    };
    const Peak peaks[] = {{2019, 5, 30}, {2020, 12, 24}, {2021, 7, 19}};
    std::vector<double> epochPeaks;
    for (const Peak& p : peaks) epochPeaks.push_back(EpochDay(p.year, p.month, p.day));
    Series s = HumpSeries(DekadDates(2019, 2021), epochPeaks);
    ASSERT_EQ(s.profile.rows(), 108);

    const orvi::SeasonYears years = orvi::SeasonYears::Plan(s.calendar, 108, DekadParams());
    ASSERT_FALSE(years.Single());
    ASSERT_EQ(years.size(), 3u);
    const std::vector<orvi::YearSeason> found = orvi::DetectSeasonYears(s.profile, years);
    ASSERT_EQ(found.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(peaks[i].year);
        EXPECT_EQ(found[i].year, peaks[i].year);
        EXPECT_EQ(years[i].dayOne, std::to_string(peaks[i].year) + "-01-01");
        EXPECT_EQ(years[i].OwnDates(), 36);
        ASSERT_TRUE(found[i].season.has_value());
        ASSERT_EQ(found[i].report.outcome, PixelOutcome::Found);
        const double truth = epochPeaks[i] - EpochDay(peaks[i].year, 1, 1) + 1.0;
        EXPECT_NEAR((*found[i].season)(kMaxTime), truth, 10.0);
        EXPECT_LT((*found[i].season)(kOnsetTime), (*found[i].season)(kMaxTime));
    }
    // The series' own profile is left as it was given.
    EXPECT_EQ(s.profile(37, kDayColumn), 366.0);  // 1 January 2020
    EXPECT_EQ(s.profile(37, kSmoothColumn), 0.0);
}

// Season-years' extent: labels, day 1, own dates and profile dates with the
// margin, for calendar years and for a July start (partial season-years at
// both ends of the series).
TEST(SeasonYears, PlanOfCalendarAndJulyYears) {
    Series s = HumpSeries(DekadDates(2019, 2021), {});
    struct Case {
        const char* start;  // SeasonYearStart, nullptr: not set
        int margin;         // SeasonYearMargin, -1: not set
        std::vector<int> labels;
        std::vector<std::string> dayOnes;
        std::vector<int> first, last, profileFirst, profileLast;
    };
    const Case cases[] = {
        // Calendar years; the default margin of 90 days takes the nine
        // dekads up to 90 days before 1 January and after 31 December.
        {nullptr, -1, {2019, 2020, 2021}, {"2019-01-01", "2020-01-01", "2021-01-01"},
         {1, 37, 73}, {36, 72, 108}, {1, 29, 65}, {45, 81, 108}},
        {nullptr, 30, {2019, 2020, 2021}, {"2019-01-01", "2020-01-01", "2021-01-01"},
         {1, 37, 73}, {36, 72, 108}, {1, 35, 71}, {39, 75, 108}},
        {nullptr, 0, {2019, 2020, 2021}, {"2019-01-01", "2020-01-01", "2021-01-01"},
         {1, 37, 73}, {36, 72, 108}, {1, 37, 73}, {36, 72, 108}},
        // July to June: the first and last season-years are half years.
        {"07-01", 0, {2018, 2019, 2020, 2021}, {"2018-07-01", "2019-07-01", "2020-07-01", "2021-07-01"},
         {1, 19, 55, 91}, {18, 54, 90, 108}, {1, 19, 55, 91}, {18, 54, 90, 108}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start ? c.start : "calendar years") + ", margin " + std::to_string(c.margin));
        ParamSet params = DekadParams();
        if (c.start) {
            ASSERT_TRUE(ParseSeasonYearStart(c.start, params));
        }
        params.SeasonYearMargin = c.margin;
        const orvi::SeasonYears years = orvi::SeasonYears::Plan(s.calendar, 108, params);
        ASSERT_FALSE(years.Single());
        ASSERT_EQ(years.size(), c.labels.size());
        for (size_t i = 0; i < years.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(years[i].label, c.labels[i]);
            EXPECT_EQ(years[i].dayOne, c.dayOnes[i]);
            EXPECT_EQ(years[i].first, c.first[i]);
            EXPECT_EQ(years[i].last, c.last[i]);
            EXPECT_EQ(years[i].profileFirst, c.profileFirst[i]);
            EXPECT_EQ(years[i].profileLast, c.profileLast[i]);
        }
    }
    // 2020 is a leap year: its season-year has 366 days.
    const orvi::SeasonYears calendarYears = orvi::SeasonYears::Plan(s.calendar, 108, DekadParams());
    EXPECT_EQ(calendarYears[0].length, 365);
    EXPECT_EQ(calendarYears[1].length, 366);
    EXPECT_EQ(calendarYears[1].seriesDayOne, 366);
}

// When a series is cut into season-years: a SeasonYearStart always cuts it; a
// series of more than 366 days from its first to its last date without one is
// cut into calendar years; a shorter one is one season-year as always, and so
// is one whose days run beyond any calendar.
TEST(SeasonYears, WhenASeriesIsCut) {
    struct Case {
        double lastDay;
        const char* start;
        bool single;
        size_t years;
    };
    const Case cases[] = {
        {366, nullptr, true, 1}, {367, nullptr, true, 1}, {368, nullptr, false, 2}, {365, "01-01", false, 1}, {200, "07-01", false, 2},
        {100, "07-01", false, 1},
        // Days no calendar reckons: the series is detected whole.
        {1e9, nullptr, true, 1}, {1e9, "07-01", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lastDay) + " " + (c.start ? c.start : "-"));
        ParamSet params = DekadParams();
        if (c.start) {
            ASSERT_TRUE(ParseSeasonYearStart(c.start, params));
        }
        // A dated series from 1 January 2021 (not a leap year).
        const orvi::SeasonYears years =
            orvi::SeasonYears::Plan({1.0, c.lastDay / 2 + 0.5, c.lastDay}, "2021-01-01", params);
        EXPECT_EQ(years.Single(), c.single);
        EXPECT_EQ(years.size(), c.years);
    }
}

// A series without dates (days from SampleRate and DayOfImage) reads as
// 365-day years from day 1: three years of ten-day samples give season-years
// 1, 2 and 3 without calendar dates, each with its own season.
TEST(SeasonYears, SeriesWithoutDatesCountsYearsOf365Days) {
    ParamSet params = DekadParams();
    params.DayOfImage = 5;
    const int n = 110;  // days 5 .. 1095
    matrix profile = MakeSignal(n, 5, 10, [](double day) {
        return 0.2 + Hump(day, 0.5, 180, 30) + Hump(day, 0.5, 365 + 200, 30) + Hump(day, 0.5, 730 + 220, 30);
    });
    const orvi::SeasonYears years = orvi::SeasonYears::Plan(orvi::SeriesCalendar(), n, params);
    ASSERT_EQ(years.size(), 3u);
    const double truth[] = {180, 200, 220};
    const std::vector<orvi::YearSeason> found = orvi::DetectSeasonYears(profile, years);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(years[i].label, static_cast<int>(i + 1));
        EXPECT_EQ(years[i].dayOne, "");
        EXPECT_EQ(years[i].seriesDayOne, 1 + 365.0 * i);
        ASSERT_TRUE(found[i].season.has_value());
        EXPECT_NEAR((*found[i].season)(kMaxTime), truth[i], 10.0);
    }
}

// A cloudy three-year series: three dates missing in each of the first two
// January months and five in the third. Over the whole series (eleven
// missing of 108) the pixel would not be processed; counted per season-year,
// on the season-year's own dates only (the second year's January lies in the
// first year's margin, and is not counted there), the first two years are
// processed and the third is not.
TEST(SeasonYears, MissingDatesCountWithinEachSeasonYear) {
    Series s = HumpSeries(DekadDates(2019, 2021),
                          {EpochDay(2019, 6, 20), EpochDay(2020, 7, 1), EpochDay(2021, 6, 10)});
    for (int k : {1, 2, 3, 37, 38, 39, 73, 74, 75, 76, 77}) s.profile(k, kRawColumn) = MISSING_VALUE;

    matrix whole = s.profile;
    PixelReport wholeReport;
    EXPECT_FALSE(DetectPixelSeason(whole, DekadParams(), wholeReport).has_value());
    EXPECT_EQ(wholeReport.outcome, PixelOutcome::Skipped);

    for (const char* maxMissing : {"", "3", "10%"}) {
        SCOPED_TRACE(maxMissing);
        ParamSet params = DekadParams();
        if (*maxMissing) {
            ASSERT_TRUE(ParseMaxMissing(maxMissing, params));
        }
        const orvi::SeasonYears years = orvi::SeasonYears::Plan(s.calendar, 108, params);
        const std::vector<orvi::YearSeason> found = orvi::DetectSeasonYears(s.profile, years);
        ASSERT_EQ(found.size(), 3u);
        EXPECT_EQ(found[0].report.outcome, PixelOutcome::Found);
        EXPECT_EQ(found[1].report.outcome, PixelOutcome::Found);
        EXPECT_EQ(found[2].report.outcome, PixelOutcome::Skipped);
        EXPECT_FALSE(found[2].season.has_value());
        EXPECT_NEAR((*found[0].season)(kMaxTime), 171, 10.0);
        EXPECT_NEAR((*found[1].season)(kMaxTime), 183, 10.0);
    }
}

// A southern-hemisphere-like series, its season rising from October to a
// peak in mid-January: with SeasonYearStart 07-01 each July-June season-year
// holds one whole season, its maximum about 199 days after 1 July. With
// calendar years the peaks lie at mid-January in each year instead.
TEST(SeasonYears, JulyYearsHoldSeasonsAcrossNewYear) {
    std::vector<double> peaks;
    for (int y = 2019; y <= 2022; ++y) peaks.push_back(EpochDay(y, 1, 15));
    Series s = HumpSeries(DekadDates(2019, 2021), peaks);
    ParamSet params = DekadParams();
    ASSERT_TRUE(ParseSeasonYearStart("07-01", params));
    const orvi::SeasonYears years = orvi::SeasonYears::Plan(s.calendar, 108, params);
    ASSERT_EQ(years.size(), 4u);
    const std::vector<orvi::YearSeason> found = orvi::DetectSeasonYears(s.profile, years);
    for (size_t i : {1u, 2u}) {
        SCOPED_TRACE(years[i].label);
        ASSERT_EQ(found[i].report.outcome, PixelOutcome::Found);
        const double truth = EpochDay(years[i].label + 1, 1, 15) - EpochDay(years[i].label, 7, 1) + 1.0;
        EXPECT_NEAR((*found[i].season)(kMaxTime), truth, 10.0);
        // Its onset lies in the season-year too, after 1 July.
        EXPECT_GE((*found[i].season)(kOnsetTime), 1.0);
        EXPECT_LT((*found[i].season)(kOnsetTime), truth);
    }
    // The season-year that begins in July 2021 ends with the series in
    // December, before its season's maximum: no season, none taken from
    // elsewhere.
    EXPECT_NE(found[3].report.outcome, PixelOutcome::Found);
}

// A season whose maximum lies after the season-year, in its margin, is the
// next season-year's: it is dropped (and said so), and found there.
TEST(SeasonYears, SeasonPeakingAfterTheYearBelongsToTheNext) {
    // Calendar years 2019-2020, one hump peaking on 25 January 2020 only.
    Series s = HumpSeries(DekadDates(2019, 2020), {EpochDay(2020, 1, 25)});
    const orvi::SeasonYears years = orvi::SeasonYears::Plan(s.calendar, 72, DekadParams());
    ASSERT_EQ(years.size(), 2u);
    const std::vector<orvi::YearSeason> found = orvi::DetectSeasonYears(s.profile, years);
    EXPECT_TRUE(found[0].maximumAfter);
    EXPECT_EQ(found[0].report.outcome, PixelOutcome::NoSeason);
    ASSERT_TRUE(found[0].season.has_value());
    EXPECT_EQ((*found[0].season)(kOnsetLevel), MISSING_VALUE);
    ASSERT_EQ(found[1].report.outcome, PixelOutcome::Found);
    EXPECT_FALSE(found[1].maximumAfter);
    EXPECT_NEAR((*found[1].season)(kMaxTime), 25, 10.0);
    // Its onset, in December, lies in the margin before: a day before day 1.
    EXPECT_LT((*found[1].season)(kOnsetTime), 1.0);
}

// SeasonBeginMin and SeasonEndMax count from the season-year's first date:
// bounding the search to the second half of each year finds the later of
// two humps a year, at the same day in every year.
TEST(SeasonYears, SearchWindowCountsWithinTheSeasonYear) {
    std::vector<double> peaks;
    for (int y = 2019; y <= 2021; ++y) {
        peaks.push_back(EpochDay(y, 3, 1));
        peaks.push_back(EpochDay(y, 9, 1));
    }
    Series s = HumpSeries(DekadDates(2019, 2021), peaks);
    ParamSet params = DekadParams();
    params.SeasonBeginMin = 180;
    params.SeasonEndMax = 330;
    const orvi::SeasonYears years = orvi::SeasonYears::Plan(s.calendar, 108, params);
    const std::vector<orvi::YearSeason> found = orvi::DetectSeasonYears(s.profile, years);
    ASSERT_EQ(found.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(years[i].label);
        ASSERT_EQ(found[i].report.outcome, PixelOutcome::Found);
        const double truth = EpochDay(years[i].label, 9, 1) - EpochDay(years[i].label, 1, 1) + 1.0;
        EXPECT_NEAR((*found[i].season)(kMaxTime), truth, 10.0);
    }
    // A series that begins on 1 April 2019: its first season-year's window
    // still counts from 1 January.
    const std::vector<std::string> all = DekadDates(2019, 2021);
    Series late = HumpSeries(std::vector<std::string>(all.begin() + 9, all.end()), peaks);
    const orvi::SeasonYears partial = orvi::SeasonYears::Plan(late.calendar, 99, params);
    ASSERT_EQ(partial.size(), 3u);
    EXPECT_EQ(partial[0].OwnDates(), 27);
    const std::vector<orvi::YearSeason> fromApril = orvi::DetectSeasonYears(late.profile, partial);
    ASSERT_EQ(fromApril[0].report.outcome, PixelOutcome::Found);
    EXPECT_NEAR((*fromApril[0].season)(kMaxTime), EpochDay(2019, 9, 1) - EpochDay(2019, 1, 1) + 1.0, 10.0);
    // Without the window the first hump of each year is found.
    const orvi::SeasonYears open = orvi::SeasonYears::Plan(s.calendar, 108, DekadParams());
    const std::vector<orvi::YearSeason> early = orvi::DetectSeasonYears(s.profile, open);
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(early[i].report.outcome, PixelOutcome::Found);
        const double truth = EpochDay(open[i].label, 3, 1) - EpochDay(open[i].label, 1, 1) + 1.0;
        EXPECT_NEAR((*early[i].season)(kMaxTime), truth, 10.0);
    }
}

bool SameBits(const matrix& a, const matrix& b) {
    return a.rows() == b.rows() && a.cols() == b.cols() &&
           std::memcmp(a.tab, b.tab, sizeof(double) * static_cast<size_t>(a.rows()) * a.cols()) == 0;
}

// A series of a year or less without SeasonYearStart is one season-year
// detected exactly as the pixel rule detects it: the same result and the
// same working columns, bit for bit, whatever its dates.
TEST(SeasonYears, OneYearSeriesIsDetectedAsAlways) {
    struct Case {
        const char* name;
        matrix profile;
        std::string origin;
    };
    matrix cloudy = RealisticSignal();
    for (int k : {3, 4, 30}) cloudy(k, kRawColumn) = MISSING_VALUE;
    matrix skipped = RealisticSignal();
    for (int k : {3, 4, 5, 6}) skipped(k, kRawColumn) = MISSING_VALUE;
    Case cases[] = {
        {"undated dekads", RealisticSignal(), ""},
        {"dated dekads", RealisticSignal(), "2023-01-01"},
        {"cloudy", cloudy, "2023-01-01"},
        {"too cloudy", skipped, ""},
        {"no season", MakeSignal(36, 5, 10, [](double) { return 0.3; }), ""},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParamSet params = DekadParams();
        std::vector<double> days;
        for (int k = 1; k <= c.profile.rows(); ++k) days.push_back(c.profile(k, kDayColumn));
        const orvi::SeasonYears years = orvi::SeasonYears::Plan(days, c.origin, params);
        ASSERT_TRUE(years.Single());
        ASSERT_EQ(years.size(), 1u);
        EXPECT_EQ(years[0].dayOne, c.origin);
        EXPECT_EQ(years[0].label, c.origin.empty() ? 1 : 2023);

        matrix expected = c.profile;
        PixelReport expectedReport;
        const std::optional<matrix> season = DetectPixelSeason(expected, params, expectedReport);
        matrix actual = c.profile;
        const std::vector<orvi::YearSeason> found = orvi::DetectSeasonYears(actual, years);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].report.outcome, expectedReport.outcome);
        EXPECT_EQ(found[0].report.filled, expectedReport.filled);
        ASSERT_EQ(found[0].season.has_value(), season.has_value());
        if (season) {
            EXPECT_TRUE(SameBits(*found[0].season, *season));
        }
        EXPECT_TRUE(SameBits(actual, expected));
    }
}

}  // namespace
