// The rule every runner applies to the profile of one pixel of a series (the
// whole-map run on threads or processes, the Python module's stacks): screen
// it for missing dates, detect its season, and say what became of it.
#pragma once

#include "matrix/Calcmat.h"
#include "params/ParamSet.h"

// A profile with more missing dates than this is not processed.
constexpr int kMaxMissingDates = 3;

enum class PixelOutcome {
    Skipped,   // too many missing dates: not processed
    NoSeason,  // processed, no season found
    Found,     // processed, a season found
};

struct PixelSeason {
    PixelOutcome outcome = PixelOutcome::Skipped;
    int filled = 0;  // missing dates filled before the detection
    matrix result;   // the SeasonResult; empty when skipped
};

// `profile` is a SignalMatrix whose columns 1 (day) and 2 (value,
// MISSING_VALUE when missing) are filled.
PixelSeason DetectPixelSeason(matrix& profile, const ParamSet& params);
