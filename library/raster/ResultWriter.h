// Writes one result image through GDAL, safely: the file is created under a
// temporary name in its final folder, filled by blocks of lines, and takes its
// final name only at Commit. Abandon (or destruction without Commit) removes
// it, so a failed or cancelled run never leaves a half-written file under a
// final name and never damages an earlier result of that name.
//
// Values are written as Float32 with nodata -9999 (MISSING_VALUE), with the
// georeference and coordinate system given and the band description set.
// GeoTIFF ("GTiff") is tiled and DEFLATE-compressed (floating-point predictor); "COG" (Cloud-Optimised
// GeoTIFF) is written as such a GeoTIFF and turned into a COG at Commit. Any
// other GDAL driver that creates rasters may be named.
#pragma once

#include "raster/Georeference.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvi::raster {

// The description and metadata items (name, value) of one band.
struct BandLabel {
    std::string description;
    std::vector<std::pair<std::string, std::string>> metadata = {};
};

struct ResultRequest {
    std::string path;             // the final file name
    std::string format = "GTiff"; // a GDAL driver's short name
    Georeference georef;          // size, transform and coordinate system
    std::string description;      // the band's description (the quantity's name)
    // The band's metadata items (name, value), in order; none by default.
    std::vector<std::pair<std::string, std::string>> metadata = {};
    int threads = 1;              // threads that may compress (the bytes do not depend on it)
    // A result of several bands (one per season-year, say): their labels, in
    // order. Empty: one band, labelled by description and metadata. The
    // file's own description and metadata are then description and metadata.
    std::vector<BandLabel> bands = {};

    int BandCount() const { return bands.empty() ? 1 : static_cast<int>(bands.size()); }
};

class RasterResultWriter {
public:
    // Creates the temporary file. Null with a message in *error when the
    // format is unknown or cannot write rasters, the size is empty, or the
    // file cannot be created.
    static std::unique_ptr<RasterResultWriter> Create(const ResultRequest& request, std::string* error);
    // Abandons the file unless it was committed.
    ~RasterResultWriter();
    RasterResultWriter(const RasterResultWriter&) = delete;
    RasterResultWriter& operator=(const RasterResultWriter&) = delete;

    // Writes `count` lines from line `first` (from 0): count x width values,
    // MISSING_VALUE (and any value that is not finite or beyond single
    // precision) written as nodata.
    // False with a message when the window is outside the image or the data
    // cannot be written (a full disk, for instance); the writer should then be
    // abandoned.
    bool WriteLines(int first, int count, const double* values, std::string* error);
    // Writes the window of `columns` x `count` values whose top left pixel is
    // column `left`, line `first` (from 0), as WriteLines writes lines, into
    // band `band` (from 1).
    bool WriteWindow(int left, int first, int columns, int count, const double* values, std::string* error,
                     int band = 1);
    // Writes every finished block to the file now. A caller that writes by
    // rows of whole tiles and flushes after each row gets the same bytes
    // whatever GDAL's cache holds. False with a message.
    bool Flush(std::string* error);
    // Completes the file and renames it over the final name (replacing an
    // earlier file of that name only now). False with a message when it
    // cannot; the temporary file is then removed and any earlier file of the
    // final name is left as it was.
    bool Commit(std::string* error);
    // Removes the temporary file; the final name is not touched.
    void Abandon();

    const std::string& TemporaryName() const { return temporary_; }
    const std::string& FinalName() const { return request_.path; }

private:
    RasterResultWriter() = default;
    bool CloseDataset(std::string* error);
    bool CopyToFinalFormat(std::string* error);
    void RemoveFiles(const std::string& name);

    ResultRequest request_;
    std::string temporary_;  // what is written to (a GeoTIFF when staged)
    std::string staged_;     // the final format's temporary file, when copied at Commit
    void* dataset_ = nullptr;
    bool copyAtCommit_ = false;
    bool done_ = false;
};

// The temporary name used for `path`: a hidden file in the same folder,
// unique to this process and call, keeping the extension.
std::string TemporaryNameFor(const std::string& path, const std::string& tag);

}  // namespace orvi::raster
