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
    Index,  // a level, in the units of the decoded values (the vegetation index)
    Days,   // days on the series' scale: a date or a duration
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
};
// clang-format on

inline constexpr int kSeasonQuantityCount = static_cast<int>(std::size(kSeasonQuantityTable));

// "index" or "days".
constexpr const char* UnitText(QuantityUnit unit) { return unit == QuantityUnit::Days ? "days" : "index"; }

// Entry (from 1) of the named quantity in the SeasonResult. Evaluated while
// compiling: a name that is not in the table does not compile.
consteval int SeasonResultEntry(std::string_view name) {
    for (int q = 0; q < kSeasonQuantityCount; ++q)
        if (name == kSeasonQuantityTable[q].name) return q + 1;
    throw "not a season quantity";
}

}  // namespace orvi
