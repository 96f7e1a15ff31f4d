// Figures drawn into PNG files for the --plot and --png options. They need the
// Qt drawing code; a build without it refuses the options with a message.
#pragma once

#include "maps/IDAmap.h"
#include "matrix/Calcmat.h"
#include "params/ParamSet.h"

#include <string>
#include <vector>

namespace orvi::cli {

// True when this build can draw figures into files.
bool CanDrawFigures();

// Runs the detection on the profile with its two figures drawn into files
// (OUT-prep.png and, when a season is found, OUT-result.png) and returns the
// season result; the names written go to *written.
matrix ProcessSignalWithFigures(matrix& signal, const ParamSet& params, const std::string& title,
                                const std::string& out_png, std::vector<std::string>* written);

// Draws the map in the colours of the map display; false when the file cannot
// be written.
bool DrawMapPng(const IDAmap& map, const std::string& path);

// Takes `option FILE` (or option=FILE) out of args into file. False with a
// message when the file name is missing.
bool TakePlotOption(std::vector<std::string>& args, const std::string& option, std::string& file,
                    std::string& message);

// The usage lines of --plot.
extern const char* const kPlotOptionHelp;

// The detection of the test commands: ProcessSignal on the profile, with its
// figures drawn into files when plot_file is given. Prints the names written;
// false, after "orvi COMMAND: cannot write FILE", when no figure could be written.
bool DetectWithFigures(const char* command, matrix& profile, const ParamSet& params,
                       const std::string& title, const std::string& plot_file, matrix& result);

// Prints "orvi NAME: wrote FILE" on standard error for every file.
void ReportWritten(const char* command, const std::vector<std::string>& files);

}  // namespace orvi::cli
