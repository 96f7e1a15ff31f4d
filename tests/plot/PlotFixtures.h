// Small profiles and maps for the display tests.
#pragma once

#include "maps/IDAmap.h"
#include "matrix/Calcmat.h"
#include "support/TestFolder.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace plot_test {

// A 15-column profile of 36 dates every 10 days from day 5 with one clear
// growing season (a hump of 0.55 around day 190 on a base of 0.18) and one
// missing sample.
inline matrix SeasonProfile() {
    matrix m(36, 15);
    for (int i = 1; i <= 36; ++i) {
        const double day = 5 + 10.0 * (i - 1);
        m(i, 1) = day;
        m(i, 2) = 0.18 + 0.55 * std::exp(-(day - 190) * (day - 190) / (2 * 45.0 * 45.0)) +
                  0.01 * std::sin(day * 0.37);
    }
    m(6, 2) = MISSING_VALUE;
    return m;
}

// Writes an IDA image of `height` x `width` with the given bytes (row-major)
// and loads it.
inline void MakeMap(IDAmap& map, int height, int width, const std::vector<unsigned char>& bytes,
                    const std::string& name = "map.img") {
    std::string file(IDAmap::kHeaderSize, '\0');
    file[30] = static_cast<char>(height & 0xFF);
    file[31] = static_cast<char>((height >> 8) & 0xFF);
    file[32] = static_cast<char>(width & 0xFF);
    file[33] = static_cast<char>((width >> 8) & 0xFF);
    file[168] = 1;
    file[169] = static_cast<char>(254);
    file[170] = static_cast<char>(255);
    file.append(bytes.begin(), bytes.end());
    orvi::testing::WriteFile(name, file);
    map.LoadMap(name.c_str());
}

}  // namespace plot_test
