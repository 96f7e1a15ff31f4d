// The days of a series' dates.
//
// A series either carries a calendar date for every date (an image list with
// dates) or for none. Without dates, date k (from 1) is day
// (k - 1) * SampleRate + DayOfImage. With dates, days count from 1 January of
// the first date's year, that day being day 1, fractions of a day kept (a
// date at noon is day n.5), and the days go on past the end of the year; the
// spacing the detection uses (SampleRate) is then the median spacing of the
// dates in whole days.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace orvi {

// An ISO 8601 calendar date, optionally with a time: "2023-01-21",
// "2023-01-21T06:30", "2023-01-21 06:30:15.5", with an optional "Z" or a
// "+hh:mm" / "-hh:mm" offset (the time is then taken back to UTC). Gives the
// days since 1970-01-01 00:00 UTC, fractions kept; false when the text is not
// such a date (a month 13, a 30 February, a time 25:00, anything after it).
bool ParseIsoDate(const std::string& text, double& daysSinceEpoch);

// Whether a text has the shape of a date in a list line (four digits, a '-',
// then only digits, '-', ':', '.', '+', 'T', 'Z' and spaces): such a text is a
// date, and one that does not parse is a malformed date, not a name.
bool LooksLikeIsoDate(const std::string& text);

// "YYYY-MM-DD" of a day count since 1970-01-01 (the fraction dropped).
std::string IsoDayText(double daysSinceEpoch);

// The day of date k (from 1) of a series without dates.
inline double UndatedDay(int k, int sampleRate, int dayOfImage) {
    return static_cast<double>(k - 1) * sampleRate + dayOfImage;
}

class SeriesCalendar {
public:
    // A series without dates.
    SeriesCalendar() = default;

    // The calendar of a series from the date texts of its entries ("" for an
    // entry without date), names for the messages. All empty: a series
    // without dates. Refused (false with a sentence in error) when only some
    // entries carry a date, when one is not a date, or when the dates do not
    // increase.
    static bool FromDates(const std::vector<std::string>& dates, const std::vector<std::string>& names,
                          SeriesCalendar& calendar, std::string& error);

    bool IsDated() const { return !days_.empty(); }
    // The day of date k (from 1): from the calendar dates when there are
    // some, else UndatedDay(k, sampleRate, dayOfImage).
    double Day(int k, int sampleRate, int dayOfImage) const {
        return IsDated() ? days_[static_cast<size_t>(k - 1)] : UndatedDay(k, sampleRate, dayOfImage);
    }
    // The days of a dated series, in order.
    const std::vector<double>& Days() const { return days_; }
    // The median of the spacings between consecutive dates, rounded to whole
    // days and at least 1; 0 for a series without dates or with one date.
    int MedianSpacing() const;
    // The median spacing itself, in days (0 as above).
    double MedianSpacingDays() const;
    // The day 1 of a dated series, "YYYY-01-01"; "" without dates.
    const std::string& Origin() const { return origin_; }

    // The calendar of days already counted from an origin (for tests and the
    // module): days must increase.
    static SeriesCalendar FromDays(std::vector<double> days, std::string origin);

private:
    std::vector<double> days_;
    std::string origin_;
};

// The band metadata of a time quantity's result of a dated series:
// "day_one" = the calendar's day 1 and "units" = "days since" the day before
// it, so that a day count of the band reads as its date. None without dates.
std::vector<std::pair<std::string, std::string>> DayOneMetadata(const SeriesCalendar& calendar);

}  // namespace orvi
