/*
 * Decides which raw raster samples count as missing and turns the others into values by scale and
 * offset. A caller fills a SampleCoding, with TakeValidRange setting its range from metadata
 * texts, and DecodeInPlace then runs each sample through Decode, which asks IsMissing before it
 * does any arithmetic. Metadata that does not parse leaves the coding's range fields as they were.
 */
#include "raster/SampleCoding.h"

#include "matrix/Calcmat.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace orvi::raster {

// The header spells out its own copy of this constant as kMissing; the build stops here if the two
// ever differ.
static_assert(MISSING_VALUE == -9999.0);

const char* SampleTypeName(SampleType type) {
    switch (type) {
        case SampleType::Byte: return "Byte";
        case SampleType::Int16: return "Int16";
        case SampleType::UInt16: return "UInt16";
        case SampleType::Int32: return "Int32";
        case SampleType::UInt32: return "UInt32";
        case SampleType::Float32: return "Float32";
        case SampleType::Float64: return "Float64";
    }
    return "?";
}

bool SampleCoding::IsMissing(double raw) const {
    // This test must stay first: a NaN compares false with both range ends, so the checks below
    // would let it through.
    if (!std::isfinite(raw)) return true;
    if (hasNodata && IsNodata(type, raw, nodata)) return true;
    if (hasValidMin && raw < validMin) return true;
    if (hasValidMax && raw > validMax) return true;
    return false;
}

bool SampleCoding::IsNodata(SampleType type, double raw, double code) {
    // Compared in single precision for a Float32 band, or a code such as -0.1
    // would never match. (A code beyond single precision matches no sample.)
    const bool single = type == SampleType::Float32 && std::fabs(code) <= FLT_MAX;
    return single ? static_cast<float>(raw) == static_cast<float>(code) : raw == code;
}

void SampleCoding::DecodeInPlace(double* samples, long n) const {
    for (long k = 0; k < n; ++k) samples[k] = Decode(samples[k]);
}

namespace {

// The numbers in a text, skipping braces, commas and blanks.
std::vector<double> NumbersIn(const char* text) {
    std::vector<double> numbers;
    const char* p = text;
    while (*p) {
        // In "{-2000,10000}" the brace and the comma are skipped here, and strtod reads -2000 and
        // 10000.
        if (std::strchr("{}[](), \t;", *p)) {
            ++p;
            continue;
        }
        char* end = nullptr;
        const double value = std::strtod(p, &end);
        // One unreadable piece discards the whole list, so a text such as "0 to 100" gives no
        // numbers rather than two.
        if (end == p) return {};  // not a list of numbers
        numbers.push_back(value);
        p = end;
    }
    return numbers;
}

bool OneNumber(const char* text, double* value) {
    if (!text) return false;
    std::vector<double> numbers = NumbersIn(text);
    // strtod also accepts "nan", which cannot bound a range. On failure *value is left alone.
    if (numbers.size() != 1 || std::isnan(numbers[0])) return false;
    *value = numbers[0];
    return true;
}

}  // namespace

void TakeValidRange(const char* validRange, const char* validMin, const char* validMax,
                    SampleCoding* coding) {
    if (validRange) {
        std::vector<double> numbers = NumbersIn(validRange);
        if (numbers.size() == 2 && !std::isnan(numbers[0]) && !std::isnan(numbers[1])) {
            coding->hasValidMin = true;
            coding->validMin = numbers[0];
            coding->hasValidMax = true;
            coding->validMax = numbers[1];
        }
    }
    // The separate texts are read last and override the range one side at a time: "-2000 10000"
    // with a valid_min of "0" gives 0 to 10000.
    double value = 0.0;
    if (OneNumber(validMin, &value)) {
        coding->hasValidMin = true;
        coding->validMin = value;
    }
    if (OneNumber(validMax, &value)) {
        coding->hasValidMax = true;
        coding->validMax = value;
    }
}

}  // namespace orvi::raster
