#include "plot/Ticks.h"

#include <array>
#include <charconv>
#include <cmath>

namespace {

constexpr double kLargest = 3.4028234663852886e38;

std::string FormatChars(double value, std::chars_format format, int precision) {
    std::array<char, 64> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format,
                                precision);
    return std::string(buffer.data(), result.ptr);
}

}  // namespace

std::string FormatG(double value) {
    // to_chars in the general format with precision 6 gives the text of "%g"
    // in the C locale, independently of the locale a toolkit may have set.
    return FormatChars(value, std::chars_format::general, 6);
}

std::string FormatFactorLabel(double factor) {
    return "x " + FormatChars(factor, std::chars_format::scientific, 0);
}

void Ticks(double* min, double* max, double* step, double target, double* factor) {
    if (*max == *min) {
        *min -= 1;
        *max += 1;
        *step = 1;
        return;
    }
    const double d = std::pow(10.0, std::floor(std::log10(std::fabs(*max - *min))) - 1);
    *factor = d;
    // A cell narrower than one interval asks for no interval at all; it gets
    // one, so the step still follows the range.
    if (!(target >= 1)) target = 1;
    const double e = (*max - *min) / target / d;
    static constexpr std::array<double, 12> kCandidates = {0.1, 0.2, 0.25, 0.5, 1,  2,
                                                           5,   10,  20,   50,  100, 200};
    double best_distance = kLargest;
    double best = 0;
    for (double c : kCandidates) {
        const double distance = std::fabs(std::fabs(e) - c);
        if (distance < best_distance) {
            best_distance = distance;
            best = c;
        }
    }
    // Without any candidate (a range too large for doubles) the axis is left
    // as it is.
    if (best == 0) return;
    *step = best * d;
    if (!(*step > 0) || !std::isfinite(*step)) return;
    const double start = *min;
    *min = *min - std::fmod(*min, *step);
    if (*min > start) *min -= *step;
    const double r = std::fmod(*max, *step);
    if (r != 0) *max = *max - std::fabs(r) + *step;
}

void LabelFactor(double* min, double* max, double* step, double* factor) {
    std::string longest;
    double vl = 0;
    // Ticks keeps about a few dozen intervals; the bound only protects the
    // loop against a degenerate step.
    if (*step > 0 && std::isfinite(*step) && (*max - *min) / *step < 100000) {
        for (double v = *min; v < *max; v += *step) {
            std::string text = FormatG(v);
            if (text.size() > longest.size()) {
                longest = text;
                vl = v;
            }
        }
    }
    if (longest.size() <= 4) {
        *factor = 1;
        return;
    }
    const double exponent = std::floor(std::log10(std::fabs(*max - *min)) - 1);
    if (!std::isfinite(exponent)) {
        *factor = 1;
        return;
    }
    const double c = std::pow(10.0, exponent);
    *factor = c;
    std::size_t shortest = longest.size();
    if (c > 1) {
        for (int k = 0; k <= exponent; ++k) {
            const double f = std::pow(10.0, k);
            const std::size_t length = FormatG(vl / f).size();
            if (length < shortest) {
                shortest = length;
                *factor = f;
            }
        }
    } else {
        for (int k = 0; k >= exponent; --k) {
            const double f = std::pow(10.0, k);
            const std::size_t length = FormatG(vl / f).size();
            if (length < shortest) {
                shortest = length;
                *factor = f;
            }
        }
    }
}
