// The one reshaping rule of matrix::resize and byte_matrix::resize: the common
// top-left block of the old and new shapes keeps its values, every other
// element of the new table is zero.
#pragma once

#include <algorithm>
#include <cstring>

// Writes the rows x cols row-major table `from` (null when it has no element)
// laid out as new_rows x new_cols into `to`, which must not overlap it.
template <typename T>
void copy_resized(const T* from, int rows, int cols, T* to, int new_rows, int new_cols) {
    const int keep_rows = std::min(rows, new_rows);
    const int keep_cols = std::min(cols, new_cols);
    for (int i = 0; i < new_rows; ++i) {
        T* line = to + static_cast<long>(i) * new_cols;
        const int kept = from && i < keep_rows ? keep_cols : 0;
        if (kept > 0)
            std::memcpy(line, from + static_cast<long>(i) * cols, sizeof(T) * static_cast<size_t>(kept));
        std::fill(line + kept, line + new_cols, T{});
    }
}
