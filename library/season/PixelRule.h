// The rule every runner applies to the profile of one pixel of a series (the
// whole-map run on threads or processes, the Python module's stacks): screen
// it for missing dates, detect its season, and say what became of it.
#pragma once

#include "matrix/Calcmat.h"
#include "params/ParamSet.h"

#include <optional>

// A profile with more missing dates than this is not processed, unless the
// parameters set another limit (MaxMissing, see MaxMissingDates).
constexpr int kMaxMissingDates = kDefaultMaxMissing;

enum class PixelOutcome {
    Skipped,   // too many missing dates: not processed
    NoSeason,  // processed, no season found
    Found,     // processed, a season found
};

// What became of one pixel besides its quantities.
struct PixelReport {
    PixelOutcome outcome = PixelOutcome::Skipped;
    int filled = 0;  // missing dates filled before the detection
};

// `profile` is a SignalMatrix whose columns 1 (day) and 2 (value,
// MISSING_VALUE when missing) are filled. Returns the SeasonResult, or nothing
// when the pixel is skipped. (The result is made once, in place: the pixel
// loop calls this for every pixel.)
std::optional<matrix> DetectPixelSeason(matrix& profile, const ParamSet& params, PixelReport& report);
