// One band of a raster opened through GDAL, as a date of a series (its first
// band unless another is asked for), read by windows of lines and decoded to
// values (MISSING_VALUE where the band has no value).
//
// The name is anything GDAL opens: a file (GeoTIFF, COG, ENVI, VRT, ...) or
// a subdataset in GDAL's syntax, such as NETCDF:"ndvi.nc":NDVI. The bands of
// a stack or the time steps of a cube opened with OpenBand share one GDAL
// dataset, so that a block holding several bands is decoded once; reads of
// bands sharing a dataset are serialised together.
#pragma once

#include "raster/Georeference.h"
#include "raster/SampleCoding.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace orvi::raster {

class GdalRaster {
public:
    // Opens the raster. Null, with a message naming the file and the reason in
    // *error, when GDAL cannot open it, it has no band (the message then lists
    // its subdatasets), its first band's sample type is not one of
    // SampleType, its scale factor or offset is not finite, or its size is
    // beyond what a series handles, its scale factor is 0, or it is a
    // NetCDF or HDF5 file shorter than its header announces.
    static std::unique_ptr<GdalRaster> Open(const std::string& name, std::string* error);
    // The same for band `band` (from 1); a raster with fewer bands is refused
    // with a message saying how many it has.
    static std::unique_ptr<GdalRaster> Open(const std::string& name, int band, std::string* error);
    // Band `band` (from 1) of the same dataset, checked as Open checks it.
    std::unique_ptr<GdalRaster> OpenBand(int band, std::string* error) const;
    ~GdalRaster();
    GdalRaster(const GdalRaster&) = delete;
    GdalRaster& operator=(const GdalRaster&) = delete;

    const std::string& Name() const { return name_; }
    int Width() const { return georef_.width; }
    int Height() const { return georef_.height; }
    int BandCount() const { return bands_; }
    // The band this raster reads, from 1.
    int BandIndex() const { return bandIndex_; }
    // The GDAL driver's short and long names ("GTiff", "GeoTIFF").
    const std::string& DriverName() const { return driver_; }
    const std::string& DriverLongName() const { return driverLong_; }
    const Georeference& Georef() const { return georef_; }
    const SampleCoding& Coding() const { return coding_; }
    // Bytes of one row of the band's blocks (tiles or strips): what GDAL's
    // block cache must hold so that reading by lines decodes each block once.
    long long BlockRowBytes() const { return blockRowBytes_; }
    // True for a raster of several bands stored pixel after pixel (GeoTIFF
    // INTERLEAVE=PIXEL): reading a block of one band decodes that block of
    // every band.
    bool PixelInterleaved() const { return pixelInterleaved_; }
    // The band's description (often the variable or quantity name), or "".
    const std::string& BandDescription() const { return description_; }
    // The band's metadata items of the default domain, as (key, value).
    std::vector<std::pair<std::string, std::string>> BandMetadata() const;
    // An item of the dataset's metadata of the default domain, or "".
    std::string DatasetMetadataItem(const std::string& key) const;

    // Reads `count` lines from line `first` (from 0) of the first band into
    // out (count x Width() values, line after line), decoded. False with a
    // message in *error when the window lies outside the raster or GDAL cannot
    // read it (a truncated or damaged file). Calls from several threads are
    // serialised.
    bool ReadLines(int first, int count, double* out, std::string* error) const;
    // The same, without decoding: the raw samples as doubles.
    bool ReadRawLines(int first, int count, double* out, std::string* error) const;

    // The files GDAL reads the raster from, as GDAL lists them: the file of
    // a subdataset, a VRT and its sources, sidecar files (.aux.xml, .ovr,
    // world files). Empty when the driver names none.
    std::vector<std::string> FileList() const;

private:
    struct Handle;
    GdalRaster() = default;
    // Reads band `band`'s type, coding, description and block size.
    static std::unique_ptr<GdalRaster> WithBand(std::shared_ptr<Handle> handle, const std::string& name,
                                                int band, std::string* error);

    std::string name_;
    std::string driver_;
    std::string driverLong_;
    std::string description_;
    int bands_ = 0;
    int bandIndex_ = 1;
    bool pixelInterleaved_ = false;
    long long blockRowBytes_ = 0;
    Georeference georef_;
    SampleCoding coding_;
    std::shared_ptr<Handle> handle_;  // the dataset, shared by its bands
    void* band_ = nullptr;            // GDALRasterBandH
};

}  // namespace orvi::raster
