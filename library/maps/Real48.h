// The 6-byte real of IDA image headers: byte 0 is the exponent e (bias 129,
// e = 0 means 0), bytes 1 to 5 the 39-bit fraction f without its leading 1,
// least significant byte first, and the top bit of byte 5 the sign s:
// value = (-1)^s * (1 + f / 2^39) * 2^(e - 129).
#pragma once

#include <cstdint>

constexpr int kReal48Size = 6;

// Exact: every Real48 value is a double.
double Real48ToDouble(const unsigned char bytes[kReal48Size]);

// Rounds the fraction to 39 bits (half-way cases away from zero, a carry may
// raise the exponent). 0, -0 and NaN give six zero bytes; values too small
// give zero; infinities and values too large give the largest magnitude with
// their sign.
void DoubleToReal48(double value, unsigned char bytes[kReal48Size]);
