// The example series as downloaded products come: one GeoTIFF per date, Int16
// samples with a scale factor of 0.0001, nodata -3000 and a valid range,
// tiled and DEFLATE-compressed, in geographic WGS 84. The values are those of
// the IDA example (the same model, decoded), so both series describe the same
// landscape.
#pragma once

#include "ExampleWriter.h"

#include <string>

namespace orvi::example {

inline constexpr double kGeoTiffScale = 0.0001;
inline constexpr int kGeoTiffNodata = -3000;
inline constexpr int kGeoTiffValidMin = -2000;
inline constexpr int kGeoTiffValidMax = 10000;
// Corner of the first pixel and pixel size, in degrees: where the IDA
// example lies.
inline constexpr double kGeoTiffPixel = kPixelDegrees;
inline constexpr double kGeoTiffWest = kWestLongitude - kPixelDegrees / 2;
inline constexpr double kGeoTiffNorth = kNorthLatitude + kPixelDegrees / 2;

// The image file name of date k (from 1): "d01.tif" ...
std::string GeoTiffImageName(const ExampleSetup& setup, int date);

// Writes the GeoTIFF images, the image list and the parameter file into
// `folder` (created when absent, with its "results" subfolder). False with a
// reason in *error when something cannot be written.
bool WriteGeoTiffExample(const std::string& folder, const ExampleSetup& setup, std::string* error);

}  // namespace orvi::example
