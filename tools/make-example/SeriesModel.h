// A synthetic vegetation-index series: a map of zones that behave the way real
// landscapes do (bare ground, single seasons whose onset shifts across the map,
// double seasons, water, cloud drops, pixels with many gaps). The example series
// and the whole-map benchmark are made from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvi::example {

struct SeriesShape {
    int width = 256;
    int height = 256;
    int dates = 36;
    int sample_rate = 10;  // days between images
    int first_day = 5;     // day of image 1
    uint32_t seed = 20261215;
};

// Byte coding of the images: value = byte * kScale + kOffset for bytes in
// [kLower, kUpper]; other bytes are missing.
inline constexpr double kScale = 0.004;
inline constexpr double kOffset = -0.1;
inline constexpr uint8_t kLower = 1;
inline constexpr uint8_t kUpper = 250;
inline constexpr uint8_t kMissing = 255;
inline constexpr uint8_t kWater = 0;  // below kLower: no data

// Where the series lies, in geographic WGS 84: the centre of the north-west
// pixel and the pixel size, in degrees (a stretch of the Sahel around 14 N,
// 2 E).
inline constexpr double kWestLongitude = 1.0;
inline constexpr double kNorthLatitude = 15.3;
inline constexpr double kPixelDegrees = 0.01;

enum class Zone { Bare, Single, Double, Water, Gappy };

// Which zone a pixel (x, y from 0) belongs to.
Zone ZoneAt(const SeriesShape& shape, int x, int y);

// The pixel bytes of image `date` (from 0), line by line.
std::vector<uint8_t> MakeImage(const SeriesShape& shape, int date);

// Byte of a value under the coding above (missing outside the valid range).
uint8_t EncodeValue(double value);

}  // namespace orvi::example
