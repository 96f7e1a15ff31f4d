/*
 * Screens one pixel's profile by its number of missing dates, runs the detection on what passes
 * and packs the outcome into a small integer code. DetectPixelSeason fills a PixelReport on the
 * way, and QualityCode works from that report alone, so it needs neither the profile nor the
 * result.
 */
#include "season/PixelRule.h"

#include "season/Detection.h"
#include "season/Preparation.h"

#include <algorithm>

std::optional<matrix> DetectPixelSeason(matrix& profile, const ParamSet& params, PixelReport& report,
                                        bool measure_all) {
    report = PixelReport();
    const int n = profile.rows();
    const long stride = profile.cols();
    int missing = 0;
    if (n > 0) {
        const double* value = &profile(1, kRawColumn);
        for (int k = 0; k < n; ++k, value += stride)
            if (*value == MISSING_VALUE) ++missing;
    }
    // Both counts are stored before the limit check: QualityCode needs them to tell a skipped
    // pixel with no value at all from one with too few.
    report.missing = missing;
    report.dates = n;
    std::optional<matrix> result;  // returned in place on every path
    if (missing > MaxMissingDates(params, n)) return result;
    SignalMends mends;
    result.emplace(ProcessSignal(profile, params, 0, "", &mends, measure_all));
    report.filled = mends.filled;
    // A season always has its onset level.
    report.outcome = (*result)(orvi::SeasonResultEntry("OnsetLevel")) == MISSING_VALUE ? PixelOutcome::NoSeason
                                                                                      : PixelOutcome::Found;
    return result;
}

int QualityCode(const PixelReport& report) {
    int status = kSeasonFound;
    if (report.outcome == PixelOutcome::Skipped)
        status = report.dates > 0 && report.missing >= report.dates ? kNotCovered : kNotProcessed;
    else if (report.outcome == PixelOutcome::NoSeason)
        status = kNoSeason;
    // Held to four bits: 20 missing dates become 15, and a found season with filled dates then
    // gives 3 | 4 | 120 = 127.
    const int missing = std::clamp(report.missing, 0, kQualityMissingMax);
    return status | (report.filled > 0 ? kQualityFilledBit : 0) | (missing << kQualityMissingShift);
}

const char* QualityBandDescription() {
    return "Quality: bits 0-1 status (0 not covered, 1 too many missing dates, 2 no season found, "
           "3 season found), bit 2 missing dates filled, bits 3-6 missing dates (15: 15 or more)";
}
