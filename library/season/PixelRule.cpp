#include "season/PixelRule.h"

#include "season/Detection.h"
#include "season/Preparation.h"

PixelSeason DetectPixelSeason(matrix& profile, const ParamSet& params) {
    PixelSeason pixel;
    const int n = profile.rows();
    const long stride = profile.cols();
    int missing = 0;
    if (n > 0) {
        const double* value = &profile(1, kRawColumn);
        for (int k = 0; k < n; ++k, value += stride)
            if (*value == MISSING_VALUE) ++missing;
    }
    if (missing > kMaxMissingDates) return pixel;
    SignalMends mends;
    pixel.result = ProcessSignal(profile, params, 0, "", &mends);
    pixel.filled = mends.filled;
    pixel.outcome = pixel.result(2) == MISSING_VALUE ? PixelOutcome::NoSeason : PixelOutcome::Found;
    return pixel;
}
