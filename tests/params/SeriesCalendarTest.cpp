/*
 * Checks how ISO date texts become days since 1970-01-01 and how SeriesCalendar numbers the days
 * of an image series. FromDates takes the whole list at once and fills the calendar passed in, or
 * returns false with the reason in error; Days, Origin, Day and MedianSpacing are then asked of
 * that calendar. With dates, the day of an image comes from the list; without them, from the
 * sample rate and first day given to Day.
 */
#include "params/SeriesCalendar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using orvi::ParseIsoDate;
using orvi::SeriesCalendar;

namespace {

// Days of the dates of a list, refused with the reason.
std::vector<double> DaysOf(const std::vector<std::string>& dates) {
    SeriesCalendar calendar;
    std::string error;
    EXPECT_TRUE(SeriesCalendar::FromDates(dates, {}, calendar, error)) << error;
    return calendar.Days();
}

TEST(IsoDate, TextsAndTheirDaysSinceTheEpoch) {
    struct Case {
        const char* text;
        bool ok;
        double days;
    };
    // The offset is taken off to reach UTC: 03:00+03:00 on 2 January is midnight, day 1.0. For
    // 2000-02-29, 30 years of 365 days and 7 leap days make 10957, and 31 + 28 more give 11016.
    const Case cases[] = {
        {"1970-01-01", true, 0.0},
        {"1970-01-02T12:00", true, 1.5},
        {"1970-01-02 06:00:00", true, 1.25},
        {"1970-01-01T18:00:00.5Z", true, (18 * 3600 + 0.5) / 86400.0},
        {"1970-01-02T03:00+03:00", true, 1.0},
        {"1970-01-01T21:00-03:00", true, 1.0},
        {"2000-02-29", true, 11016.0},
        {"2023-01-21", true, 19378.0},
        {"2023-02-29", false, 0},  // not a leap year
        {"2023-13-01", false, 0},
        {"2023-00-10", false, 0},
        {"2023-01-21T24:00", false, 0},
        {"2023-01-21T10", false, 0},
        {"2023-1-21", false, 0},
        {"23-01-21", false, 0},
        {"2023-01-21x", false, 0},
        {"2023/01/21", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double days = -1.0;
        EXPECT_EQ(ParseIsoDate(c.text, days), c.ok);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(days, c.days);
        }
    }
    // The fraction is cut off; rounding would name 22 January.
    EXPECT_EQ(orvi::IsoDayText(19378.75), "2023-01-21");
}

// A field is a date by its shape: names are not taken for malformed dates.
TEST(IsoDate, ShapeOfADateField) {
    // Month 13 passes here though ParseIsoDate refuses it, so shape and validity are separate
    // questions; four digits and a dash are enough.
    for (const char* text : {"2023-01-21", "2023-13-45", "2023-01-21T06:30", "2023-01-21 06:30", "2023-"})
        EXPECT_TRUE(orvi::LooksLikeIsoDate(text)) << text;
    for (const char* text : {"2023-01-21.tif", "d03.tif", "20230121", "missing", "2023", "x2023-01-21", ""})
        EXPECT_FALSE(orvi::LooksLikeIsoDate(text)) << text;
}

// Days count from 1 January of the first date's year, that day being day 1;
// they go on past the year's end, fractions of a day kept.
TEST(SeriesCalendarRule, DaysFromTheFirstOfJanuaryOfTheFirstYear) {
    struct Case {
        const char* name;
        std::vector<std::string> dates;
        std::vector<double> days;
        const char* origin;
    };
    // 21 December 2022 is day 365 - 10 = 355, and 10 January 2023 goes on as 365 + 10 = 375. In
    // the leap year 2024, 29 February is 31 + 29 = 60.
    const Case cases[] = {
        {"first of January is day 1", {"2023-01-01", "2023-01-11"}, {1, 11}, "2023-01-01"},
        {"crossing the year", {"2022-12-21", "2022-12-31", "2023-01-10"}, {355, 365, 375}, "2022-01-01"},
        {"leap year", {"2024-02-28", "2024-02-29", "2024-03-01", "2024-12-31"}, {59, 60, 61, 366}, "2024-01-01"},
        {"fractions of a day", {"2023-01-21T12:00", "2023-01-26T06:00"}, {21.5, 26.25}, "2023-01-01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeriesCalendar calendar;
        std::string error;
        ASSERT_TRUE(SeriesCalendar::FromDates(c.dates, {}, calendar, error)) << error;
        EXPECT_TRUE(calendar.IsDated());
        EXPECT_EQ(calendar.Days(), c.days);
        EXPECT_EQ(calendar.Origin(), c.origin);
        // Day counts images from 1, and the 10 and 5 must have no effect on a dated series.
        for (size_t k = 0; k < c.days.size(); ++k)
            EXPECT_EQ(calendar.Day(static_cast<int>(k + 1), 10, 5), c.days[k]);
    }
}

// Without dates: (k - 1) * SampleRate + DayOfImage, whatever the numbers.
TEST(SeriesCalendarRule, WithoutDatesTheSampleRateRule) {
    SeriesCalendar calendar;
    std::string error;
    ASSERT_TRUE(SeriesCalendar::FromDates({"", " ", ""}, {}, calendar, error)) << error;
    EXPECT_FALSE(calendar.IsDated());
    EXPECT_EQ(calendar.Origin(), "");
    EXPECT_EQ(calendar.MedianSpacing(), 0);
    EXPECT_EQ(calendar.Day(1, 10, 5), 5.0);
    EXPECT_EQ(calendar.Day(36, 10, 5), 355.0);
    EXPECT_EQ(calendar.Day(3, 16, -7), 25.0);
    // The sum exceeds a 32-bit int, so it has to be worked out in a wider type.
    EXPECT_EQ(calendar.Day(2, 2147483647, 2147483647), 4294967294.0);
}

// Dekads (the 1st, 11th and 21st of each month) are 8 to 11 days apart:
// their median spacing is 10.
TEST(SeriesCalendarRule, MedianSpacing) {
    std::vector<std::string> dekads;
    for (int month = 1; month <= 12; ++month)
        for (int day : {1, 11, 21}) {
            char text[16];
            std::snprintf(text, sizeof text, "2023-%02d-%02d", month, day);
            dekads.push_back(text);
        }
    SeriesCalendar calendar;
    std::string error;
    ASSERT_TRUE(SeriesCalendar::FromDates(dekads, {}, calendar, error)) << error;
    // Of the 35 gaps, 24 lie within a month and are 10 days, which settles the median whatever the
    // month lengths.
    EXPECT_EQ(calendar.MedianSpacing(), 10);
    EXPECT_EQ(calendar.Days()[3], 32.0);  // 1 February

    struct Case {
        std::vector<double> days;
        int spacing;
    };
    // A median halfway between two whole numbers goes to the even one, so 7.5 goes up and 4.5
    // down; both cases are needed to tell this from plain rounding up or down.
    const Case cases[] = {
        {{1, 6, 11, 16}, 5},
        {{1, 2}, 1},
        {{1, 1.25, 1.5}, 1},       // never below one day
        {{1, 8, 16, 24, 31}, 8},   // 7, 8, 8, 7: median 7.5, to the even 8
        {{1, 5, 10, 14, 19}, 4},   // 4, 5, 4, 5: median 4.5, to the even 4
    };
    for (const Case& c : cases)
        EXPECT_EQ(SeriesCalendar::FromDays(c.days, "2023-01-01").MedianSpacing(), c.spacing) << c.days.size();
}

// Dates for all or none, each a date, increasing: else refused, naming the
// date at fault.
TEST(SeriesCalendarRule, DatesThatCannotDateASeriesAreRefused) {
    struct Case {
        std::vector<std::string> dates;
        const char* says;
    };
    // The first two cases look for two parts of the same message. Equal moments are refused too: a
    // bare date means midnight, the same as T00:00.
    const Case cases[] = {
        {{"2023-01-01", "", "2023-01-21"}, "gives a calendar date to 2 of its 3 entries"},
        {{"2023-01-01", "", "2023-01-21"}, "date 2 (b.tif) has none"},
        {{"2023-01-01", "2023-02-30"}, "date 2 (b.tif) has \"2023-02-30\", which is not a date"},
        {{"2023-01-11", "2023-01-01"}, "must increase: date 1 (a.tif) is 2023-01-11 and date 2 (b.tif) is 2023-01-01"},
        {{"2023-01-11", "2023-01-11T00:00"}, "must increase"},
    };
    for (const Case& c : cases) {
        SeriesCalendar calendar;
        std::string error;
        EXPECT_FALSE(SeriesCalendar::FromDates(c.dates, {"a.tif", "b.tif", "c.tif"}, calendar, error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_FALSE(calendar.IsDated());
    }
    // One minute, 1/1440 of a day, is enough of an increase.
    EXPECT_EQ(DaysOf({"2023-01-11", "2023-01-11T00:01"}).size(), 2u);
}

}  // namespace
