// Telling an IDA image from a raster that GDAL reads, opening either as a
// source of decoded lines, and coding decoded values into an IDA image.
#pragma once

#include "raster/Georeference.h"

#include <memory>
#include <string>

class IDAmap;

namespace orvi {

enum class RasterKind { Ida, Gdal };

// An IDA image when no GDAL driver recognises the file and its header
// announces a grid the file holds or its name ends in ".img" or ".pic" (so
// the IDA reader reports what is wrong with it), or when no such file exists
// and its name ends so; GDAL's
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
    virtual const raster::Georeference& Georef() const = 0;
    int Width() const { return Georef().width; }
    int Height() const { return Georef().height; }
    // The image's own name for its content: an IDA title, a band description.
    virtual std::string Description() const = 0;
    // `count` lines from line `first` (from 0) into out, count x Width() values.
    virtual bool ReadLines(int first, int count, double* out, std::string* error) const = 0;
};

// Lines of an image `width` wide that make a block of about a million values,
// the unit in which whole images are read.
int LinesPerBlock(int width);

// Opens an IDA image (whole, in memory) or a GDAL raster. Null with a message
// naming the file in *error when it cannot be read.
std::unique_ptr<DecodedImage> OpenDecodedImage(const std::string& name, std::string* error);

// How decoded values become the bytes of an IDA image: value = byte * m + b
// for bytes 1..254, 255 for missing. Without a given coding, the image's
// lowest valid value takes byte 1 and its highest byte 254.
struct IdaCodingChoice {
    bool hasScale = false;
    double m = 1.0;
    double b = 0.0;
};

struct IdaCodingReport {
    long long missing = 0;   // missing in the image
    long long outside = 0;   // valid in the image, beyond what the coding holds
    double m = 1.0;          // the coding used
    double b = 0.0;
    std::string note;        // what the IDA header could not keep, or ""
};

// Fills `map` (created at the image's size, its pixels in memory) with the
// image's values coded in bytes, its title (the image's description, else
// `title`) and its placement where the georeference is north-up. False with a
// message naming `outName` when the image cannot be read, is larger than an
// IDA image holds, or the coding is unusable.
bool CodeAsIda(const DecodedImage& image, const std::string& title, const std::string& outName,
               const IdaCodingChoice& choice, IDAmap* map, IdaCodingReport* report, std::string* error);

}  // namespace orvi
