// The results of a whole-map run as one NetCDF file (every quantity a
// variable, see raster/NetcdfResult.h).
//
// Each result is a part: its Float32 lines (one row per season-year) are
// staged in "GENERIC+NAME.running" like a GeoTIFF result's, so that a run can
// be resumed. The parts share one NetcdfResultSet; the first part committed
// writes the whole file from every part's staged lines (all are finished by
// then) under a temporary name and renames it, and each part then removes its
// staged file. A run that fails or is cancelled leaves the earlier file as it
// was.
#pragma once

#include "io/StagingFile.h"
#include "maps/ResultWriter.h"
#include "raster/NetcdfResult.h"

#include <memory>
#include <string>
#include <vector>

class NetcdfResultWriter;

// What the parts share: the file's request and its parts, in order.
struct NetcdfResultSet {
    orvi::raster::NetcdfRequest request;  // without the variables' readRow, set at commit
    std::vector<NetcdfResultWriter*> parts;
    bool written = false;
    std::string error;  // why the file could not be written (once tried)
};

class NetcdfResultWriter : public ResultWriter {
public:
    // The part `index` of `set` (its variable set->request.variables[index]),
    // staged in `stagingName`.
    NetcdfResultWriter(std::shared_ptr<NetcdfResultSet> set, size_t index, std::string stagingName);
    ~NetcdfResultWriter() override;
    NetcdfResultWriter(const NetcdfResultWriter&) = delete;
    NetcdfResultWriter& operator=(const NetcdfResultWriter&) = delete;

    const std::string& FinalName() const override { return set_->request.path; }
    const std::string& TemporaryName() const override { return file_.Name(); }
    bool Create(bool resume, std::string& error) override;
    int SampleBytes() const override { return 4; }
    int Bands() const override { return static_cast<int>(set_->request.seasonYears.size()); }
    bool WriteLines(int first, int count, const unsigned char* samples, std::string& error) override;
    bool Sync(std::string& error) override;
    bool Finish(std::string& error) override;
    bool Commit(std::string& error) override;
    void Abandon() override;

private:
    bool ReadRow(int band, int line, float* row, std::string& error) const;

    std::shared_ptr<NetcdfResultSet> set_;
    size_t index_;
    orvi::io::StagingFile file_;
};
