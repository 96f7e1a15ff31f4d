// Converting an image between IDA and any raster GDAL writes, both ways.
//
// Towards GDAL the decoded values are written as Float32 with nodata -9999,
// the georeference kept (an IDA header's in geographic WGS 84; without a
// coordinate system, and a warning, when its coordinates cannot be degrees) and the band
// described by the IDA title or the source's band description. Towards IDA
// the values are coded in bytes 1..254 (255 for missing) by a linear coding,
// chosen so that the data's range fits or given by the caller; each value
// takes the nearest byte, and values the coding cannot hold become missing.
#pragma once

#include <string>

namespace orvi {

struct ConvertOptions {
    // "IDA", or a GDAL driver's short name; "" chooses from OUT's extension
    // (".img" and ".pic" IDA, ".tif" and ".tiff" GTiff, else the GDAL driver
    // that claims the extension).
    std::string format;
    // The IDA coding value = byte * m + b, when given.
    bool hasScale = false;
    double m = 1.0;
    double b = 0.0;
};

struct ConvertReport {
    std::string format;      // what was written: "IDA" or the GDAL driver
    long long pixels = 0;
    long long missing = 0;   // missing in the source
    long long outside = 0;   // valid in the source, missing in an IDA output
    double m = 1.0;          // the IDA coding used (IDA output only)
    double b = 0.0;
    std::string note;        // what the output could not keep, or ""
    // What the output may get wrong, naming IN, or "": an IDA image whose
    // coordinates cannot be degrees is written without coordinate system.
    std::string warning;
};

// The format an output name asks for ("IDA" or a GDAL driver), or "" when the
// extension names none.
std::string OutputFormatFor(const std::string& outName);

// Removes the temporary files this process made beside OUT while converting
// to it (the GDAL file being written, an IDA image before its rename): for a
// conversion stopped by a signal. OUT itself is not touched.
void RemoveConversionTemporaries(const std::string& out);

// Converts IN to OUT (written under a temporary name, then renamed). False
// with a message in *error when IN cannot be read, OUT cannot be written or
// the coding is unusable (m of 0, not finite, or an IDA output larger than
// 32767 lines or columns); OUT is then untouched.
bool ConvertRaster(const std::string& in, const std::string& out, const ConvertOptions& options,
                   ConvertReport* report, std::string* error);

}  // namespace orvi
