// The season quantities: one row per quantity the detection measures, in the
// order of the SeasonResult (row q is its entry q + 1).
//
// Every place that names, selects, stores or prints a quantity reads this
// table: the SeasonResult's size and names (season/Detection.h), the parameter
// file's result flags (read, written and defaulted by ParamSet), the result
// images of the whole-map run (file names, titles, value coding), the
// dialog's check boxes, the command line's "Name = value" lines and JSON, and
// the Python module (orvi.QUANTITIES, orvi.QUANTITY_TABLE, orvi.xr). Adding a
// quantity is one row here, the ParamSet member its flag names, and the line
// of ProcessSignal that stores its value.
//
// The table lives beside ParamSet rather than in season/: the parameter set
// reads and writes the flags, and season/ builds on params/.
#pragma once

#include "params/ParamSet.h"

#include <cstdint>
#include <iterator>
#include <string_view>

namespace orvi {

enum class QuantityUnit {
    Index,        // a level, in the units of the decoded values (the vegetation index)
    Days,         // days on the series' scale: a date or a duration
    IndexDays,    // an area under the curve: index times days
    IndexPerDay,  // a rate of change: index per day
};

// How an IDA result image (one byte a pixel) codes a quantity.
enum class IdaCoding {
    Scaled,    // the template's scale; a time (isTime) with slope 1 from SeasonBeginMin
    Duration,  // a number of days: slope 1 from 0
    None,      // no byte coding holds it: GeoTIFF (Float32) results only
};

struct SeasonQuantity {
    // How traces, the command line, JSON, the module and the result images'
    // titles and descriptions name it.
    const char* name;
    // Its check box in the parameter dialog.
    const char* label;
    QuantityUnit unit;
    // A day of the series' scale (a date, not a duration): IDA result images
    // code it with slope 1 from SeasonBeginMin instead of the template's scale.
    bool isTime;
    // Keyword of the parameter file for the flag that asks for its result
    // image, and the set's member that holds the flag.
    const char* paramKey;
    int32_t ParamSet::*flag;
    // Result image name: GenericFileName + suffix + ".img" (or ".tif").
    const char* resultSuffix;
    // Measured on the plateau: the dialog enables the plateau cut-off while
    // the result of one such quantity is asked for.
    bool usesPlateauCutOff;
    // Asked for only by name: its flag defaults to 0, the parameter file
    // holds its key only when set, and the text outputs show it only when
    // asked for. The eight rows the file formats fix are not.
    bool optIn = false;
    IdaCoding ida = IdaCoding::Scaled;
};

// clang-format off
inline constexpr SeasonQuantity kSeasonQuantityTable[] = {
    // name               label                    unit                 time   key                     flag                             suffix              plateau
    {"BaseLine",          "Base line",             QuantityUnit::Index, false, "ProcBaseLine",         &ParamSet::ProcBaseLine,         "BaseLine",         false},
    {"OnsetLevel",        "Onset level",           QuantityUnit::Index, false, "ProcOnsetLevel",       &ParamSet::ProcOnsetLevel,       "OnsetLevel",       false},
    {"OnsetTime",         "Onset date",            QuantityUnit::Days,  true,  "ProcOnsetTime",        &ParamSet::ProcOnsetTime,        "OnsetTime",        false},
    {"MaxLevel",          "Max level",             QuantityUnit::Index, false, "ProcMaxLevel",         &ParamSet::ProcMaxLevel,         "MaxLevel",         false},
    {"MaxTime",           "Max date",              QuantityUnit::Days,  true,  "ProcMaxTime",          &ParamSet::ProcMaxTime,          "MaxTime",          false},
    {"PlateauLevel",      "Plateau level",         QuantityUnit::Index, false, "ProcPlateauLevel",     &ParamSet::ProcPlateauLevel,     "PlateauLevel",     true},
    {"PlateauStartTime",  "Date of start plateau", QuantityUnit::Days,  true,  "ProcPlateauStartTime", &ParamSet::ProcPlateauStartTime, "PlateauStartTime", true},
    {"PlateauEndTime",    "Date of end plateau",   QuantityUnit::Days,  true,  "ProcPlateauEndTime",   &ParamSet::ProcPlateauEndTime,   "PlateauEndTime",   true},
    // Measured against the season's amplitude (MaxLevel - BaseLine); see season/SeasonMetrics.h.
    // name               label                    unit                       time   key                    flag                            suffix             plateau optIn ida
    {"StartOfSeason",     "Start of season",       QuantityUnit::Days,        true,  "ProcStartOfSeason",   &ParamSet::ProcStartOfSeason,   "StartOfSeason",   false,  true, IdaCoding::Scaled},
    {"EndOfSeason",       "End of season",         QuantityUnit::Days,        true,  "ProcEndOfSeason",     &ParamSet::ProcEndOfSeason,     "EndOfSeason",     false,  true, IdaCoding::Scaled},
    {"SeasonLength",      "Season length",         QuantityUnit::Days,        false, "ProcSeasonLength",    &ParamSet::ProcSeasonLength,    "SeasonLength",    false,  true, IdaCoding::Duration},
    {"Amplitude",         "Amplitude",             QuantityUnit::Index,       false, "ProcAmplitude",       &ParamSet::ProcAmplitude,       "Amplitude",       false,  true, IdaCoding::Scaled},
    {"SmallIntegral",     "Small integral",        QuantityUnit::IndexDays,   false, "ProcSmallIntegral",   &ParamSet::ProcSmallIntegral,   "SmallIntegral",   false,  true, IdaCoding::None},
    {"LargeIntegral",     "Large integral",        QuantityUnit::IndexDays,   false, "ProcLargeIntegral",   &ParamSet::ProcLargeIntegral,   "LargeIntegral",   false,  true, IdaCoding::None},
    {"GreenUpRate",       "Green-up rate",         QuantityUnit::IndexPerDay, false, "ProcGreenUpRate",     &ParamSet::ProcGreenUpRate,     "GreenUpRate",     false,  true, IdaCoding::None},
    {"SenescenceRate",    "Senescence rate",       QuantityUnit::IndexPerDay, false, "ProcSenescenceRate",  &ParamSet::ProcSenescenceRate,  "SenescenceRate",  false,  true, IdaCoding::None},
};
// clang-format on

inline constexpr int kSeasonQuantityCount = static_cast<int>(std::size(kSeasonQuantityTable));

// "index", "days", "index*days" or "index/day".
constexpr const char* UnitText(QuantityUnit unit) {
    switch (unit) {
    case QuantityUnit::Days: return "days";
    case QuantityUnit::IndexDays: return "index*days";
    case QuantityUnit::IndexPerDay: return "index/day";
    case QuantityUnit::Index: break;
    }
    return "index";
}

// Whether a text output shows row q: the eight always; an opt-in row when its
// flag is set in `params` or everything is asked for.
inline bool ShownQuantity(int q, const ParamSet& params, bool all = false) {
    const SeasonQuantity& row = kSeasonQuantityTable[q];
    return !row.optIn || all || params.*row.flag != 0;
}

// The parameter file's opt-in switches besides the table's flags: 0 by
// default and written only when set, like the opt-in rows' flags; the
// dialog's "More quantities" group lists them after those rows.
struct OptInSwitch {
    const char* paramKey;
    int32_t ParamSet::*flag;
    const char* label;
};
inline constexpr OptInSwitch kOptInSwitches[] = {
    OptInSwitch{"ProcQualityBand", &ParamSet::ProcQualityBand, "Quality band"},
    OptInSwitch{"Season2", &ParamSet::Season2, "Second season"},
};

// The second season: with the switch Season2 set, each result asked for is
// also given for the second accepted season of the profile, named with this
// prefix ("Season2MaxTime": result images, text lines, JSON and Python fields).
inline constexpr const char* kSecondSeasonPrefix = "Season2";

// Whether `params` asks for the result of at least one opt-in row: the
// detection measures those rows only then (or when told to measure all).
inline bool AsksForOptInQuantity(const ParamSet& params) {
    for (const SeasonQuantity& row : kSeasonQuantityTable)
        if (row.optIn && params.*row.flag != 0) return true;
    return false;
}

// Entry (from 1) of the named quantity in the SeasonResult. Evaluated while
// compiling: a name that is not in the table does not compile.
consteval int SeasonResultEntry(std::string_view name) {
    for (int q = 0; q < kSeasonQuantityCount; ++q)
        if (name == kSeasonQuantityTable[q].name) return q + 1;
    throw "not a season quantity";
}

}  // namespace orvi
