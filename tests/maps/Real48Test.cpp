/*
 * Checks the conversions between double and the six-byte Real48 in both directions. A table fixes
 * the exact bytes for rounding, zeros, infinities and both ends of the exponent range, and a
 * decoding test checks bytes against values built with ldexp. Two loops over fixed-seed
 * pseudo-random sequences then join the directions: bytes to double and back must be identical,
 * and a double to bytes and back must stay within half a unit of the last kept bit.
 */
#include "maps/Real48.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using Bytes = std::array<unsigned char, kReal48Size>;

Bytes Encode(double value) {
    Bytes bytes;
    bytes.fill(0xAA);  // every byte must be written
    DoubleToReal48(value, bytes.data());
    return bytes;
}

const Bytes kZero = {0, 0, 0, 0, 0, 0};
// Exponent byte 255 with all 39 fraction bits set, which is (2 - 2^-39) * 2^126. The top bit of
// the last byte is the sign, so 0x7F there is positive and 0xFF negative.
const Bytes kLargest = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
const Bytes kLargestNegative = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

struct EncodeCase {
    const char* what;
    double value;
    Bytes bytes;
};

class Real48Encode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Real48Encode, GivesTheDocumentedBytes) {
    EXPECT_EQ(Encode(GetParam().value), GetParam().bytes) << GetParam().what;
}

// Byte 0 is the exponent plus 129, and the top fraction bits sit in byte 5. For example 100 =
// 1.5625 * 2^6 gives 6 + 129 = 0x87, and 0.5625 * 128 = 72 = 0x48.
INSTANTIATE_TEST_SUITE_P(
    Table, Real48Encode,
    ::testing::Values(
        EncodeCase{"one", 1.0, {0x81, 0, 0, 0, 0, 0}},
        EncodeCase{"hundred", 100.0, {0x87, 0, 0, 0, 0, 0x48}},
        EncodeCase{"negative", -2.5, {0x82, 0, 0, 0, 0, 0xA0}},
        // 0.1 rounds up in its last kept bit.
        EncodeCase{"tenth", 0.1, {0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C}},
        EncodeCase{"zero", 0.0, kZero},
        EncodeCase{"negative zero", -0.0, kZero},
        EncodeCase{"nan", std::numeric_limits<double>::quiet_NaN(), kZero},
        EncodeCase{"infinity", std::numeric_limits<double>::infinity(), kLargest},
        EncodeCase{"negative infinity", -std::numeric_limits<double>::infinity(), kLargestNegative},
        // Rounding of the 13 dropped bits: exactly kept, half-way away from
        // zero (both signs), below half-way down.
        EncodeCase{"last kept bit", 1.0 + std::ldexp(1.0, -39), {0x81, 1, 0, 0, 0, 0}},
        EncodeCase{"half-way", 1.0 + std::ldexp(1.0, -40), {0x81, 1, 0, 0, 0, 0}},
        EncodeCase{"negative half-way", -(1.0 + std::ldexp(1.0, -40)), {0x81, 1, 0, 0, 0, 0x80}},
        EncodeCase{"below half-way", 1.0 + std::ldexp(1.0, -41) + std::ldexp(1.0, -52),
                   {0x81, 0, 0, 0, 0, 0}},
        // A carry out of the fraction raises the exponent.
        EncodeCase{"carry", 2.0 - std::ldexp(1.0, -40), {0x82, 0, 0, 0, 0, 0}},
        // Smallest and largest exponents, and just beyond them.
        EncodeCase{"smallest", std::ldexp(1.0, -128), {0x01, 0, 0, 0, 0, 0}},
        EncodeCase{"underflow", std::ldexp(1.0, -129), kZero},
        EncodeCase{"underflow rounded up", std::ldexp(2.0 - std::ldexp(1.0, -45), -129),
                   {0x01, 0, 0, 0, 0, 0}},
        EncodeCase{"subnormal double", std::numeric_limits<double>::denorm_min(), kZero},
        EncodeCase{"largest exponent", std::ldexp(1.0, 126), {0xFF, 0, 0, 0, 0, 0}},
        EncodeCase{"largest value", std::ldexp(2.0 - std::ldexp(1.0, -39), 126), kLargest},
        EncodeCase{"overflow", std::ldexp(1.0, 127), kLargest},
        EncodeCase{"overflow by rounding", std::ldexp(2.0 - std::ldexp(1.0, -45), 126), kLargest},
        EncodeCase{"negative overflow", -1e300, kLargestNegative}));

TEST(Real48, DecodesExactly) {
    const Bytes one = {0x81, 0, 0, 0, 0, 0};
    EXPECT_EQ(Real48ToDouble(one.data()), 1.0);
    const Bytes tenth = {0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C};
    // 0xCCCCCCCCCD is the 40-bit significand: bytes 5 down to 1 with the implied leading 1 put in
    // place of the sign bit. The exponent is 0x7D - 129 - 39 = -43.
    EXPECT_EQ(Real48ToDouble(tenth.data()), std::ldexp(static_cast<double>(0xCCCCCCCCCDULL), -43));
    EXPECT_EQ(Real48ToDouble(kLargest.data()), std::ldexp(2.0 - std::ldexp(1.0, -39), 126));
    EXPECT_EQ(Real48ToDouble(kLargestNegative.data()), -std::ldexp(2.0 - std::ldexp(1.0, -39), 126));
    const Bytes smallestNegative = {0x01, 0, 0, 0, 0, 0x80};
    EXPECT_EQ(Real48ToDouble(smallestNegative.data()), -std::ldexp(1.0, -128));
    // e = 0 means 0 whatever the other bytes hold.
    const Bytes zeroExponent = {0x00, 0x12, 0x34, 0x56, 0x78, 0xFF};
    EXPECT_EQ(Real48ToDouble(zeroExponent.data()), 0.0);
    // EXPECT_EQ takes -0.0 and 0.0 as equal, so the sign needs its own check; byte 5 has its sign
    // bit set here.
    EXPECT_FALSE(std::signbit(Real48ToDouble(zeroExponent.data())));
}

// Every Real48 with e != 0 is a double that converts back to the same bytes.
TEST(Real48, EveryNonZeroPatternRoundTrips) {
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (int n = 0; n < 200000; ++n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        Bytes bytes;
        // The shifts run from 8 to 48 and so skip the lowest byte of the state, whose bits repeat
        // with short periods in this kind of generator.
        for (int i = 0; i < kReal48Size; ++i) bytes[static_cast<size_t>(i)] = static_cast<unsigned char>(state >> (8 * i + 8));
        // An exponent byte of 0 decodes to 0.0, which encodes as six zero bytes and could not give
        // the other bytes back.
        if (bytes[0] == 0) bytes[0] = 1;
        double value = Real48ToDouble(bytes.data());
        ASSERT_EQ(Encode(value), bytes) << "pattern " << n;
    }
}

// Doubles go to the nearest Real48 (ties away from zero).
TEST(Real48, EncodingIsTheNearestValue) {
    uint64_t state = 12345;
    for (int n = 0; n < 100000; ++n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The upper 52 bits of the state divided by 2^52 give a significand in [1, 2). The
        // exponent runs from -100 to 99, so neither underflow nor overflow comes into play.
        double value = std::ldexp(1.0 + static_cast<double>(state >> 12) / 4503599627370496.0,
                                  static_cast<int>(state % 200) - 100);
        if (state & 1) value = -value;
        Bytes bytes = Encode(value);
        // With 39 fraction bits kept, a value in [1, 2) may move by at most 2^-40; a tie reaches
        // that bound exactly, hence LE below.
        double back = Real48ToDouble(bytes.data());
        // Half a unit of the last kept bit in the value's own binade.
        ASSERT_LE(std::fabs(back - value), std::ldexp(1.0, std::ilogb(value) - 40)) << value;
    }
}

}  // namespace
