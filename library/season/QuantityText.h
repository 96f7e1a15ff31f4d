// How the season quantities read as text, wherever they are shown to a
// person: the lines `orvi point` and `orvi signal` print, the values listed in
// the result figure of the test commands, the caption of a result map's
// colour bar. Names and units come from the quantity table
// (params/SeasonQuantities.h): times in days, levels in vegetation-index values.
#pragma once

#include "matrix/Calcmat.h"
#include "params/ParamSet.h"

#include <string>

// The unit of the values of the series' images (vegetation-index values),
// which the levels share: "index".
const char* ImageValueUnit();
// The unit of quantity q (0 .. kSeasonQuantities - 1, SeasonResult order):
// "days" for the times, "index" for the levels.
const char* QuantityUnitName(int q);
// True for the quantities that are days of the series (the table's isTime).
bool QuantityIsTime(int q);

// The shortest text that reads back as the same double ("131.5", "-9999").
std::string QuantityNumberText(double value);

// "Name = value" lines of the quantities of a SeasonResult, -9999 for a
// quantity that was not measured: what `orvi point` prints. The eight
// always; an opt-in quantity when `params` asks for its result, or `all`.
// With the Season2 switch, the same lines of the second season follow,
// their names prefixed with "Season2".
std::string QuantityLines(const matrix& result, const ParamSet& params, bool all = false);

// One quantity for a reader: "OnsetTime = 131.5 days", or "PlateauEndTime =
// missing" for a quantity that was not measured. The number is the one
// QuantityLines prints.
std::string QuantityValueLine(int q, double value);

// The quantity a result image holds, from its title ("Orvi Result
// results/sahel_:OnsetTime") or its file name ("results/sahel_OnsetTime.img",
// ".tif"); -1 when neither names one.
int QuantityOfResultImage(const std::string& title, const std::string& file_name);
