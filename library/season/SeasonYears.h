// One season per season-year: a series is cut into season-years and the pixel
// rule (DetectPixelSeason) runs on each of them.
//
// Which season-years a series covers:
// - SeasonYearStart set (month and day, "07-01"): season-year y begins on that
//   day of calendar year y and ends the day before it begins in y + 1. A start
//   on 29 February begins on 1 March in years without one.
// - SeasonYearStart not set and the series spans more than a year (last day -
//   first day > 366): season-years are the calendar years.
// - Otherwise the whole series is one season-year, detected exactly as a
//   series always was: the same profile, the same days, the same parameters.
//   So is a series of no dates, and one whose days lie more than some ten
//   thousand years from day 1 (no calendar reckons them).
// Every season-year holding at least one of the series' dates is listed, so
// a series that begins or ends part-way through a season-year gives a partial
// one there; one that lies inside a gap of the series is listed without dates
// and never processed.
//
// A series without calendar dates (days from the parameters' SampleRate and
// DayOfImage) is read as if day 1 were 1 January of a year of 365 days, every
// year of 365 days; its season-years are labelled 1, 2, ... (the year holding
// day 1 is year 1) and have no calendar date.
//
// What a season-year's detection sees:
// - Its profile: the dates of the season-year proper plus those up to
//   SeasonYearMargin days before and after it (see kDefaultSeasonYearMargin),
//   so that the smoother and the base line see the curve on both sides of the
//   year's edges as in a continuous series.
// - Its days count from the season-year's day 1 (its first day is day 1,
//   dates of the margin before are day 0 or less); every time in its result
//   (OnsetTime, MaxTime, PlateauStartTime, PlateauEndTime) is such a day. The
//   season-year's DayOne() turns them into dates.
// - SeasonBeginMin and SeasonEndMax bound the search as they always do (in
//   samples of SampleRate days), counted from the season-year's day 1 (for a
//   season-year the series enters part-way, less the samples it misses).
//   Where they leave a side open (SeasonBeginMin below 2 x SampleRate, or
//   SeasonEndMax reaching the season-year's last date, as the defaults do) the
//   search goes on into the margin on that side, so that a rise begun before
//   the season-year is measured from its onset and a plateau that ends after
//   it is measured to its end.
// - The missing-data rule (MaxMissing, a count or a percentage) counts the
//   missing dates of the season-year proper only, the percentage of its own
//   dates: margin dates belong to the neighbouring season-years and count
//   there.
// - A season belongs to the season-year that holds its maximum (MaxTime from
//   day 1 up to the season-year's last day, included). A season whose maximum
//   lies in the margin before is the previous season-year's: the search starts
//   again after that maximum, for this season-year's own season. A season
//   whose maximum lies in the margin after is the next season-year's: it is
//   dropped here (no season), and found there.
#pragma once

#include "matrix/Calcmat.h"
#include "params/ParamSet.h"
#include "params/SeriesCalendar.h"
#include "season/PixelRule.h"

#include <optional>
#include <string>
#include <vector>

namespace orvi {

// The margin when SeasonYearMargin is not set: 90 days. The 4253H-twice
// smoother reaches about seven samples to each side (70 days of ten-day
// dates), and a quarter of a year lets a season that rises in the last months
// before the season-year begins be measured from its onset, while keeping the
// profile short (a dekad series' season-year profile holds 36 + 18 dates).
constexpr int kDefaultSeasonYearMargin = 90;

// The margin a parameter set asks for, in days.
int SeasonYearMarginDays(const ParamSet& params);

// One season-year of a series.
struct SeasonYear {
    int label = 0;             // the calendar year in which it begins (1, 2, ... without dates)
    std::string dayOne;        // "YYYY-MM-DD" of its day 1; "" for a series without dates
    double seriesDayOne = 1;   // the series' day that is its day 1
    double length = 0;         // its days (365 or 366)
    // Its own dates, 1-based dates of the series (first > last: none).
    int first = 1, last = 0;
    // The dates of its profile, margins included.
    int profileFirst = 1, profileLast = 0;
    // Its profile's first row of the search when the start is not reopened.
    int searchFirst = 1;
    // The parameters its profile is detected with: the run's, with the search
    // interval placed in the profile and the missing-data rule left to
    // DetectSeasonYears (which counts the season-year's own dates).
    ParamSet params;

    int OwnDates() const { return last >= first ? last - first + 1 : 0; }
    int ProfileDates() const { return profileLast >= profileFirst ? profileLast - profileFirst + 1 : 0; }
};

class SeasonYears {
public:
    // The season-years of a series whose date k (from 1) is on day days[k-1];
    // `origin` is the date of day 1 ("YYYY-01-01" as SeriesCalendar gives it,
    // "" for a series without dates).
    static SeasonYears Plan(const std::vector<double>& days, const std::string& origin, const ParamSet& params);
    // The same for the `dates` dates of a series with this calendar (without
    // calendar dates, the parameters' SampleRate and DayOfImage give the days).
    static SeasonYears Plan(const SeriesCalendar& calendar, int dates, const ParamSet& params);

    // The whole series as one season-year, detected as a series always was.
    bool Single() const { return single_; }
    const std::vector<SeasonYear>& Years() const { return years_; }
    size_t size() const { return years_.size(); }
    const SeasonYear& operator[](size_t i) const { return years_[i]; }
    // The parameters of the run.
    const ParamSet& Params() const { return params_; }
    int Dates() const { return dates_; }

private:
    bool single_ = true;
    int dates_ = 0;
    ParamSet params_;
    std::vector<SeasonYear> years_;
};

// What became of one season-year of a pixel.
struct YearSeason {
    int year = 0;                   // the season-year's label
    std::optional<matrix> season;   // its SeasonResult; nothing when not processed
    PixelReport report;
    // A season was found whose maximum lies after the season-year: it was
    // dropped (the result says no season), the next season-year has it.
    bool maximumAfter = false;
};

// Reusable work matrices of DetectSeasonYears (one per thread).
struct SeasonYearWork {
    matrix profile;
    ParamSet params;
};

// Detects the season of each season-year of one pixel. `profile` is the
// series' SignalMatrix (columns 1, day, and 2, value or MISSING_VALUE, filled;
// at least kSignalMinColumns columns); `out` receives one entry per
// season-year, in order. A single season-year is detected on `profile` itself
// (its working columns are then written, as DetectPixelSeason does); with
// several, `profile` is only read and each season-year's profile is built in
// `work`.
// `measureAll` measures every quantity of the table, as DetectPixelSeason's.
void DetectSeasonYears(matrix& profile, const SeasonYears& years, std::vector<YearSeason>& out,
                       SeasonYearWork& work, bool measureAll = false);
std::vector<YearSeason> DetectSeasonYears(matrix& profile, const SeasonYears& years, bool measureAll = false);

}  // namespace orvi
