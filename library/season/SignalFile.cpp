#include "season/SignalFile.h"

#include "season/Detection.h"
#include "season/Preparation.h"
#include "trace/TraceStream.h"

#include <filesystem>
#include <fstream>

const char* const kSignalDumpFile = "signal.txt";
const char* const kDetectDumpFile = "detect.txt";

namespace {

// The first data line of a text table, as the table reader takes it; false when
// the file cannot be opened or is empty.
bool FirstLine(const std::string& filename, std::string& line) {
    std::error_code ec;
    if (std::filesystem::is_directory(filename, ec)) return false;
    std::ifstream in(filename, std::ios::binary);
    if (!in.is_open()) return false;
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// Fields of a line: a field starts at every character that is neither a space
// nor a tab and follows one of them or the start of the line.
int FieldCount(const std::string& line) {
    int fields = 0;
    bool blank = true;
    for (char c : line) {
        if (c == ' ' || c == '\t') {
            blank = true;
        } else if (blank) {
            ++fields;
            blank = false;
        }
    }
    return fields;
}

bool Refuse(const std::string& text, std::string* message) {
    trace_err << text;
    if (message) *message = text;
    return false;
}

}  // namespace

bool ReadSignalFile(const std::string& filename, matrix& signal, std::string* message) {
    std::string line;
    if (!FirstLine(filename, line)) return Refuse("\nFile error : " + filename + "\n", message);
    const int fields = FieldCount(line);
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
