/*
 * Turns ISO date texts into day numbers and back, and builds a series' calendar from an image
 * list's dates. FromDates trims and parses each text to days since 1970-01-01 in UTC, then shifts
 * the values so that 1 January of the first date's year is day 1. That 1 January is kept as the
 * origin text, which DayOneMetadata parses again to describe the scale. The median spacings are
 * computed from the stored days alone.
 */
#include "params/SeriesCalendar.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace orvi {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `count` digits at p.
bool Digits(const std::string& text, size_t& p, size_t count, int& value) {
    // This check lets the loop index without further tests. The position moves only on success,
    // but value may already be overwritten when a non-digit stops the read.
    if (p + count > text.size()) return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!IsDigit(text[p + i])) return false;
        value = value * 10 + (text[p + i] - '0');
    }
    p += count;
    return true;
}

// A text of blanks alone becomes empty, which FromDates counts as having no date.
std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

bool ParseIsoDate(const std::string& text, double& daysSinceEpoch) {
    using namespace std::chrono;
    size_t p = 0;
    int y = 0, m = 0, d = 0;
    if (!Digits(text, p, 4, y) || p >= text.size() || text[p++] != '-' || !Digits(text, p, 2, m) ||
        p >= text.size() || text[p++] != '-' || !Digits(text, p, 2, d))
        return false;
    const year_month_day date{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
    // Two digits can still spell month 13 or 30 February; ok() refuses those, before sys_days
    // converts the date.
    if (!date.ok()) return false;
    double seconds = 0.0;
    if (p < text.size() && (text[p] == 'T' || text[p] == 't' || text[p] == ' ')) {
        ++p;
        int hh = 0, mm = 0, ss = 0;
        if (!Digits(text, p, 2, hh) || p >= text.size() || text[p++] != ':' || !Digits(text, p, 2, mm))
            return false;
        double fraction = 0.0;
        if (p < text.size() && text[p] == ':') {
            ++p;
            if (!Digits(text, p, 2, ss)) return false;
            if (p < text.size() && (text[p] == '.' || text[p] == ',')) {
                ++p;
                // Each digit weighs a tenth of the one before: ".25" adds 2 * 0.1 and 5 * 0.01. A
                // separator without digits is refused.
                double scale = 0.1;
                const size_t start = p;
                while (p < text.size() && IsDigit(text[p])) {
                    fraction += (text[p] - '0') * scale;
                    scale /= 10;
                    ++p;
                }
                if (p == start) return false;
            }
        }
        // Hour 24 and a leap second written as 60 are refused.
        if (hh > 23 || mm > 59 || ss > 59) return false;
        seconds = hh * 3600.0 + mm * 60.0 + ss + fraction;
        if (p < text.size() && (text[p] == 'Z' || text[p] == 'z')) {
            ++p;
        } else if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
            const int sign = text[p++] == '-' ? -1 : 1;
            int oh = 0, om = 0;
            if (!Digits(text, p, 2, oh)) return false;
            if (p < text.size() && text[p] == ':') ++p;
            if (!Digits(text, p, 2, om) || oh > 23 || om > 59) return false;
            // Local time minus its offset is UTC, so seconds may turn negative or pass 86400 and
            // move the day: 1970-01-01T00:30+02:00 gives 1800 - 7200 = -5400, hence day -0.0625.
            seconds -= sign * (oh * 3600.0 + om * 60.0);
        }
    }
    // Leftover text makes the whole date invalid, including a zone that follows a date without a
    // time. The output is assigned only after this test.
    if (p != text.size()) return false;
    daysSinceEpoch = static_cast<double>(sys_days(date).time_since_epoch().count()) + seconds / 86400.0;
    return true;
}

// Tests the shape only: "2020-99" passes here although ParseIsoDate refuses it.
bool LooksLikeIsoDate(const std::string& text) {
    if (text.size() < 5) return false;
    for (size_t i = 0; i < 4; ++i)
        if (!IsDigit(text[i])) return false;
    if (text[4] != '-') return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return IsDigit(c) || c == '-' || c == ':' || c == '.' || c == ',' || c == '+' || c == 'T' ||
               c == 't' || c == 'Z' || c == 'z' || c == ' ';
    });
}

std::string IsoDayText(double daysSinceEpoch) {
    using namespace std::chrono;
    // Floor keeps times before 1970 on their own day: -0.0625 belongs to day -1, 1969-12-31, where
    // a plain cast would give day 0.
    const year_month_day date{sys_days{days{static_cast<long>(std::floor(daysSinceEpoch))}}};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

bool SeriesCalendar::FromDates(const std::vector<std::string>& dates, const std::vector<std::string>& names,
                               SeriesCalendar& calendar, std::string& error) {
    using namespace std::chrono;
    // Cleared first, so a failed call leaves an empty calendar rather than the previous one.
    calendar = SeriesCalendar();
    auto name = [&](size_t i) {
        return "date " + std::to_string(i + 1) + (i < names.size() ? " (" + names[i] + ")" : std::string());
    };
    size_t dated = 0;
    size_t firstUndated = dates.size();
    for (size_t i = 0; i < dates.size(); ++i) {
        if (!Trimmed(dates[i]).empty()) ++dated;
        else if (firstUndated == dates.size()) firstUndated = i;
    }
    // A list without dates is valid: the calendar stays empty and error is not touched.
    if (dated == 0) return true;
    if (dated < dates.size()) {
        error = "the image list gives a calendar date to " + std::to_string(dated) + " of its " +
                std::to_string(dates.size()) + " entries: give every entry its date, or none; " +
                name(firstUndated) + " has none";
        return false;
    }
    std::vector<double> epochDays(dates.size());
    for (size_t i = 0; i < dates.size(); ++i) {
        if (!ParseIsoDate(Trimmed(dates[i]), epochDays[i])) {
            error = "the image list's " + name(i) + " has \"" + Trimmed(dates[i]) +
                    "\", which is not a date (YYYY-MM-DD, optionally with a time)";
            return false;
        }
        // Compares UTC instants, so two images on one day are accepted if their times increase,
        // while equal instants are refused.
        if (i > 0 && !(epochDays[i] > epochDays[i - 1])) {
            error = "the dates of the image list must increase: " + name(i - 1) + " is " + Trimmed(dates[i - 1]) +
                    " and " + name(i) + " is " + Trimmed(dates[i]);
            return false;
        }
    }
    const year_month_day first{sys_days{days{static_cast<long>(std::floor(epochDays.front()))}}};
    const double jan1 = static_cast<double>(
        sys_days(year_month_day{first.year(), January, day{1}}).time_since_epoch().count());
    // Days keep counting across years and keep their fraction: with a first date of 2021-03-01
    // that date is day 60, and 2022-01-01 is day 366.
    for (double& value : epochDays) value = value - jan1 + 1.0;
    calendar.days_ = std::move(epochDays);
    calendar.origin_ = IsoDayText(jan1);
    return true;
}

// Takes days and origin as given, without checking order or format.
SeriesCalendar SeriesCalendar::FromDays(std::vector<double> days, std::string origin) {
    SeriesCalendar calendar;
    calendar.days_ = std::move(days);
    calendar.origin_ = std::move(origin);
    return calendar;
}

double SeriesCalendar::MedianSpacingDays() const {
    if (days_.size() < 2) return 0.0;
    std::vector<double> steps(days_.size() - 1);
    for (size_t i = 1; i < days_.size(); ++i) steps[i - 1] = days_[i] - days_[i - 1];
    std::sort(steps.begin(), steps.end());
    const size_t n = steps.size();
    // An even number of steps averages the middle two: 7 and 8 give 7.5.
    return n % 2 ? steps[n / 2] : (steps[n / 2 - 1] + steps[n / 2]) / 2.0;
}

int SeriesCalendar::MedianSpacing() const {
    if (days_.size() < 2) return 0;
    // Halves go to the even number (7.5 gives 8, 4.5 gives 4), as the Python
    // module rounds: both give a series the same SampleRate.
    return std::max(1, static_cast<int>(std::nearbyint(MedianSpacingDays())));
}

std::vector<std::pair<std::string, std::string>> DayOneMetadata(const SeriesCalendar& calendar) {
    double epochDay = 0.0;
    // The origin is day 1, so the units count from the day before: origin 2021-01-01 gives "days
    // since 2020-12-31". An origin that does not parse yields no metadata.
    if (!calendar.IsDated() || !ParseIsoDate(calendar.Origin(), epochDay)) return {};
    return {{"day_one", calendar.Origin()}, {"units", "days since " + IsoDayText(epochDay - 1.0)}};
}

}  // namespace orvi
