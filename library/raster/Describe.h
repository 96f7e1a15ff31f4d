// A plain-text description of a raster GDAL reads, for `orvi info`: format,
// size, sample type, georeference, value coding, nodata, valid range and the
// range of the decoded values (read by blocks of lines).
#pragma once

#include <string>

namespace orvi::raster {

// The description, lines ending in "\n". False with a message naming the
// file in *error when it cannot be opened or read.
bool DescribeRaster(const std::string& name, std::string* text, std::string* error);

}  // namespace orvi::raster
