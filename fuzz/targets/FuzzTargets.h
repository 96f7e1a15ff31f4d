// One-input entry points of the fuzz targets: each takes the bytes of one
// input, feeds them to one reader of the library and checks what it can about
// the result. The libFuzzer programs in fuzz/ call them for every generated
// input; the regression test in tests/fuzzregress calls them for every kept
// input. Plain C++: nothing here depends on libFuzzer.
//
// A crash, a sanitizer report or an unexpected end of the process is a
// finding by itself; the checks below add the findings that do not crash (a
// value that does not survive a save and a load, a result that breaks the
// detection's own acceptance rules, a temporary file left behind). They are
// collected in a FuzzReport.
//
// The readers write their files in a private scratch folder (under the
// system's temporary folder, removed when the process ends) and their trace
// text is kept back from "stdout.txt" and "stderr.txt".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvi::fuzz {

struct FuzzReport {
    std::vector<std::string> failures;
    bool ok() const { return failures.empty(); }
    void Fail(std::string what) { failures.push_back(std::move(what)); }
    std::string Text() const;
};

using FuzzTargetFunction = void (*)(const uint8_t* data, size_t size, FuzzReport& report);

// The parameter file: ParamSet::Load of the bytes, then Save, Load and Save
// again, which must give the same file.
void FuzzParamFile(const uint8_t* data, size_t size, FuzzReport& report);
// The image list file: ImageList of the bytes, WriteList, read back.
void FuzzListFile(const uint8_t* data, size_t size, FuzzReport& report);
// The IDA image: LoadMap, then GetValue over the grid, GetMean, and a SaveMap
// and LoadMap round trip that must reproduce the bytes.
void FuzzIdaImage(const uint8_t* data, size_t size, FuzzReport& report);
// The text table: matrix(filename, 0). Inputs that the table reader ends the
// process on by design (no data line, a shape far beyond what the file holds)
// are recognised beforehand and skipped.
void FuzzTextTable(const uint8_t* data, size_t size, FuzzReport& report);
// The "PMBI" binary matrix: loadbin, checked against the bytes, and savebin.
// A wrong signature ends the process by design and is skipped.
void FuzzBinaryMatrix(const uint8_t* data, size_t size, FuzzReport& report);
// The signal file of the test from a file: ReadSignalFile of the bytes (which
// refuses, never ends the process), then ProcessSignal with the defaults.
void FuzzSignalFile(const uint8_t* data, size_t size, FuzzReport& report);
// ProcessSignal on a profile and parameters decoded from the bytes (layout in
// SignalTarget.cpp).
void FuzzProcessSignal(const uint8_t* data, size_t size, FuzzReport& report);
// A raster through GDAL as a date of a series: any file opened and read, or a
// GeoTIFF of any sample type, nodata, scale and size written by GDAL and
// decoded (layout in GdalRasterTarget.cpp).
void FuzzGdalRaster(const uint8_t* data, size_t size, FuzzReport& report);

struct FuzzTarget {
    const char* name;  // folder name under fuzz/corpus and fuzz/regressions
    FuzzTargetFunction function;
};
// Every target, by name.
const std::vector<FuzzTarget>& AllTargets();
// The target of that name, or null.
const FuzzTarget* FindTarget(const std::string& name);

// Shape of a text table as the table reader determines it (rows, columns of
// the first data line), from the bytes of the file, with skip 0.
struct TableShape {
    int64_t rows = 0;
    int64_t cols = 0;
};
TableShape ScanTableShape(const uint8_t* data, size_t size);

// The scratch folder of this process (created on first use).
const std::string& ScratchFolder();
// Writes bytes to a file in the scratch folder and returns its path.
std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size);
// Removes every file of the scratch folder.
void ClearScratchFolder();

}  // namespace orvi::fuzz
