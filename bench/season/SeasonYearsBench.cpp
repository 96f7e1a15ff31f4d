// The pixel rule on a three-year dated dekad profile (108 dates, one hump a
// year) cut into calendar season-years, against the same rule on one year of
// it (36 dates): CPU time per profile, per season-year and per date, median
// of batches timed on this thread's CPU clock (the machine is shared).
#include "params/SeriesCalendar.h"
#include "season/PixelRule.h"
#include "season/Preparation.h"
#include "season/SeasonYears.h"
#include "trace/TraceStream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <time.h>
#include <vector>

namespace {

constexpr int kProfiles = 64;
constexpr int kYears = 3;
constexpr int kDatesPerYear = 36;

// Seconds and nanoseconds are both brought to microseconds, so only the difference of two readings
// on the same thread means anything.
double ThreadCpuMicroseconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

// The dekad dates of 2019-2021 and, per pixel, their values: a base line,
// one hump a year of varying height, top and width, a little noise.
orvi::SeriesCalendar Calendar() {
    // Three dates a month give 36 a year and 108 over the three years, in ascending order, which
    // is what lets the first kDatesPerYear days stand for the first year.
    std::vector<std::string> dates;
    for (int y = 2019; y < 2019 + kYears; ++y)
        for (int m = 1; m <= 12; ++m)
            for (int d : {1, 11, 21}) {
                char text[16];
                std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
                dates.push_back(text);
            }
    orvi::SeriesCalendar calendar;
    std::string error;
    orvi::SeriesCalendar::FromDates(dates, {}, calendar, error);
    return calendar;
}

// The fixed seed makes runs with the same standard library measure the same values. Base, hump
// parameters and noise come from one generator, so adding or moving a draw changes every value
// after it.
std::vector<std::vector<double>> Profiles(const std::vector<double>& days) {
    std::mt19937 random(108);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<std::vector<double>> profiles;
    for (int p = 0; p < kProfiles; ++p) {
        const double base = 0.12 + 0.1 * u(random);
        double tops[kYears], widths[kYears], amplitudes[kYears];
        for (int y = 0; y < kYears; ++y) {
            // Day numbers run on across the years: for y = 1 the top falls between days 515.25 and
            // 595.25.
            tops[y] = 365.25 * y + 150 + 80 * u(random);
            widths[y] = 30 + 25 * u(random);
            amplitudes[y] = 0.35 + 0.3 * u(random);
        }
        std::vector<double> values;
        for (double day : days) {
            double v = base + 0.02 * (u(random) - 0.5);
            // Every hump is added on every day, so the tail of one year's hump runs smoothly into
            // the next year.
            for (int y = 0; y < kYears; ++y)
                v += amplitudes[y] * std::exp(-(day - tops[y]) * (day - tops[y]) / (2 * widths[y] * widths[y]));
            values.push_back(v);
        }
        profiles.push_back(values);
    }
    return profiles;
}

// The median is in microseconds; found counts seasons over one pass through the kProfiles
// profiles, so a profile can add one per season-year.
struct Figure {
    double cpuPerProfile;
    int found;
};

// Median CPU time per profile of `dates` dates cut by `plan`.
Figure Time(const orvi::SeasonYears& plan, const std::vector<double>& days,
            const std::vector<std::vector<double>>& profiles, int dates) {
    matrix profile(dates, kSignalColumns);
    std::vector<orvi::YearSeason> out;
    orvi::SeasonYearWork work;
    // Matrix rows count from 1 and the vectors from 0. With 36 dates only the start of each
    // 108-value profile is read, so both timings work on the same pixels.
    auto run = [&](int p) {
        const std::vector<double>& values = profiles[static_cast<size_t>(p % kProfiles)];
        for (int k = 1; k <= dates; ++k) {
            profile(k, kDayColumn) = days[static_cast<size_t>(k - 1)];
            profile(k, kRawColumn) = values[static_cast<size_t>(k - 1)];
        }
        orvi::DetectSeasonYears(profile, plan, out, work);
        int found = 0;
        for (const orvi::YearSeason& y : out) found += y.report.outcome == PixelOutcome::Found;
        return found;
    };
    int found = 0;
    // This untimed pass counts the seasons and also warms up the matrix, out and work, which later
    // calls reuse.
    for (int p = 0; p < kProfiles; ++p) found += run(p);
    constexpr int kBatches = 31;
    // Keeps the dates per batch nearly equal: 4096 profiles of 36 dates, or 4096 / 3 = 1365 of
    // 108, about 147,000 either way. Fewer than kDatesPerYear dates would divide by zero.
    const int batch = 4096 / (dates / kDatesPerYear);
    std::vector<double> cpu;
    // Volatile writes keep the compiler from dropping the detection results as unused.
    volatile int sink = 0;
    for (int b = 0; b < kBatches; ++b) {
        const double start = ThreadCpuMicroseconds();
        for (int p = 0; p < batch; ++p) sink = sink + run(p);
        cpu.push_back((ThreadCpuMicroseconds() - start) / batch);
    }
    std::sort(cpu.begin(), cpu.end());
    // With 31 sorted batches, index 15 is the exact middle.
    return {cpu[kBatches / 2], found};
}

}  // namespace

int main() {
    // Rejected candidates are traced to "stdout.txt": keep it out of the caller's folder.
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "orvi-bench-season-years";
    // The folder must exist before current_path, which throws otherwise; one left by an earlier
    // run is accepted.
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);

    const orvi::SeriesCalendar calendar = Calendar();
    const std::vector<double>& days = calendar.Days();
    const std::vector<std::vector<double>> profiles = Profiles(days);
    ParamSet params;
    // A nominal step: the gap after the 21st is really 8 to 11 days, depending on the month.
    params.SampleRate = 10;

    const std::vector<double> firstYear(days.begin(), days.begin() + kDatesPerYear);
    // Both plans take the same origin, so a day number means the same date in each.
    const orvi::SeasonYears one = orvi::SeasonYears::Plan(firstYear, calendar.Origin(), params);
    const orvi::SeasonYears three = orvi::SeasonYears::Plan(days, calendar.Origin(), params);
    const Figure a = Time(one, firstYear, profiles, kDatesPerYear);
    const Figure b = Time(three, days, profiles, static_cast<int>(days.size()));
    std::printf("One year of dekads (36 dates, one season-year, as always): %d of %d seasons found\n"
                "  median %.2f us CPU per profile, %.1f ns per date\n",
                a.found, kProfiles, a.cpuPerProfile, 1e3 * a.cpuPerProfile / kDatesPerYear);
    // The last figure divides the cost per season-year by the one-year cost: 330 us over 3
    // season-years against 100 us would print 1.10.
    std::printf("Three years of dekads (108 dates, %zu season-years, margin %d days): %d of %d seasons found\n"
                "  median %.2f us CPU per profile, %.2f us per season-year, %.1f ns per date\n"
                "  %.2f x the one-year profile per season-year\n",
                three.size(), orvi::SeasonYearMarginDays(params), b.found, kProfiles * kYears, b.cpuPerProfile,
                b.cpuPerProfile / static_cast<double>(three.size()), 1e3 * b.cpuPerProfile / static_cast<double>(days.size()),
                b.cpuPerProfile / static_cast<double>(three.size()) / a.cpuPerProfile);
    trace_out.close();
    return 0;
}
