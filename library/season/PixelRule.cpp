#include "season/PixelRule.h"

#include "season/Detection.h"
#include "season/Preparation.h"

std::optional<matrix> DetectPixelSeason(matrix& profile, const ParamSet& params, PixelReport& report) {
    report = PixelReport();
    const int n = profile.rows();
    const long stride = profile.cols();
    int missing = 0;
    if (n > 0) {
        const double* value = &profile(1, kRawColumn);
        for (int k = 0; k < n; ++k, value += stride)
            if (*value == MISSING_VALUE) ++missing;
    }
    std::optional<matrix> result;  // returned in place on every path
    if (missing > MaxMissingDates(params, n)) return result;
    SignalMends mends;
    result.emplace(ProcessSignal(profile, params, 0, "", &mends));
    report.filled = mends.filled;
    // A season always has its onset level.
    report.outcome = (*result)(orvi::SeasonResultEntry("OnsetLevel")) == MISSING_VALUE ? PixelOutcome::NoSeason
                                                                                      : PixelOutcome::Found;
    return result;
}
