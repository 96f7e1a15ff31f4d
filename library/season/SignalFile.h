// Signal files (".sig": a SignalMatrix as a text table, one line per date) and
// the two dumps of a processed profile, "signal.txt" and "detect.txt".
#pragma once

#include "matrix/Calcmat.h"

#include <string>

// Reads a signal file into `signal` with the matrix text reader. A file of 2
// to 11 columns (a hand-made day/value file, for instance) is widened to the
// 15-column layout with the new columns at 0. A first line of words without
// any number (such as "day value") is a header: it is skipped, and a notice
// saying so goes to trace_out and to *notice (when given). A file that cannot
// be opened, holds no data line, has fewer than 2 columns on its first data
// line, or holds a field that is not a number after the header is refused: the
// reason goes to trace_err and to *message (when given), `signal` is left
// unchanged, and the result is false. The process never ends here.
bool ReadSignalFile(const std::string& filename, matrix& signal, std::string* message = nullptr,
                    std::string* notice = nullptr);

// Writes the SignalMatrix as a signal file: every value as "%14.6E ", one line
// per row, with the point as decimal separator.
void SaveSignalFile(const matrix& signal, const std::string& filename);

// The detected points of the first season of a SeasonTable, 4 x 2 (day, level):
// plateau start, plateau end, maximum, onset.
matrix DetectedPoints(const matrix& season_table);

// Writes "signal.txt" (the whole SignalMatrix) and "detect.txt" (the detected
// points) in the current folder, in the signal-file layout with a comma as
// decimal separator, replacing earlier files.
void WriteSignalDumps(const matrix& signal, const matrix& detected_points);

extern const char* const kSignalDumpFile;  // "signal.txt"
extern const char* const kDetectDumpFile;  // "detect.txt"
