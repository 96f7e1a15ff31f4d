// Rasters through GDAL, the way the series reader uses them. GDAL itself is
// fuzzed by its own project; this target fuzzes our use of it: sample types,
// nodata values, scale factors, valid ranges and sizes of every kind, and
// files GDAL only half understands.
//
// Input layout. Byte 0 chooses the mode.
//   Odd: the rest of the input is a file, opened and read as a date of a
//   series; it must open or be refused with a message, and read or be
//   refused with a message.
//   Even: a raster described by the input is written by GDAL and read back,
//   and every decoded value is checked against the decoding rule:
//     byte 0   flags: 2 scale and offset, 4 nodata, 8 valid_range,
//              16 valid_min only, 32 valid_max only, 64 tiled, 128 compressed
//     byte 1   sample type (Byte, Int16, UInt16, Int32, UInt32, Float32,
//              Float64, modulo 7)
//     byte 2   width - 1, byte 3 height - 1 (1 to 256 each)
//     bytes 4.. scale, offset, nodata, valid min, valid max: five
//              little-endian doubles (any bits, NaN and infinities included)
//     bytes 44.. the samples in the type's own little-endian layout, repeated
//              to fill the grid (zeros when there are none)
//   The decoded values are then written as a result GeoTIFF, which must read
//   back to the same values in single precision and leave no temporary file.
#include "raster/Gdal.h"
#include "raster/GdalRaster.h"
#include "raster/ResultWriter.h"
#include "targets/TargetSupport.h"
#include "matrix/Calcmat.h"

#include <gdal.h>
#include <cpl_string.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace orvi::fuzz {

namespace {

using orvi::raster::GdalRaster;
using orvi::raster::SampleType;

struct TypeInfo {
    GDALDataType gdal;
    SampleType type;
    int size;
};

constexpr TypeInfo kTypes[] = {
    {GDT_Byte, SampleType::Byte, 1},       {GDT_Int16, SampleType::Int16, 2},
    {GDT_UInt16, SampleType::UInt16, 2},   {GDT_Int32, SampleType::Int32, 4},
    {GDT_UInt32, SampleType::UInt32, 4},   {GDT_Float32, SampleType::Float32, 4},
    {GDT_Float64, SampleType::Float64, 8},
};

constexpr size_t kHeader = 44;

double DoubleAt(const std::vector<uint8_t>& bytes, size_t offset) {
    uint64_t bits = 0;
    for (int k = 7; k >= 0; --k) bits = (bits << 8) | bytes[offset + static_cast<size_t>(k)];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The raw sample k of the grid, as a double, from its little-endian bytes.
double SampleAt(const uint8_t* p, SampleType type) {
    uint64_t u = 0;
    const int size = type == SampleType::Byte ? 1
                     : (type == SampleType::Int16 || type == SampleType::UInt16) ? 2
                     : type == SampleType::Float64 ? 8 : 4;
    for (int k = size - 1; k >= 0; --k) u = (u << 8) | p[k];
    switch (type) {
        case SampleType::Byte: return static_cast<double>(static_cast<uint8_t>(u));
        case SampleType::Int16: return static_cast<double>(static_cast<int16_t>(static_cast<uint16_t>(u)));
        case SampleType::UInt16: return static_cast<double>(static_cast<uint16_t>(u));
        case SampleType::Int32: return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(u)));
        case SampleType::UInt32: return static_cast<double>(static_cast<uint32_t>(u));
        case SampleType::Float32: {
            const uint32_t bits = static_cast<uint32_t>(u);
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return static_cast<double>(f);
        }
        case SampleType::Float64: {
            double d;
            std::memcpy(&d, &u, sizeof d);
            return d;
        }
    }
    return 0.0;
}

// The decoding rule, written out again from its description.
double Expected(double raw, const orvi::raster::SampleCoding& c) {
    if (std::isnan(raw) || std::isinf(raw)) return MISSING_VALUE;
    if (c.hasNodata) {
        // A Float32 band's nodata in single precision, when it has one.
        const bool single = c.type == SampleType::Float32 && std::fabs(c.nodata) <= FLT_MAX;
        const bool same = single ? static_cast<float>(raw) == static_cast<float>(c.nodata) : raw == c.nodata;
        if (same) return MISSING_VALUE;
    }
    if (c.hasValidMin && raw < c.validMin) return MISSING_VALUE;
    if (c.hasValidMax && raw > c.validMax) return MISSING_VALUE;
    const double value = raw * c.scale + c.offset;
    return std::isfinite(value) ? value : MISSING_VALUE;
}

void ReadAnyFile(const uint8_t* data, size_t size, FuzzReport& report) {
    const std::string input = WriteScratchFile("input.tif", data, size);
    std::string error;
    auto raster = GdalRaster::Open(input, &error);
    if (!raster) {
        if (error.find("cannot read ") != 0) report.Fail("a refused file gave no message: " + error);
        return;
    }
    // A bounded grid only: GDAL may announce sizes far beyond the file.
    const long long cells = static_cast<long long>(raster->Width()) * raster->Height();
    if (cells > (1 << 22)) return;
    std::vector<double> values(static_cast<size_t>(raster->Width()));
    for (int line = 0; line < raster->Height(); ++line) {
        if (!raster->ReadLines(line, 1, values.data(), &error)) {
            if (error.find("cannot read lines ") != 0) report.Fail("a failed read gave no message: " + error);
            return;
        }
        for (double v : values)
            if (!std::isfinite(v)) {
                report.Fail("a decoded value is not finite");
                return;
            }
    }
}

void WriteAndRead(const uint8_t* data, size_t size, FuzzReport& report) {
    std::vector<uint8_t> bytes(data, data + size);
    if (bytes.size() < kHeader) bytes.resize(kHeader, 0);
    const uint8_t flags = bytes[0];
    const TypeInfo& type = kTypes[bytes[1] % 7];
    const int width = bytes[2] + 1;
    const int height = bytes[3] + 1;
    const double scale = DoubleAt(bytes, 4);
    const double offset = DoubleAt(bytes, 12);
    const double nodata = DoubleAt(bytes, 20);
    const double validMin = DoubleAt(bytes, 28);
    const double validMax = DoubleAt(bytes, 36);

    // The grid in the type's own layout, the samples repeated.
    const size_t cells = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> grid(cells * static_cast<size_t>(type.size), 0);
    const size_t given = bytes.size() - kHeader;
    if (given > 0)
        for (size_t k = 0; k < grid.size(); ++k) grid[k] = bytes[kHeader + k % given];

    const std::string name = ScratchPathOf("date.tif");
    CPLStringList options;
    if (flags & 64) options.SetNameValue("TILED", "YES");
    if (flags & 128) options.SetNameValue("COMPRESS", "DEFLATE");
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), name.c_str(), width, height, 1,
                                      type.gdal, options.List());
    if (!dataset) {
        report.Fail("GDAL cannot create a small GeoTIFF");
        return;
    }
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    if (flags & 2) {
        GDALSetRasterScale(band, scale);
        GDALSetRasterOffset(band, offset);
    }
    if (flags & 4) GDALSetRasterNoDataValue(band, nodata);
    const std::string range = CPLSPrintf("{%.17g,%.17g}", validMin, validMax);
    if (flags & 8) GDALSetMetadataItem(band, "valid_range", range.c_str(), nullptr);
    if (flags & 16) GDALSetMetadataItem(band, "valid_min", CPLSPrintf("%.17g", validMin), nullptr);
    if (flags & 32) GDALSetMetadataItem(band, "valid_max", CPLSPrintf("%.17g", validMax), nullptr);
    // The grid's bytes are little-endian, as the machine's.
    const CPLErr written =
        GDALRasterIO(band, GF_Write, 0, 0, width, height, grid.data(), width, height, type.gdal, 0, 0);
    GDALClose(dataset);
    if (written != CE_None) {
        report.Fail("GDAL cannot write a small GeoTIFF");
        return;
    }

    std::string error;
    auto raster = GdalRaster::Open(name, &error);
    if (!raster) {
        // Only a scale or offset that is not a number, or a scale of 0 (every
        // value would be the offset), is refused.
        const bool badCoding =
            (flags & 2) && (!std::isfinite(scale) || !std::isfinite(offset) || scale == 0.0);
        if (!badCoding) report.Fail("a valid GeoTIFF was refused: " + error);
        return;
    }
    const orvi::raster::SampleCoding& coding = raster->Coding();
    if (raster->Width() != width || raster->Height() != height || coding.type != type.type) {
        report.Fail("size or sample type read back wrong");
        return;
    }
    std::vector<double> values(cells);
    if (!raster->ReadLines(0, height, values.data(), &error)) {
        report.Fail("a valid GeoTIFF could not be read: " + error);
        return;
    }
    for (size_t k = 0; k < cells; ++k) {
        const double raw = SampleAt(grid.data() + k * static_cast<size_t>(type.size), type.type);
        if (values[k] != Expected(raw, coding)) {
            report.Fail("sample " + std::to_string(k) + " does not follow the decoding rule");
            return;
        }
    }

    // The decoded values as a result: the same values in single precision.
    orvi::raster::ResultRequest request{ScratchPathOf("result.tif"), "GTiff", raster->Georef(), "Quantity"};
    auto writer = orvi::raster::RasterResultWriter::Create(request, &error);
    if (!writer || !writer->WriteLines(0, height, values.data(), &error) || !writer->Commit(&error)) {
        report.Fail("the result could not be written: " + error);
        return;
    }
    auto result = GdalRaster::Open(request.path, &error);
    std::vector<double> back(cells);
    if (!result || !result->ReadLines(0, height, back.data(), &error)) {
        report.Fail("the result could not be read back: " + error);
        return;
    }
    for (size_t k = 0; k < cells; ++k) {
        const double expected = std::fabs(values[k]) <= FLT_MAX
                                    ? static_cast<double>(static_cast<float>(values[k]))
                                    : MISSING_VALUE;
        if (back[k] != expected) {
            report.Fail("result sample " + std::to_string(k) + " read back as another value");
            return;
        }
    }
    ExpectOnlyFiles({"date.tif", "result.tif"}, report);
}

}  // namespace

void FuzzGdalRaster(const uint8_t* data, size_t size, FuzzReport& report) {
    ClearScratchFolder();
    orvi::raster::EnsureGdal();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    if (size > 0 && (data[0] & 1))
        ReadAnyFile(data + 1, size - 1, report);
    else
        WriteAndRead(data, size, report);
    CPLPopErrorHandler();
}

}  // namespace orvi::fuzz
