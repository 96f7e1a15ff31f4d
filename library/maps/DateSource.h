// One date of a series, whatever holds it: an IDA image, a raster GDAL reads,
// or one band of a multi-band raster (a stack) or one time step of a NetCDF
// or HDF variable (a cube).
//
// Every date source answers the same questions: whether it loaded (and why
// not), its grid, its georeference, how its raw samples decode to values
// (one SampleCoding), and "read lines a..b decoded". An IDA source also gives
// the raw bytes of its lines, which the whole-map run's temporary file holds,
// and its 512-byte header (the IDA header is parsed by IDAmap only).
//
// Line numbers: lines and columns count from 1 everywhere in this interface,
// as in the series, the temporary file and the result writers. (GdalRaster
// and DecodedImage below it count from 0, as GDAL does; the GDAL source is
// where one becomes the other.)
//
// Threads: once loaded, the const operations may be called from several
// threads at once.
#pragma once

#include "maps/IDAmap.h"
#include "raster/Georeference.h"
#include "raster/SampleCoding.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvi::raster {
class GdalRaster;
}

namespace orvi {

class DateSource {
public:
    enum class Format { Ida, Gdal };

    virtual ~DateSource() = default;
    virtual Format Kind() const = 0;
    // The name it was opened under (a file, or GDAL's name of a subdataset).
    const std::string& Name() const { return name_; }
    // The name for messages: the name, with the band of a stack ("ndvi.tif
    // band 3").
    virtual std::string Label() const { return name_; }
    // False when the date could not be loaded; LoadError says why ("" for a
    // list entry "missing", which has no file).
    virtual bool Loaded() const = 0;
    const std::string& LoadError() const { return loadError_; }
    // The name the date is read under from now on (the series keeps an
    // absolute name, since the current folder may change).
    void SetName(const std::string& name) { name_ = name; }

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Where it lies: a GDAL raster's own, or the one an IDA header gives
    // (geographic WGS 84).
    virtual raster::Georeference Georef() const = 0;
    // How a raw sample becomes a value. An IDA image's bytes: Byte samples,
    // value = byte * m + b for Lower <= byte <= Upper, else missing.
    virtual raster::SampleCoding Coding() const = 0;
    // Lines first..first+count-1 (from 1, inside the grid), their first
    // `columns` samples (at most Width()), decoded, line after line into
    // out (MISSING_VALUE where missing). False with a reason in error.
    virtual bool ReadLines(int first, int count, int columns, double* out, std::string& error) const = 0;
    // The same as raw bytes: IDA sources only (false otherwise).
    virtual bool ReadBytes(int first, int count, int columns, unsigned char* out, std::string& error) const;
    // The IDA header of the date: an IDA image's; for other formats a new
    // header that is not loaded.
    virtual const IDAmap& Header() const = 0;
    // The files it is read from (for stamps of a resumable run); empty when
    // the driver names none or the date has no file.
    virtual std::vector<std::string> Files() const { return {}; }
    // What a GDAL block cache must hold for the date to be read by lines
    // without decoding a block twice: one row of the band's blocks, twice that
    // for a band of a pixel-interleaved stack (a block of one band decodes
    // every band's, which wait in the cache for their turn); 0 for IDA images.
    virtual long long BlockRowBytes() const { return 0; }
    // A short text that tells readers of different processes apart when they
    // read the date otherwise: "-" when it did not load.
    virtual std::string Fingerprint() const = 0;
    // Keeps the file open for the reads that follow (an IDA image otherwise
    // opens its file for each read), until Release. False with a reason.
    virtual bool Hold(std::string& error) const { (void)error; return true; }
    virtual void Release() const {}

protected:
    std::string name_;
    std::string loadError_;
};

// An IDA image: its header is read and checked when it is loaded; its
// pixels stay in the file and are read by lines with pread.
class IdaDateSource : public DateSource {
public:
    // Loads the header of `fileName` ("missing" and "" give a source that is
    // not loaded). message: the line the IDA reader traces when the load
    // fails (without its newline), or "". LoadError is its reason ("" for
    // "missing").
    IdaDateSource(const std::string& fileName, std::string& message);
    ~IdaDateSource() override;

    Format Kind() const override { return Format::Ida; }
    bool Loaded() const override { return header_.IsLoaded() != 0; }
    int Width() const override { return header_.GetWidth(); }
    int Height() const override { return header_.GetHeight(); }
    raster::Georeference Georef() const override;
    raster::SampleCoding Coding() const override;
    bool ReadLines(int first, int count, int columns, double* out, std::string& error) const override;
    bool ReadBytes(int first, int count, int columns, unsigned char* out, std::string& error) const override;
    const IDAmap& Header() const override { return header_; }
    std::vector<std::string> Files() const override { return {name_}; }
    std::string Fingerprint() const override;
    bool Hold(std::string& error) const override;
    void Release() const override;

private:
    IDAmap header_;
    mutable std::mutex fdLock_;
    mutable int fd_ = -1;
};

// A band of a raster GDAL reads: the first band of a one-date raster, or
// band k of a stack or cube.
class GdalDateSource : public DateSource {
public:
    // Opens band `band` (from 1) of `name`; `band` 0 is the first band of a
    // raster that stands for one date. A source that failed keeps why.
    GdalDateSource(const std::string& name, int band);
    // Band `band` of a raster already open (another band of the same stack).
    GdalDateSource(const raster::GdalRaster& sameFile, int band);
    ~GdalDateSource() override;

    Format Kind() const override { return Format::Gdal; }
    std::string Label() const override;
    bool Loaded() const override { return raster_ != nullptr; }
    int Width() const override;
    int Height() const override;
    raster::Georeference Georef() const override;
    raster::SampleCoding Coding() const override;
    bool ReadLines(int first, int count, int columns, double* out, std::string& error) const override;
    const IDAmap& Header() const override { return header_; }
    std::vector<std::string> Files() const override;
    long long BlockRowBytes() const override;
    std::string Fingerprint() const override;
    // The raster (null when it did not open).
    const raster::GdalRaster* Raster() const { return raster_.get(); }

private:
    std::unique_ptr<raster::GdalRaster> raster_;
    int band_ = 0;  // 0: the raster is one date
    IDAmap header_;  // not loaded
};

// One date of a list after its stacks are opened up: what to open, its
// date text ("" for none) and its name for messages.
struct SeriesDate {
    std::string openName;  // the file (or GDAL name), as the series opens it
    int band = 0;          // 0: the file is one date; else its band (from 1)
    std::string date;      // ISO 8601 text, or ""
    std::string label;     // "d03.tif", "stack.tif band 3"
};

// The dates of one raster: one per band of a multi-band raster (a stack), one
// per time step of a NetCDF/HDF variable with a time dimension (a cube), each
// with the date the file gives it: a band description or a band metadata
// item that is an ISO date ("2023-01-21"), or the time coordinate (GDAL's
// NETCDF_DIM_<time> band metadata, in the variable's "<units> since <date>"
// with calendar standard, gregorian or proleptic_gregorian). A raster with
// one band gives one date (band 0) with its date when it has one. False with
// a sentence in error when it cannot be opened, or its time axis has another
// calendar or units that are not a time since a date.
bool RasterDates(const std::string& name, const std::string& label, std::vector<SeriesDate>& dates,
                 std::string& error);

// Whether a name should be taken as a raster rather than an image list: GDAL's
// name of a subdataset (NETCDF:"f.nc":var, HDF5:...) or a file named as a
// raster (.tif, .tiff, .vrt, .nc, .nc4, .cdf, .h5, .hdf, .hdf5, .he5).
bool NamesRaster(const std::string& name);

// The dates of a list: entries[i] opened as openNames[i] with its list date
// listDates[i] ("" for none). An entry that is a stack or a cube gives one
// date per band (dates from the file; a list date on it is refused); any
// other entry one date, with its list date. False with a sentence naming the
// entry when a stack cannot be opened or dated.
bool ExpandSeriesDates(const std::vector<std::string>& entries, const std::vector<std::string>& openNames,
                       const std::vector<std::string>& listDates, std::vector<SeriesDate>& dates,
                       std::string& error);

// The FNV-1a hash of some bytes: what the fingerprints of a distributed run
// compare.
unsigned long long HashOf(const unsigned char* bytes, size_t size);

}  // namespace orvi
