#include "SeriesModel.h"

#include <cmath>

namespace orvi::example {

namespace {

// A small, fast, seedable hash: the same pixel and date always get the same
// noise, whatever order the images are made in.
uint32_t Hash(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= (d + 0x27D4EB2Fu) * 0x27D4EB2Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

double Uniform(const SeriesShape& s, int x, int y, int date, uint32_t salt) {
    return Hash(s.seed + salt, static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                static_cast<uint32_t>(date)) / 4294967296.0;
}

// Gaussian-shaped green-up and senescence around a peak day.
double Hump(double day, double peak, double rise_width, double fall_width) {
    double w = day < peak ? rise_width : fall_width;
    double z = (day - peak) / w;
    return std::exp(-0.5 * z * z);
}

// What is left of last year's green, drying off through the dry season: the
// index falls to its lowest before the rains, so that each season starts from
// a trough rather than from a flat line.
double DryingOff(double day) { return day < 200.0 ? 0.12 * (1.0 - day / 200.0) : 0.0; }

double ValueAt(const SeriesShape& s, Zone zone, int x, int y, int date) {
    double day = date * s.sample_rate + s.first_day;
    double fx = s.width > 1 ? static_cast<double>(x) / (s.width - 1) : 0.0;
    double fy = s.height > 1 ? static_cast<double>(y) / (s.height - 1) : 0.0;
    double noise = (Uniform(s, x, y, date, 1) - 0.5) * 0.016;
    switch (zone) {
        case Zone::Bare:
            return 0.07 + 0.02 * fx + noise;
        case Zone::Single:
        case Zone::Gappy: {
            // The season comes later towards the east and is stronger to the south.
            double peak = 175.0 + 50.0 * fx;
            double amplitude = 0.38 + 0.30 * fy;
            return 0.12 + DryingOff(day) + amplitude * Hump(day, peak, 30.0, 30.0) + noise;
        }
        case Zone::Double: {
            double first = 0.45 * Hump(day, 150.0, 22.0, 22.0);
            double second = 0.50 * Hump(day, 245.0, 22.0, 25.0);
            return 0.13 + DryingOff(day) + first + second + noise;
        }
        case Zone::Water:
            return 0.0;
    }
    return 0.0;
}

}  // namespace

Zone ZoneAt(const SeriesShape& s, int x, int y) {
    double fx = static_cast<double>(x) / s.width;
    double fy = static_cast<double>(y) / s.height;
    double lx = fx - 0.72, ly = fy - 0.70;
    if (lx * lx + ly * ly < 0.012) return Zone::Water;  // a lake
    if (fy < 0.12) return Zone::Bare;                   // desert edge in the north
    if (fx < 0.25 && fy > 0.55) return Zone::Double;    // irrigated plain in the south-west
    if (fx > 0.40 && fx < 0.46) return Zone::Gappy;     // a persistent cloud band
    return Zone::Single;
}

uint8_t EncodeValue(double value) {
    double k = std::trunc((value - kOffset) / kScale);
    if (!(k >= kLower && k <= kUpper)) return kMissing;
    return static_cast<uint8_t>(k);
}

std::vector<uint8_t> MakeImage(const SeriesShape& s, int date) {
    std::vector<uint8_t> bytes(static_cast<size_t>(s.width) * static_cast<size_t>(s.height));
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            Zone zone = ZoneAt(s, x, y);
            uint8_t& byte = bytes[static_cast<size_t>(y) * static_cast<size_t>(s.width) +
                                  static_cast<size_t>(x)];
            if (zone == Zone::Water) {
                byte = kWater;
                continue;
            }
            double value = ValueAt(s, zone, x, y, date);
            // Clouds come with the rains: deep drops are frequent from the
            // onset of the rains to their end; the dry season has only rare,
            // shallow drops (dust, haze).
            const double day = date * s.sample_rate + s.first_day;
            const bool rains = day >= 150.0 && day <= 290.0;
            if (Uniform(s, x, y, date, 2) < (rains ? 0.03 : 0.005)) value *= rains ? 0.55 : 0.8;
            if (zone == Zone::Gappy && Uniform(s, x, y, date, 3) < 0.16) {
                byte = kMissing;  // often no valid observation under the cloud band
                continue;
            }
            byte = EncodeValue(value);
        }
    }
    return bytes;
}

}  // namespace orvi::example
