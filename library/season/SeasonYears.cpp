#include "season/SeasonYears.h"

#include "params/SeasonQuantities.h"
#include "season/Preparation.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>

namespace orvi {
namespace {

using namespace std::chrono;

// Day of the year (1 January: 1) of a month and day in a year of 365 days; 29
// February is 1 March there.
int NominalDayOfYear(int month, int dayOfMonth) {
    static constexpr int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    if (month == 2 && dayOfMonth == 29) return 60;
    return kBefore[month - 1] + dayOfMonth;
}

// Days since 1970-01-01 of a month and day of calendar year y; 29 February is
// 1 March in a year without it.
long EpochDay(int y, int month, int dayOfMonth) {
    year_month_day date{year{y}, std::chrono::month{static_cast<unsigned>(month)},
                        day{static_cast<unsigned>(dayOfMonth)}};
    if (!date.ok()) date = year_month_day{year{y}, March, day{1}};
    return sys_days(date).time_since_epoch().count();
}

// Places the search interval of rows first..last of a season-year's profile in
// its parameters: ProcessSignal searches rows SeasonBeginMin / SampleRate ..
// SeasonEndMax / SampleRate. A row number whose product with SampleRate does
// not fit leaves the search empty.
void PlaceSearch(ParamSet& params, long long first, long long last) {
    const long long rate = params.SampleRate;
    if (rate <= 0) return;  // the detection finds nothing on such a rate anyway
    if (first * rate > INT_MAX || first < 1) {
        params.SeasonBeginMin = INT_MAX;
        params.SeasonEndMax = 0;
        return;
    }
    params.SeasonBeginMin = static_cast<int32_t>(first * rate);
    params.SeasonEndMax = static_cast<int32_t>(std::clamp<long long>(last * rate, 0, INT_MAX));
}

// The calendar year of a day counted since 1970-01-01.
int CalendarYear(double epochDay) {
    const sys_days date{std::chrono::days{static_cast<long>(std::floor(epochDay))}};
    return static_cast<int>(year_month_day{date}.year());
}

}  // namespace

int SeasonYearMarginDays(const ParamSet& params) {
    return params.SeasonYearMargin >= 0 ? params.SeasonYearMargin : kDefaultSeasonYearMargin;
}

SeasonYears SeasonYears::Plan(const SeriesCalendar& calendar, int dates, const ParamSet& params) {
    std::vector<double> days(static_cast<size_t>(std::max(dates, 0)));
    for (int k = 1; k <= dates; ++k)
        days[static_cast<size_t>(k - 1)] = calendar.Day(k, params.SampleRate, params.DayOfImage);
    return Plan(days, calendar.IsDated() ? calendar.Origin() : std::string(), params);
}

SeasonYears SeasonYears::Plan(const std::vector<double>& days, const std::string& origin, const ParamSet& params) {
    SeasonYears plan;
    plan.params_ = params;
    plan.dates_ = static_cast<int>(days.size());
    const int n = plan.dates_;
    double originEpoch = 0.0;
    const bool dated = !origin.empty() && ParseIsoDate(origin, originEpoch);
    const bool startSet = params.SeasonYearStartMonth >= 1 && params.SeasonYearStartMonth <= 12 &&
                          params.SeasonYearStartDay >= 1;
    const bool longSeries = n >= 2 && days.back() - days.front() > 366.0;
    // Days beyond some ten thousand years from day 1 are no calendar's: such a
    // series is detected whole rather than cut into millions of season-years.
    constexpr double kMostDays = 3'660'000.0;
    const bool reckonable = n > 0 && std::abs(days.front()) < kMostDays && std::abs(days.back()) < kMostDays;

    if ((!startSet && !longSeries) || !reckonable) {
        // The whole series, as it always was detected.
        SeasonYear whole;
        if (dated) {
            whole.label = CalendarYear(originEpoch);
            whole.dayOne = origin;
        } else {
            whole.label = 1;
        }
        whole.seriesDayOne = 1.0;
        whole.length = dated && year{whole.label}.is_leap() ? 366 : 365;
        whole.first = whole.profileFirst = whole.searchFirst = 1;
        whole.last = whole.profileLast = n;
        whole.params = params;
        plan.years_.push_back(std::move(whole));
        plan.single_ = true;
        return plan;
    }
    plan.single_ = false;

    const int month = startSet ? params.SeasonYearStartMonth : 1;
    const int dayOfMonth = startSet ? params.SeasonYearStartDay : 1;
    // The series' day on which season-year y begins.
    const std::function<double(int)> startOf = [&](int y) -> double {
        if (dated) return static_cast<double>(EpochDay(y, month, dayOfMonth)) - originEpoch + 1.0;
        return (y - 1) * 365.0 + NominalDayOfYear(month, dayOfMonth);
    };
    // The calendar year of the first date, then the season-year holding it.
    int y = dated ? CalendarYear(originEpoch + days.front() - 1.0)
                  : static_cast<int>(std::floor((days.front() - 1.0) / 365.0)) + 1;
    while (startOf(y) > days.front()) --y;
    while (startOf(y + 1) <= days.front()) ++y;

    const double margin = SeasonYearMarginDays(params);
    const long long rate = params.SampleRate;
    for (; startOf(y) <= days.back(); ++y) {
        SeasonYear year;
        year.label = y;
        year.seriesDayOne = startOf(y);
        const double next = startOf(y + 1);
        year.length = next - year.seriesDayOne;
        if (dated) year.dayOne = IsoDayText(originEpoch + year.seriesDayOne - 1.0);
        // Own dates: year.seriesDayOne <= day < next; profile: margin days more on each side.
        auto firstAtOrAfter = [&](double day) {
            return static_cast<int>(std::lower_bound(days.begin(), days.end(), day) - days.begin()) + 1;
        };
        year.first = firstAtOrAfter(year.seriesDayOne);
        year.last = firstAtOrAfter(next) - 1;
        year.profileFirst = firstAtOrAfter(year.seriesDayOne - margin);
        year.profileLast = firstAtOrAfter(next + margin) - 1;
        if (year.OwnDates() == 0) {
            // A season-year inside a gap of the series: nothing to detect.
            year.profileFirst = year.first;
            year.profileLast = year.first - 1;
        }

        // The search interval: SeasonBeginMin and SeasonEndMax counted from
        // the season-year's day 1, open sides reaching into the margins.
        year.params = params;
        year.params.MaxMissing = INT_MAX;  // counted on the season-year's own dates instead
        year.params.MaxMissingIsPercent = 0;
        const long long before = year.first - year.profileFirst;
        if (rate > 0 && year.OwnDates() > 0) {
            // Samples of the season-year before its first date (a season-year
            // that the series enters part-way): the window's samples count
            // from day 1.
            const double firstDay = days[static_cast<size_t>(year.first - 1)] - year.seriesDayOne + 1.0;
            const long long leading = std::max(0LL, static_cast<long long>(std::floor((firstDay - 1.0) / rate)));
            const bool openStart = params.SeasonBeginMin / rate <= 1;
            const long long firstInYear = std::max<long long>(1, params.SeasonBeginMin / rate - leading);
            const long long lastInYear = params.SeasonEndMax / rate - leading;
            const bool openEnd = lastInYear >= year.OwnDates();
            const long long searchFirst = openStart ? 1 : before + firstInYear;
            const long long searchLast = openEnd ? year.ProfileDates() : before + lastInYear;
            year.searchFirst = static_cast<int>(std::min<long long>(searchFirst, INT_MAX));
            PlaceSearch(year.params, searchFirst, searchLast);
        }
        plan.years_.push_back(std::move(year));
    }
    return plan;
}

namespace {

// Builds a season-year's profile: its dates' days from its day 1 and values.
void BuildYearProfile(const matrix& series, const SeasonYear& year, matrix& profile) {
    const int rows = year.ProfileDates();
    if (profile.rows() != rows || profile.cols() != kSignalColumns)
        profile = matrix(rows, kSignalColumns);
    else
        profile.fill(0.0);
    const double shift = year.seriesDayOne - 1.0;
    for (int r = 1; r <= rows; ++r) {
        const int k = year.profileFirst + r - 1;
        profile(r, kDayColumn) = series(k, kDayColumn) - shift;
        profile(r, kRawColumn) = series(k, kRawColumn);
    }
}

void DetectOneYear(const matrix& series, const SeasonYear& year, const ParamSet& run, YearSeason& out,
                   SeasonYearWork& work, bool measureAll) {
    out.year = year.label;
    out.season.reset();
    out.report = PixelReport();
    out.maximumAfter = false;
    if (year.OwnDates() == 0) return;
    int missing = 0;
    for (int k = year.first; k <= year.last; ++k)
        if (series(k, kRawColumn) == MISSING_VALUE) ++missing;
    if (missing > MaxMissingDates(run, year.OwnDates())) return;

    // The season-year's parameters, copied only when the search starts again.
    const ParamSet* params = &year.params;
    const int rate = year.params.SampleRate;
    int searchFirst = year.searchFirst;
    for (;;) {
        BuildYearProfile(series, year, work.profile);
        out.season = DetectPixelSeason(work.profile, *params, out.report, measureAll);
        if (out.report.outcome != PixelOutcome::Found) return;
        const double maxTime = (*out.season)(SeasonResultEntry("MaxTime"));
        if (maxTime >= 1.0 && maxTime < year.length + 1.0) return;
        if (maxTime >= 1.0) {
            // The next season-year's season.
            out.season->fill(MISSING_VALUE);
            out.report.outcome = PixelOutcome::NoSeason;
            out.maximumAfter = true;
            return;
        }
        // The previous season-year's season: search again from its maximum on.
        int top = searchFirst;
        while (top < work.profile.rows() && work.profile(top + 1, kDayColumn) <= maxTime) ++top;
        if (top <= searchFirst) top = searchFirst + 1;
        if (rate <= 0 || top >= year.ProfileDates()) {
            out.season->fill(MISSING_VALUE);
            out.report.outcome = PixelOutcome::NoSeason;
            return;
        }
        searchFirst = top;
        if (params != &work.params) {
            work.params = year.params;
            params = &work.params;
        }
        PlaceSearch(work.params, searchFirst, work.params.SeasonEndMax / rate);
    }
}

}  // namespace

void DetectSeasonYears(matrix& profile, const SeasonYears& years, std::vector<YearSeason>& out,
                       SeasonYearWork& work, bool measureAll) {
    out.resize(years.size());
    if (years.Single()) {
        if (years.size() == 1) {
            out[0].year = years[0].label;
            out[0].maximumAfter = false;
            out[0].season = DetectPixelSeason(profile, years.Params(), out[0].report, measureAll);
        }
        return;
    }
    for (size_t i = 0; i < years.size(); ++i) DetectOneYear(profile, years[i], years.Params(), out[i], work, measureAll);
}

std::vector<YearSeason> DetectSeasonYears(matrix& profile, const SeasonYears& years, bool measureAll) {
    std::vector<YearSeason> out;
    SeasonYearWork work;
    DetectSeasonYears(profile, years, out, work, measureAll);
    return out;
}

}  // namespace orvi
