/*
 * Formats text in two vsnprintf passes, one to measure and one to write, while the calling thread
 * is switched to a "C" locale made once and kept, then switches the thread back.
 */
#include "plot/PlotText.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <locale.h>
#include <vector>

std::string FormatC(const char* format, ...) {
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    locale_t previous = c_locale ? uselocale(c_locale) : static_cast<locale_t>(0);
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, copy);
        text.assign(buffer.data(), static_cast<std::size_t>(length));
    }
    va_end(copy);
    if (c_locale) uselocale(previous);
    return text;
}
