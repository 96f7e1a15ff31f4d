/*
 * Turns season quantities into text and finds the quantity again from the title or file name of a
 * result image. QuantityLines and QuantityValueLine both format through QuantityNumberText, so a
 * measured value reads the same in either. The functions that take a quantity index check it with
 * ValidQuantity before they touch a table.
 */
#include "season/QuantityText.h"

#include "params/SeasonQuantities.h"
#include "season/Detection.h"

#include <charconv>

namespace {

bool ValidQuantity(int q) { return q >= 0 && q < kSeasonQuantities; }

bool EndsWith(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() &&
           text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

std::string TrimRight(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

// The quantity whose name (or result-name suffix) ends `text`, the longest
// first (so that a name is not taken for a shorter one it ends with).
int QuantityEnding(const std::string& text, bool bySuffix) {
    int best = -1;
    std::size_t best_length = 0;
    for (int q = 0; q < kSeasonQuantities; ++q) {
        const std::string name = bySuffix ? orvi::kSeasonQuantityTable[q].resultSuffix
                                          : orvi::kSeasonQuantityTable[q].name;
        // The strict comparison keeps the earlier quantity when two lengths are equal, and an
        // empty name, which ends any text, can't win against the initial length 0.
        if (EndsWith(text, name) && name.size() > best_length) {
            best = q;
            best_length = name.size();
        }
    }
    return best;
}

}  // namespace

bool QuantityIsTime(int q) { return ValidQuantity(q) && orvi::kSeasonQuantityTable[q].isTime; }

const char* ImageValueUnit() { return "index"; }

const char* QuantityUnitName(int q) {
    if (!ValidQuantity(q)) return "";
    return orvi::UnitText(orvi::kSeasonQuantityTable[q].unit);
}

std::string QuantityNumberText(double value) {
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminating zero, so the end of the text comes from written.ptr.
    return std::string(text, written.ptr);
}

std::string QuantityLines(const matrix& result, const ParamSet& params, bool all) {
    std::string out;
    for (int season = 1; season <= (params.Season2 ? 2 : 1); ++season) {
        const std::string prefix = season == 2 ? orvi::kSecondSeasonPrefix : "";
        for (int q = 0; q < kSeasonQuantities; ++q)
            if (orvi::ShownQuantity(q, params, all))
                out += prefix + kSeasonQuantityNames[q] + " = " + QuantityNumberText(result(SeasonEntry(q, season))) +
                       "\n";
    }
    return out;
}

std::string QuantityValueLine(int q, double value) {
    if (!ValidQuantity(q)) return "";
    const std::string name = kSeasonQuantityNames[q];
    // An exact comparison is enough because the marker is stored as it is, not computed. No unit
    // follows the word.
    if (value == MISSING_VALUE) return name + " = missing";
    return name + " = " + QuantityNumberText(value) + " " + QuantityUnitName(q);
}

int QuantityOfResultImage(const std::string& title, const std::string& file_name) {
    // Titles are right-aligned in 80 characters: "   ...Orvi Result PREFIX:Name".
    const std::string trimmed = TrimRight(title);
    const std::size_t result = trimmed.find("Orvi Result ");
    // The last colon counts, so one inside the prefix, as in "C:/maps/x_:OnsetTime", does no harm.
    const std::size_t colon = trimmed.rfind(':');
    if (result != std::string::npos && colon != std::string::npos && colon > result) {
        const int q = QuantityEnding(trimmed.substr(colon + 1), false);
        // The whole text after the colon must be the name. With anything in front of the name, the
        // file name decides instead, where a matching ending is enough.
        if (q >= 0 && trimmed.substr(colon + 1) == kSeasonQuantityNames[q]) return q;
    }
    // The file name: GenericFileName + Name + extension.
    std::string base = file_name;
    // The folders go before the extension is looked for: in "out.v2/sahel_OnsetTime" the only dot
    // belongs to the folder and would cut the name off.
    const std::size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos) base = base.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    if (dot != std::string::npos) base = base.substr(0, dot);
    return QuantityEnding(base, true);
}
