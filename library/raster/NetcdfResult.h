// One CF-1.8 NetCDF file holding every result of a whole-map run: each
// quantity a Float32 variable over (season_year, y, x), the coordinates of the
// pixel centres, a "crs" grid-mapping variable, and for the time quantities of
// a dated series days since 1970-01-01, so that xarray reads them as dates.
//
// The values come from the caller by rows (the run's staged lines), so the
// file is written with one row of one band in memory at a time. It is written
// under a hidden temporary name beside the final one and renamed over it only
// when complete: a failed or interrupted write leaves any earlier file as it
// was.
#pragma once

#include "raster/Georeference.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace orvi::raster {

struct NetcdfVariable {
    std::string name;      // the quantity's name, from the quantity table
    std::string longName;  // its label, from the quantity table
    // "days since 1970-01-01" for a dated time quantity (values are then
    // shifted by dayOffsets), "day" for an undated one, "" for none.
    std::string units;
    // Per season-year, what is added to a value to make it days since
    // 1970-01-01 (empty: values written as they are).
    std::vector<double> dayOffsets;
    // Reads the row of `line` (from 1) of season-year `band` (from 0) into
    // `row` (width values, MISSING_VALUE for none). False with a message.
    std::function<bool(int band, int line, float* row, std::string& error)> readRow;
};

struct NetcdfRequest {
    std::string path;                      // the final file name
    Georeference georef;                   // size, transform and coordinate system
    std::vector<int> seasonYears;          // the label (a year) of each band, at least one
    std::vector<NetcdfVariable> variables; // in the order they are written
    // Global attributes (name, text), after "Conventions" = "CF-1.8".
    std::vector<std::pair<std::string, std::string>> attributes;
};

// Writes the file. False with a message naming the file (and nothing under
// the final name changed) when it cannot.
bool WriteNetcdfResult(const NetcdfRequest& request, std::string& error);

// Keeps the HDF5 library (under netCDF-4) from closing, at the process's exit,
// the files still open in it. A result file whose close failed because its
// data could not be written (a full disk) stays open there, and closing it
// again at exit crashes the process after its run has been reported. A program
// that closes every file it writes loses nothing by this. It must come first in
// main(), before any GDAL or netCDF call (later it changes nothing), and only
// in Orvi's own programs: in a host process (the Python module's) other files
// may rely on that last close.
void LeaveHdf5FilesAtExit();

}  // namespace orvi::raster
