// printf-style text with the C locale's decimal point, whatever locale a
// toolkit has set for the process.
#pragma once

#include <string>

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string FormatC(const char* format, ...);
