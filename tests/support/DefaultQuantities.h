// The quantities a parameter set asks for by default: the rows of the quantity
// table that are not opt-in, in table order (they come first).
#pragma once

#include "params/SeasonQuantities.h"

#include <vector>

namespace orvi::testing {

inline const std::vector<orvi::SeasonQuantity>& DefaultQuantities() {
    static const std::vector<orvi::SeasonQuantity> rows = [] {
        std::vector<orvi::SeasonQuantity> all;
        for (const orvi::SeasonQuantity& row : orvi::kSeasonQuantityTable)
            if (!row.optIn) all.push_back(row);
        return all;
    }();
    return rows;
}

inline int DefaultQuantityCount() { return static_cast<int>(DefaultQuantities().size()); }

}  // namespace orvi::testing
