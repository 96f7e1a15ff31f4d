// What a modal dialog's DoModal returns.
#pragma once

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
