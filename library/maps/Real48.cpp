/*
 * Converts between doubles and the 6-byte reals of image headers by taking the exponent and
 * fraction apart. Both directions share the 39-bit fraction mask; encoding also has to round and
 * to limit the range.
 */
#include "maps/Real48.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint64_t kFractionBits = 39;
constexpr uint64_t kFractionMask = (uint64_t{1} << kFractionBits) - 1;
// Double exponents (bias 1023) that a Real48 exponent byte 1..255 can hold.
constexpr int kLowestExponent = 895;
constexpr int kHighestExponent = 1149;

void StoreLargest(unsigned char bytes[kReal48Size], bool negative) {
    bytes[0] = 0xFF;
    bytes[1] = bytes[2] = bytes[3] = bytes[4] = 0xFF;
    bytes[5] = negative ? 0xFF : 0x7F;
}

}  // namespace

double Real48ToDouble(const unsigned char bytes[kReal48Size]) {
    int e = bytes[0];
    if (e == 0) return 0.0;
    uint64_t f = 0;
    for (int i = 5; i >= 1; --i) f = (f << 8) | bytes[i];
    bool negative = (f >> kFractionBits) & 1;
    f &= kFractionMask;
    // Puts the leading 1 back above the fraction and scales by 39 bits less: e = 129 with f = 0
    // gives 2^39 x 2^-39 = 1.
    double value = std::ldexp(static_cast<double>((uint64_t{1} << kFractionBits) | f),
                              e - 129 - static_cast<int>(kFractionBits));
    return negative ? -value : value;
}

void DoubleToReal48(double value, unsigned char bytes[kReal48Size]) {
    std::memset(bytes, 0, kReal48Size);
    if (std::isnan(value) || value == 0.0) return;
    bool negative = std::signbit(value);
    if (std::isinf(value)) {
        StoreLargest(bytes, negative);
        return;
    }
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    int exponent = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    // Of the double's 52 fraction bits the upper 39 are kept; the highest of the 13 dropped bits
    // decides the rounding.
    uint64_t f = fraction >> 13;
    if ((fraction >> 12) & 1) {
        ++f;
        if (f > kFractionMask) {
            f = 0;
            ++exponent;
        }
    }
    // Tested after rounding, so a carry from exponent 894 to 895 is still stored and not turned
    // into zero.
    if (exponent < kLowestExponent) return;
    if (exponent > kHighestExponent) {
        StoreLargest(bytes, negative);
        return;
    }
    // 894 is the difference of the biases, 1023 - 129: the exponent 1023 of 1.0 becomes 129, and
    // 1149 becomes 255.
    bytes[0] = static_cast<unsigned char>(exponent - 894);
    for (int i = 1; i <= 5; ++i) {
        bytes[i] = static_cast<unsigned char>(f & 0xFF);
        f >>= 8;
    }
    if (negative) bytes[5] |= 0x80;
}
