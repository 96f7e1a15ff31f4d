#include "plot/Ticks.h"

#include "matrix/Calcmat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Tick values are compared with the limits and with zero to within this
// fraction of a step: far above the rounding of first + i x step, far below
// anything a label shows.
constexpr double kStepFraction = 1e-9;

std::string FormatChars(double value, std::chars_format format, int precision) {
    std::array<char, 64> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format,
                                precision);
    return std::string(buffer.data(), result.ptr);
}

// Limits a few units in the last place apart have no step that tells their
// ticks apart: they are drawn as if equal.
bool IndistinguishableLimits(double min, double max) {
    const double magnitude = std::max(std::fabs(min), std::fabs(max));
    return std::fabs(max - min) <= 64 * std::numeric_limits<double>::epsilon() * magnitude;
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

TickSeries::TickSeries(double min, double max, double step) : first_(min), max_(max), step_(step) {
    if (!(step > 0) || !std::isfinite(step) || !std::isfinite(min) || !std::isfinite(max)) return;
    if (max < min) return;
    const double intervals = std::floor((max - min) / step + kStepFraction);
    if (!(intervals < kMaxTicks)) return;
    count_ = static_cast<int>(intervals) + 1;
}

double TickSeries::Value(int i) const {
    const double v = first_ + i * step_;
    return std::fabs(v) < kStepFraction * step_ ? 0.0 : v;
}

bool TickSeries::AtMax(int i) const {
    return std::fabs(first_ + i * step_ - max_) < kStepFraction * step_;
}

void Ticks(double* min, double* max, double* step, double target, double* factor) {
    if (*max == *min || IndistinguishableLimits(*min, *max)) {
        const double middle = *min == *max ? *min : *min + (*max - *min) / 2;
        *min = middle - 1;
        *max = middle + 1;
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
    double best_distance = MAX_FLOAT_VALUE;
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
    // The labels below the top of the axis decide.
    std::string longest;
    double vl = 0;
    const TickSeries ticks(*min, *max, *step);
    for (int i = 0; i < ticks.count() && !ticks.AtMax(i); ++i) {
        const double v = ticks.Value(i);
        std::string text = FormatG(v);
        if (text.size() > longest.size()) {
            longest = text;
            vl = v;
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
    const int direction = c > 1 ? 1 : -1;
    for (int k = 0; direction * k <= direction * exponent; k += direction) {
        const double f = std::pow(10.0, k);
        const std::size_t length = FormatG(vl / f).size();
        if (length < shortest) {
            shortest = length;
            *factor = f;
        }
    }
}
