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
    int filled = 0;   // missing dates filled before the detection
    int missing = 0;  // its missing dates
    int dates = 0;    // its dates
};

// The quality band: one code per pixel, bit fields of what became of it.
//   bits 0-1  status: 0 not covered (no date holds a value), 1 not processed
//             (more than kMaxMissingDates missing dates), 2 processed and no
//             season found, 3 processed and a season found
//   bit 2     1 when missing dates were filled by interpolation in time
//             before the detection
//   bits 3-6  the number of missing dates, 15 for 15 or more
//   bit 7     0
// Codes are 0..127: an IDA quality image stores them as they are (slope 1,
// offset 0), a GeoTIFF one as Float32 values.
enum QualityStatus : int { kNotCovered = 0, kNotProcessed = 1, kNoSeason = 2, kSeasonFound = 3 };
constexpr int kQualityStatusMask = 0x3;
constexpr int kQualityFilledBit = 0x4;
constexpr int kQualityMissingShift = 3;
constexpr int kQualityMissingMax = 15;
int QualityCode(const PixelReport& report);
// The bit layout above in one line, for the band's description.
const char* QualityBandDescription();

// `profile` is a SignalMatrix whose columns 1 (day) and 2 (value,
// MISSING_VALUE when missing) are filled. Returns the SeasonResult, or nothing
// when the pixel is skipped. (The result is made once, in place: the pixel
// loop calls this for every pixel.) `measure_all` as for ProcessSignal.
std::optional<matrix> DetectPixelSeason(matrix& profile, const ParamSet& params, PixelReport& report,
                                        bool measure_all = false);
