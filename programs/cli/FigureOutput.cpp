/*
 * Pulls a figure option out of a command's arguments, runs the detection with or without figures,
 * and lists the files produced on standard error. ORVI_CLI_FIGURES picks one of two sets of
 * drawing functions at compile time, so callers need no conditionals of their own. Without it, an
 * empty list of written names is what tells DetectWithFigures that a requested figure was not
 * drawn.
 */
#include "FigureOutput.h"

#include "season/Detection.h"

#include <cstdio>

#if ORVI_CLI_FIGURES
#include "plot/qt/FigureImage.h"
#endif

namespace orvi::cli {

#if ORVI_CLI_FIGURES

bool CanDrawFigures() { return true; }

matrix ProcessSignalWithFigures(matrix& signal, const ParamSet& params, const std::string& title,
                                const std::string& out_png, std::vector<std::string>* written) {
    matrix result;
    std::vector<std::string> files =
        orvi::plot::qt::RenderSignalFigures(signal, params, title, out_png, &result);
    if (written) *written = files;
    return result;
}

bool DrawMapPng(const IDAmap& map, const std::string& path) {
    return orvi::plot::qt::RenderMapPng(map, path);
}

#else

bool CanDrawFigures() { return false; }

matrix ProcessSignalWithFigures(matrix& signal, const ParamSet& params, const std::string& title,
                                const std::string&, std::vector<std::string>* written) {
    // Emptied rather than left alone, so names from an earlier call cannot pass for figures of
    // this one.
    if (written) written->clear();
    return ProcessSignal(signal, params, 0, title.c_str());
}

bool DrawMapPng(const IDAmap&, const std::string&) { return false; }

#endif

// Takes the first match only and returns; a repeated option stays in args. True also means the
// option was absent, in which case file keeps its value.
bool TakePlotOption(std::vector<std::string>& args, const std::string& option, std::string& file,
                    std::string& message) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == option) {
            if (i + 1 >= args.size()) {
                message = option + " needs a file name";
                return false;
            }
            file = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            return true;
        }
        // rfind from position 0 matches at the start only. For "--plot=a.png" the option has 6
        // characters, so substr(7) gives "a.png".
        if (args[i].rfind(option + "=", 0) == 0) {
            file = args[i].substr(option.size() + 1);
            args.erase(args.begin() + static_cast<long>(i));
            return true;
        }
    }
    return true;
}

const char* const kPlotOptionHelp =
    "  --plot OUT.png   draw the preparation figure into OUT-prep.png and, when a\n"
    "                   season is found, the result figure into OUT-result.png\n";

bool DetectWithFigures(const char* command, matrix& profile, const ParamSet& params,
                       const std::string& title, const std::string& plot_file, matrix& result) {
    if (plot_file.empty()) {
        result = ProcessSignal(profile, params, 0, title.c_str());
        return true;
    }
    std::vector<std::string> figures;
    result = ProcessSignalWithFigures(profile, params, title, plot_file, &figures);
    ReportWritten(command, figures);
    // One written file is enough for success. On failure, result still holds the season result.
    if (!figures.empty()) return true;
    std::fprintf(stderr, "orvi %s: cannot write %s\n", command, plot_file.c_str());
    return false;
}

void ReportWritten(const char* command, const std::vector<std::string>& files) {
    for (const std::string& file : files) std::fprintf(stderr, "orvi %s: wrote %s\n", command, file.c_str());
}

}  // namespace orvi::cli
