// Writes a georeferenced result image of the whole-map run (GeoTIFF, COG or
// another GDAL format) in a way that can be resumed like an IDA result.
//
// The Float32 values of the lines go to "NAME.running" beside NAME as they
// come: a 64-byte header that names the grid, then line l (from 1) at
// 64 + (l - 1) x width x 4 x bands, native byte order (a line of a result of
// several bands holds its row of band 1, then of band 2...). Finish writes the GDAL file
// from it under a hidden temporary name; Commit renames that over NAME and
// removes "NAME.running". A run killed at any point leaves no half-written
// file under NAME, and a resumed run finds its lines in "NAME.running".
#pragma once

#include "maps/ResultWriter.h"
#include "io/StagingFile.h"
#include "raster/ResultWriter.h"

#include <memory>
#include <string>

class GdalResultWriter : public ResultWriter {
public:
    static constexpr const char* kTemporarySuffix = ".running";
    static constexpr int kHeaderBytes = 64;

    explicit GdalResultWriter(orvi::raster::ResultRequest request);
    ~GdalResultWriter() override;
    GdalResultWriter(const GdalResultWriter&) = delete;
    GdalResultWriter& operator=(const GdalResultWriter&) = delete;

    const std::string& FinalName() const override { return request_.path; }
    const std::string& TemporaryName() const override { return file_.Name(); }
    bool Create(bool resume, std::string& error) override;
    int SampleBytes() const override { return 4; }
    int Bands() const override { return request_.BandCount(); }
    // samples: Float32 values; MISSING_VALUE is written as nodata.
    bool WriteLines(int first, int count, const unsigned char* samples, std::string& error) override;
    bool Sync(std::string& error) override;
    bool Finish(std::string& error) override;
    bool Commit(std::string& error) override;
    void Abandon() override;

    // GDAL's block cache a writer of lines `width` wide needs while it
    // finishes: twice a window of tiles, so that no tile is written before
    // it is whole (a tile written twice would change the file's bytes).
    // About 4 MiB, whatever the width.
    static long long CacheBytesToFinish(int width);
    // The columns of a window Finish writes at once: whole tiles, about a
    // mebibyte of values.
    static int WindowColumns(int width);

private:
    orvi::raster::ResultRequest request_;
    orvi::io::StagingFile file_;
    std::unique_ptr<orvi::raster::RasterResultWriter> output_;
};

// Removes the hidden temporary files of GDAL results beside NAME whose
// process is gone: the leftovers of a run killed while writing them.
void RemoveStaleGdalTemporaries(const std::string& finalName);
