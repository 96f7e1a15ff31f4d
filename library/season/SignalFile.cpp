#include "season/SignalFile.h"

#include "params/InputFile.h"
#include "season/Detection.h"
#include "season/Preparation.h"
#include "trace/TraceStream.h"

#include <filesystem>
#include <fstream>

const char* const kSignalDumpFile = "signal.txt";
const char* const kDetectDumpFile = "detect.txt";

namespace {

bool Refuse(const std::string& text, std::string* message) {
    trace_err << text;
    if (message) *message = text;
    return false;
}

}  // namespace

bool ReadSignalFile(const std::string& filename, matrix& signal, std::string* message) {
    if (std::string special = NotARegularFile(filename); !special.empty()) return Refuse(special, message);
    // The shape the table reader would find; where the reader would end the
    // process (no data line, a shape far beyond what the file holds), the file
    // is refused here instead.
    std::error_code ec;
    int rows = 0;
    int fields = 0;
    if (std::filesystem::is_directory(filename, ec) || !table_shape(filename.c_str(), 0, rows, fields))
        return Refuse("\nFile error : " + filename + "\n", message);
    if (fields < 2)
        return Refuse("Signal file " + filename + " : " + std::to_string(fields) +
                          " column(s), at least 2 (day and value) are needed\n",
                      message);
    matrix read(filename.c_str(), 0);
    if (read.cols() < kSignalMinColumns) read.resize(read.rows(), kSignalColumns);
    signal = std::move(read);
    return true;
}

void SaveSignalFile(const matrix& signal, const std::string& filename) {
    signal.save(filename.c_str(), '.');
}

matrix DetectedPoints(const matrix& season_table) {
    matrix points(4, 2);
    points(1, 1) = season_table(1, kPlateauStartTime);
    points(1, 2) = season_table(1, kPlateauLevel);
    points(2, 1) = season_table(1, kPlateauEndTime);
    points(2, 2) = season_table(1, kPlateauLevel);
    points(3, 1) = season_table(1, kMaxTime);
    points(3, 2) = season_table(1, kMaxLevel);
    points(4, 1) = season_table(1, kOnsetTime);
    points(4, 2) = season_table(1, kOnsetLevel);
    return points;
}

void WriteSignalDumps(const matrix& signal, const matrix& detected_points) {
    signal.save(kSignalDumpFile, ',');
    detected_points.save(kDetectDumpFile, ',');
}
