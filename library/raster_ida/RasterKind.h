// Telling an IDA image from a raster that GDAL reads, and opening either as a
// source of decoded lines.
#pragma once

#include "raster/Georeference.h"

#include <memory>
#include <string>

namespace orvi::raster {

enum class RasterKind { Ida, Gdal };

// An IDA image when no GDAL driver recognises the file and its header
// announces a grid the file holds, or when no such file exists and its name
// ends in ".img" or ".pic" (so the IDA reader reports it as before); GDAL's
// otherwise (GDAL's names that are not files, such as NETCDF:"f.nc":NDVI,
// included). GDAL has no driver for IDA images, so the two cannot be
// confused.
RasterKind DetectRasterKind(const std::string& name);

// One image read by blocks of lines as values (MISSING_VALUE where missing),
// whatever its format.
class DecodedImage {
public:
    virtual ~DecodedImage() = default;
    virtual RasterKind Kind() const = 0;
    virtual const Georeference& Georef() const = 0;
    int Width() const { return Georef().width; }
    int Height() const { return Georef().height; }
    // The image's own name for its content: an IDA title, a band description.
    virtual std::string Description() const = 0;
    // `count` lines from line `first` (from 0) into out, count x Width() values.
    virtual bool ReadLines(int first, int count, double* out, std::string* error) const = 0;
};

// Opens an IDA image (whole, in memory) or a GDAL raster. Null with a message
// naming the file in *error when it cannot be read.
std::unique_ptr<DecodedImage> OpenDecodedImage(const std::string& name, std::string* error);

}  // namespace orvi::raster
