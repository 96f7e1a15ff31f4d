/*
 * Opens one band of a raster through GDAL and hands out its lines as doubles, either as stored or
 * decoded with the band's scale, offset, nodata and valid range. Opening goes from the cheap
 * refusals to the costly ones: the container's completeness, the GDAL open, the band count, the
 * blocks of a GeoTIFF, then the band's own metadata. A refusal gives a null pointer and a message
 * naming the file. Bands opened from one another share a single dataset and its mutex, which the
 * read and metadata methods hold while they call GDAL.
 */
#include "raster/GdalRaster.h"

#include "raster/FileCompleteness.h"
#include "raster/Gdal.h"
#include "raster/NetcdfChunkCache.h"

#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

namespace orvi::raster {

namespace {

// Answers false and leaves *type alone for what the decoding does not take, such as GDAL's complex
// types. WithBand turns that into a refusal naming the type.
bool SampleTypeOf(GDALDataType gdal, SampleType* type) {
    switch (gdal) {
        case GDT_Byte: *type = SampleType::Byte; return true;
        case GDT_Int16: *type = SampleType::Int16; return true;
        case GDT_UInt16: *type = SampleType::UInt16; return true;
        case GDT_Int32: *type = SampleType::Int32; return true;
        case GDT_UInt32: *type = SampleType::UInt32; return true;
        case GDT_Float32: *type = SampleType::Float32; return true;
        case GDT_Float64: *type = SampleType::Float64; return true;
        default: return false;
    }
}

// "it holds subdatasets: A, B" for a container without bands of its own.
std::string SubdatasetHint(GDALDatasetH dataset) {
    // GDAL owns this list, so it is not freed. It holds pairs such as SUBDATASET_1_NAME=... and
    // SUBDATASET_1_DESC=...; only the first kind is something a user can pass back as a file name.
    char** list = GDALGetMetadata(dataset, "SUBDATASETS");
    std::string names;
    int shown = 0;
    for (char** item = list; item && *item; ++item) {
        const std::string entry = *item;
        const size_t equals = entry.find('=');
        if (equals == std::string::npos || entry.find("_NAME=") == std::string::npos) continue;
        // Tested before adding, so the dots appear only when a ninth name exists: eight
        // subdatasets are listed in full.
        if (shown == 8) {
            names += ", ...";
            break;
        }
        // Cuts at the first equals sign, so a subdataset name that contains one itself stays
        // whole.
        names += (shown ? ", " : "") + entry.substr(equals + 1);
        ++shown;
    }
    if (names.empty()) return "it has no raster band";
    return "it has no raster band of its own; name one of its subdatasets: " + names;
}

// Whether GDAL opens the name with its netCDF driver: NETCDF:"f.nc":var, or
// a file named .nc, .nc4 or .cdf.
bool NamesNetcdf(const std::string& name, const std::string& container) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char of a non-ASCII file name can have.
    auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    if (lower(name.substr(0, 7)) == "netcdf:") return true;
    // Looks at the container rather than the name, whose end may be a variable and not a file
    // extension.
    const std::string extension = lower(std::filesystem::path(container).extension().string());
    return extension == ".nc" || extension == ".nc4" || extension == ".cdf";
}

// "" when every block the directory of a GeoTIFF lists lies within the
// file; otherwise that the file is shorter than its blocks need. A GeoTIFF
// cut short after its header opens, and only the read of a missing block
// fails, in the middle of a run: this finds it out before any pixel. (The
// blocks of a pixel-interleaved file hold every band: band 1's are all.)
std::string MissingTiffBlocks(GDALDatasetH dataset, const std::string& file) {
    GDALDriverH driver = GDALGetDatasetDriver(dataset);
    if (!driver || std::string(GDALGetDriverShortName(driver)) != "GTiff" || file.empty()) return "";
    std::error_code failed;
    const uintmax_t held = std::filesystem::file_size(file, failed);
    // Without a size there is nothing to compare with, so the file passes; "" means no shortage
    // was found, not that one was ruled out.
    if (failed) return "";
    const char* interleave = GDALGetMetadataItem(dataset, "INTERLEAVE", "IMAGE_STRUCTURE");
    const int bands = interleave && std::string(interleave) == "PIXEL" ? std::min(1, GDALGetRasterCount(dataset))
                                                                       : GDALGetRasterCount(dataset);
    unsigned long long needed = 0;
    for (int b = 1; b <= bands; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(dataset, b);
        int blockX = 0, blockY = 0;
        GDALGetBlockSize(band, &blockX, &blockY);
        if (blockX < 1 || blockY < 1) return "";
        // Rounds up so that the partial block at the right edge counts: 1000 pixels in blocks of
        // 256 give (1000 + 255) / 256 = 4 columns. The rows below work the same way.
        const int columns = (GDALGetRasterBandXSize(band) + blockX - 1) / blockX;
        const int rows = (GDALGetRasterBandYSize(band) + blockY - 1) / blockY;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x) {
                const std::string block = std::to_string(x) + "_" + std::to_string(y);
                // GDAL's GTiff driver answers these items in its "TIFF" domain from the block
                // directory, with x and y counted from 0. No pixel is read or decompressed.
                const char* offset = GDALGetMetadataItem(band, ("BLOCK_OFFSET_" + block).c_str(), "TIFF");
                const char* size = GDALGetMetadataItem(band, ("BLOCK_SIZE_" + block).c_str(), "TIFF");
                if (!offset || !size) continue;  // a sparse block: none on the disk
                const unsigned long long end = std::strtoull(offset, nullptr, 10) + std::strtoull(size, nullptr, 10);
                // Blocks may lie in any order in the file, so the furthest end decides and not the
                // last block's. A block at offset 8000 with 500 bytes needs 8500; a file holding
                // 8200 is then reported as short.
                needed = std::max(needed, end);
            }
    }
    if (needed <= held) return "";
    return "it holds " + std::to_string(held) + " bytes of the " + std::to_string(needed) + " its blocks need";
}

}  // namespace

// The open dataset, owned jointly by the rasters made from it. The mutex sits here and not in each
// raster because a GDAL dataset must not be used by two threads at once, even through different
// bands. Closing can raise GDAL messages too, hence the scope around it.
struct GdalRaster::Handle {
    GDALDatasetH dataset = nullptr;
    std::mutex read;
    ~Handle() {
        if (dataset) {
            GdalErrorScope quiet;
            GDALClose(dataset);
        }
    }
};

// Bands count from 1, as in GDAL.
std::unique_ptr<GdalRaster> GdalRaster::Open(const std::string& name, std::string* error) {
    return Open(name, 1, error);
}

// Does the checks that concern the whole file, then leaves those of the band to WithBand. The
// error scope must be alive before the open, since the reason for a failed open is taken from it.
std::unique_ptr<GdalRaster> GdalRaster::Open(const std::string& name, int band, std::string* error) {
    GdalErrorScope errors;
    auto fail = [&](const std::string& reason) {
        if (error) *error = "cannot read " + name + ": " + reason;
        return nullptr;
    };
    // A truncated classic NetCDF file would read its missing part as zeros.
    const std::string container = ContainerFileOf(name);
    const std::string truncation = TruncationProblem(container);
    if (!truncation.empty()) return fail("the file is damaged or truncated (" + truncation + ")");
    GDALDatasetH dataset = nullptr;
    {
        // A NetCDF-4 cube's variables keep a row of their chunks in the
        // netCDF library's cache, so that reading its time steps one after
        // the other decompresses each chunk once.
        NetcdfChunkCacheScope cache(NamesNetcdf(name, container) ? NetcdfChunkRowBytes(container) : 0);
        // GDAL_OF_VERBOSE_ERROR makes GDAL raise an error when no driver takes the file; without
        // it a failed open may leave no text and the message would fall back to the general one.
        // The cache scope above must still be alive during this call.
        dataset = GDALOpenEx(name.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR, nullptr,
                             nullptr, nullptr);
    }
    if (!dataset) return fail(errors.LastError("not a raster GDAL can open"));
    // The handle takes the dataset before the remaining checks, so that each early return from
    // here on closes it.
    auto handle = std::make_shared<Handle>();
    handle->dataset = dataset;  // closed with the last band that uses it
    if (GDALGetRasterCount(dataset) < 1) return fail(SubdatasetHint(dataset));
    const std::string missing = MissingTiffBlocks(dataset, container);
    if (!missing.empty()) return fail("the file is damaged or truncated (" + missing + ")");
    return WithBand(std::move(handle), name, band, error);
}

// Reuses the open dataset, so the completeness checks of Open are not repeated. The new raster
// holds its own share of the handle and may outlive this one.
std::unique_ptr<GdalRaster> GdalRaster::OpenBand(int band, std::string* error) const {
    return WithBand(handle_, name_, band, error);
}

// Fills a new raster with what GDAL tells about the band, so that later questions about size,
// coding or georeference need no GDAL call. A refusal drops the half-filled raster and with it its
// share of the handle.
std::unique_ptr<GdalRaster> GdalRaster::WithBand(std::shared_ptr<Handle> handle, const std::string& name,
                                                 int bandIndex, std::string* error) {
    GdalErrorScope errors;
    auto fail = [&](const std::string& reason) {
        if (error) *error = "cannot read " + name + ": " + reason;
        return nullptr;
    };
    // Taken before the handle is moved into the raster, after which the parameter is empty.
    GDALDatasetH dataset = handle->dataset;
    std::unique_ptr<GdalRaster> raster(new GdalRaster);
    raster->handle_ = std::move(handle);
    raster->name_ = name;
    raster->bands_ = GDALGetRasterCount(dataset);
    raster->bandIndex_ = bandIndex;
    // Must precede GDALGetRasterBand, which has no band to give for such an index. Asking a
    // single-band file for band 3 gives "it has 1 band, not a band 3".
    if (bandIndex < 1 || bandIndex > raster->bands_)
        return fail("it has " + std::to_string(raster->bands_) + " band" + (raster->bands_ == 1 ? "" : "s") +
                    ", not a band " + std::to_string(bandIndex));
    const char* interleave = GDALGetMetadataItem(dataset, "INTERLEAVE", "IMAGE_STRUCTURE");
    // A file with one band never counts as pixel-interleaved, whatever its metadata says.
    raster->pixelInterleaved_ = raster->bands_ > 1 && interleave && std::string(interleave) == "PIXEL";
    GDALDriverH driver = GDALGetDatasetDriver(dataset);
    raster->driver_ = driver ? GDALGetDriverShortName(driver) : "";
    raster->driverLong_ = driver ? GDALGetDriverLongName(driver) : "";

    GDALRasterBandH band = GDALGetRasterBand(dataset, bandIndex);
    raster->band_ = band;
    const GDALDataType gdalType = GDALGetRasterDataType(band);
    SampleCoding& coding = raster->coding_;
    if (!SampleTypeOf(gdalType, &coding.type))
        return fail(std::string("its samples are of type ") + GDALGetDataTypeName(gdalType) +
                    "; a date may be Byte, Int16, UInt16, Int32, UInt32, Float32 or Float64");

    Georeference& georef = raster->georef_;
    georef.width = GDALGetRasterXSize(dataset);
    georef.height = GDALGetRasterYSize(dataset);
    if (georef.width < 1 || georef.height < 1) return fail("it has no pixels");
    // Lines of doubles must stay addressable by a long.
    if (static_cast<double>(georef.width) * georef.height > 4e15) return fail("it is too large");
    double transform[6];
    if (GDALGetGeoTransform(dataset, transform) == CE_None) {
        for (int k = 0; k < 6; ++k) georef.transform[k] = transform[k];
        georef.hasTransform = true;
    }
    // The reference belongs to the dataset and is not released here; the exported text belongs to
    // the caller. CPLFree stands outside the test so that it also runs after a failed export, and
    // it accepts null.
    if (OGRSpatialReferenceH srs = GDALGetSpatialRef(dataset)) {
        char* wkt = nullptr;
        if (OSRExportToWkt(srs, &wkt) == OGRERR_NONE && wkt) georef.crsWkt = wkt;
        CPLFree(wkt);
    }

    int blockWidth = 0;
    int blockHeight = 0;
    GDALGetBlockSize(band, &blockWidth, &blockHeight);
    blockWidth = std::max(blockWidth, 1);
    const long long blocksAcross = (georef.width + blockWidth - 1) / blockWidth;
    // Bytes of one full row of blocks once decompressed, with edge blocks counted whole. For 1000
    // Float32 pixels across in 256 x 256 blocks: 4 * 256 * 256 * 4 = 1048576. The first factor is
    // a long long, which keeps the whole product in 64 bits.
    raster->blockRowBytes_ = blocksAcross * blockWidth * std::max(blockHeight, 1) *
                             static_cast<long long>(GDALGetDataTypeSizeBytes(gdalType));

    // Each of the following GDAL calls overwrites this flag, so it has to be tested before the
    // next one. Where an item is absent the coding keeps its default.
    int has = 0;
    const double scale = GDALGetRasterScale(band, &has);
    // A scale factor of 0 would make every sample the offset: no product is
    // coded so, so it is taken for damaged metadata rather than for 1.
    if (has && scale == 0.0) return fail("its scale factor is 0, which would make every value the offset");
    if (has) coding.scale = scale;
    const double offset = GDALGetRasterOffset(band, &has);
    if (has) coding.offset = offset;
    // Also catches a scale that is NaN, which passes the test for 0 above because NaN equals
    // nothing.
    if (!std::isfinite(coding.scale) || !std::isfinite(coding.offset))
        return fail("its scale factor or offset is not a finite number");
    const double nodata = GDALGetRasterNoDataValue(band, &has);
    if (has) {
        coding.hasNodata = true;
        coding.nodata = nodata;
    }
    TakeValidRange(GDALGetMetadataItem(band, "valid_range", nullptr),
                   GDALGetMetadataItem(band, "valid_min", nullptr),
                   GDALGetMetadataItem(band, "valid_max", nullptr), &coding);
    const char* description = GDALGetDescription(band);
    raster->description_ = description ? description : "";
    return raster;
}

GdalRaster::~GdalRaster() = default;

std::vector<std::pair<std::string, std::string>> GdalRaster::BandMetadata() const {
    std::lock_guard<std::mutex> lock(handle_->read);
    std::vector<std::pair<std::string, std::string>> items;
    // The list stays GDAL's and may change with a later call, so the entries are copied while the
    // lock is held. Entries without an equals sign are left out.
    char** list = GDALGetMetadata(static_cast<GDALRasterBandH>(band_), nullptr);
    for (char** item = list; item && *item; ++item) {
        const std::string entry = *item;
        const size_t equals = entry.find('=');
        if (equals != std::string::npos) items.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
    }
    return items;
}

std::string GdalRaster::DatasetMetadataItem(const std::string& key) const {
    std::lock_guard<std::mutex> lock(handle_->read);
    // An absent item and an empty one both give "". The text is copied into the result before the
    // lock is released.
    const char* value = GDALGetMetadataItem(handle_->dataset, key.c_str(), nullptr);
    return value ? value : "";
}

std::vector<std::string> GdalRaster::FileList() const {
    std::lock_guard<std::mutex> lock(handle_->read);
    GdalErrorScope quiet;
    std::vector<std::string> files;
    char** list = GDALGetFileList(handle_->dataset);
    for (char** name = list; name && *name; ++name) files.emplace_back(*name);
    // Unlike the metadata lists, this one belongs to the caller and must be freed.
    CSLDestroy(list);
    return files;
}

// Reads whole lines, counted from 0, as stored values without decoding. The caller provides room
// for count * Width() doubles, and must not use them after a false.
bool GdalRaster::ReadRawLines(int first, int count, double* out, std::string* error) const {
    // Written as a subtraction so that a large first cannot overflow a sum. With 100 lines and a
    // count of 10, first may be at most 90; the message counts lines from 1 and would call those
    // 91 to 100.
    if (first < 0 || count < 1 || first > Height() - count) {
        if (error)
            *error = "cannot read lines " + std::to_string(first + 1) + " to " +
                     std::to_string(first + count) + " of " + name_ + ": it has " +
                     std::to_string(Height()) + " lines";
        return false;
    }
    std::lock_guard<std::mutex> lock(handle_->read);
    GdalErrorScope errors;
    // The buffer has the size of the window, so GDAL does not resample. A double holds each
    // accepted sample type exactly.
    const CPLErr result = GDALRasterIO(static_cast<GDALRasterBandH>(band_), GF_Read, 0, first, Width(),
                                       count, out, Width(), count, GDT_Float64, 0, 0);
    // An error raised during the read counts as a failure even when GDAL returns CE_None, so that
    // doubtful pixels are not passed on as data.
    if (result != CE_None || errors.HadError()) {
        if (error)
            *error = "cannot read lines " + std::to_string(first + 1) + " to " +
                     std::to_string(first + count) + " of " + name_ +
                     ": the file is damaged or truncated (" + errors.LastError("read failure") + ")";
        return false;
    }
    return true;
}

// Decodes in the caller's buffer after ReadRawLines has released the lock, so other threads can
// read from the same dataset meanwhile.
bool GdalRaster::ReadLines(int first, int count, double* out, std::string* error) const {
    if (!ReadRawLines(first, count, out, error)) return false;
    coding_.DecodeInPlace(out, static_cast<long>(count) * Width());
    return true;
}

}  // namespace orvi::raster
