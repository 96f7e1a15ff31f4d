#include "season/SignalFile.h"

#include "params/InputFile.h"
#include "season/Detection.h"
#include "season/Preparation.h"
#include "trace/TraceStream.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>
#include <string_view>
#include <vector>

const char* const kSignalDumpFile = "signal.txt";
const char* const kDetectDumpFile = "detect.txt";

namespace {

bool Refuse(const std::string& text, std::string* message) {
    trace_err << text;
    if (message) *message = text;
    return false;
}

// Longest field text quoted in a message.
constexpr size_t kQuotedFieldLength = 40;

std::string Quoted(std::string_view text) {
    if (text.size() <= kQuotedFieldLength) return "\"" + std::string(text) + "\"";
    return "\"" + std::string(text.substr(0, kQuotedFieldLength)) + "...\"";
}

// The fields of a line as the table reader sees them: texts between white space.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t pos = 0;
    for (;;) {
        pos = line.find_first_not_of(" \t\r\v\f", pos);
        if (pos == std::string_view::npos) return fields;
        const size_t end = std::min(line.find_first_of(" \t\r\v\f", pos), line.size());
        fields.push_back(line.substr(pos, end - pos));
        pos = end;
    }
}

// A field is a number when the reader's own number extraction takes all of
// it; what it takes only part of ("12abc", "1,5") or nothing of ("nan",
// "day") would shift or end the reading.
bool IsNumber(std::string_view field) {
    std::istringstream in{std::string(field)};
    in.imbue(std::locale::classic());
    double value = 0.0;
    in >> value;
    return !in.fail() && in.peek() == std::char_traits<char>::eof();
}

// What the text of a signal file holds besides numbers: a header line (a
// first line with fields, none of them a number) and the first field after
// it that is not a number.
struct SignalText {
    std::string header;       // the header line, when there is one
    bool hasHeader = false;
    int badLine = 0;          // 0: every field after the header is a number
    int badField = 0;
    std::string badText;
};

SignalText ScanSignalText(const std::string& filename) {
    SignalText text;
    std::ifstream in(filename, std::ios::binary);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::vector<std::string_view> fields = Fields(line);
        if (number == 1 && !fields.empty() && std::none_of(fields.begin(), fields.end(), IsNumber)) {
            text.hasHeader = true;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            text.header = line;
            continue;
        }
        for (size_t k = 0; k < fields.size(); ++k) {
            if (IsNumber(fields[k])) continue;
            text.badLine = number;
            text.badField = static_cast<int>(k + 1);
            text.badText = std::string(fields[k]);
            return text;
        }
    }
    return text;
}

}  // namespace

bool ReadSignalFile(const std::string& filename, matrix& signal, std::string* message, std::string* notice) {
    if (std::string special = NotARegularFile(filename); !special.empty()) return Refuse(special, message);
    const SignalText text = ScanSignalText(filename);
    const int skip = text.hasHeader ? 1 : 0;
    // The shape the table reader would find; where the reader would end the
    // process (no data line, a shape far beyond what the file holds), the file
    // is refused here instead.
    std::error_code ec;
    int rows = 0;
    int fields = 0;
    if (std::filesystem::is_directory(filename, ec) || !table_shape(filename.c_str(), skip, rows, fields))
        return Refuse("\nFile error : " + filename + "\n", message);
    if (fields < 2)
        return Refuse("Signal file " + filename + " : " + std::to_string(fields) +
                          " column(s), at least 2 (day and value) are needed\n",
                      message);
    if (text.badLine > 0)
        return Refuse("Signal file " + filename + " : line " + std::to_string(text.badLine) + ", field " +
                          std::to_string(text.badField) + " (" + Quoted(text.badText) + ") is not a number\n",
                      message);
    if (text.hasHeader) {
        const std::string said = "Signal file " + filename + " : line 1 (" + Quoted(text.header) +
                                 ") is a header, skipped\n";
        trace_out << said;
        if (notice) *notice = said;
    }
    matrix read(filename.c_str(), skip);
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
