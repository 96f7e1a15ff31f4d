// How a raw sample of a raster band stands for a value: raw * scale + offset,
// unless the sample is the band's nodata value, not a number, an infinity, or
// outside the band's valid range (or the value would not be finite), in which
// case it is a missing value.
#pragma once

#include <cmath>
#include <string>

namespace orvi::raster {

// The sample types a date of a series may have.
enum class SampleType { Byte, Int16, UInt16, Int32, UInt32, Float32, Float64 };

const char* SampleTypeName(SampleType type);

struct SampleCoding {
    SampleType type = SampleType::Float64;
    double scale = 1.0;
    double offset = 0.0;
    bool hasNodata = false;
    double nodata = 0.0;
    // Valid range of the raw samples (both ends included).
    bool hasValidMin = false;
    double validMin = 0.0;
    bool hasValidMax = false;
    double validMax = 0.0;

    // True when the raw sample stands for no value.
    bool IsMissing(double raw) const;
    // True when a raw sample of a band of this type is the nodata code: a
    // Float32 band keeps its code in single precision, so it is compared there.
    static bool IsNodata(SampleType type, double raw, double code);
    // raw * scale + offset, or MISSING_VALUE (also when that overflows).
    double Decode(double raw) const {
        if (IsMissing(raw)) return kMissing;
        const double value = raw * scale + offset;
        return std::isfinite(value) ? value : kMissing;
    }
    // Decodes n raw samples in place.
    void DecodeInPlace(double* samples, long n) const;

private:
    static constexpr double kMissing = -9999.0;  // MISSING_VALUE
};

// Reads the valid range from band metadata texts as GDAL reports them:
// "valid_range" ("{-2000,10000}", "-2000 10000", "-2000, 10000") and the
// separate "valid_min" / "valid_max". Null texts are absent. Unreadable texts
// leave the range open on that side.
void TakeValidRange(const char* validRange, const char* validMin, const char* validMax,
                    SampleCoding* coding);

}  // namespace orvi::raster
