// orvi point: the season detection on the profile of one pixel of a series,
// without display, printing the eight quantities.
#include "Command.h"
#include "ConsoleSession.h"
#include "FigureOutput.h"

#include "entry/RunCommands.h"
#include "season/Detection.h"
#include "season/QuantityText.h"

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace orvi::cli {
namespace {

// Declared early for kPointCommand, which refers to it and is referred to by it.
int RunPoint(const std::vector<std::string>& args);

const std::string kPointUsage = std::string(
    "usage: orvi point [-C DIR] [--plot OUT.png] P.ini X Y\n"
    "\n"
    "Loads the image series named by the parameter file P.ini, builds the profile\n"
    "of the pixel at column X, line Y (both from 1), runs the season detection on\n"
    "it and prints the eight quantities of the first season, one \"Name = value\"\n"
    "line each (-9999 for a quantity that was not measured).\n"
    "\n") + kFolderOptionHelp +
    kPlotOptionHelp +
    "  -h, --help       print this text\n"
    "\n"
    "Exit status: 0 done, 1 the parameter file, the image list or the images cannot\n"
    "be read, or a whole-map run works in the folder, 2 wrong arguments (also a pixel outside the images),\n"
    "3 stopped by Ctrl-C, SIGTERM or SIGHUP (at once).\n";

// The usage pointer stays valid because kPointUsage is a constant defined before this entry.
const Command kPointCommand = {"point", "run the season detection on the profile of one pixel",
                               kPointUsage.c_str(), RunPoint};
const CommandRegistration kRegistration(kPointCommand);

// Checks the pixel in two steps: first that X and Y are whole numbers from 1, before any loading,
// and later that they lie within the images, whose size is known only once the series is loaded.
int RunPoint(const std::vector<std::string>& given) {
    std::vector<std::string> args = given;
    CommonOptions options;
    std::string message;
    if (!TakeCommonOptions(args, options, message)) return UsageError(kPointCommand, message);
    std::string plot_file;
    if (!TakePlotOption(args, "--plot", plot_file, message)) return UsageError(kPointCommand, message);
    // Stops before the slow loading when the requested figure could not be drawn anyway.
    if (!plot_file.empty() && !CanDrawFigures()) {
        std::fprintf(stderr, "orvi point: this build cannot draw figures\n");
        return kExitFailure;
    }
    // A negative coordinate is not an option, but is refused below.
    for (const std::string& arg : args)
        if (arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9'))
            return UsageError(kPointCommand, "unknown option " + arg);
    // Counted after the options are gone, so args[0] is the parameter file, args[1] the column and
    // args[2] the line.
    if (args.size() != 3) return UsageError(kPointCommand, "give a parameter file, X and Y");
    int x = 0;
    int y = 0;
    // (GDAL rasters may be wider than IDA images.)
    if (!ParseInt(args[1], 1, std::numeric_limits<int>::max(), x) ||
        !ParseInt(args[2], 1, std::numeric_limits<int>::max(), y))
        return UsageError(kPointCommand, "X and Y are pixel numbers from 1");

    // Must run before Enter, because it works on the options that Enter uses, and on the name that
    // is loaded below.
    TakeParamFileFolder(options, args[0]);
    ConsoleSession session(ConsoleSession::Stop::Quit);
    if (!session.Enter(options, message) || !session.ShareTraceFolder(message)) {
        std::fprintf(stderr, "orvi point: %s\n", message.c_str());
        return kExitFailure;
    }
    ParamSet params;
    std::unique_ptr<TimeSerieMap> series;
    // On failure neither params nor series may be used, so the code is returned at once.
    int code = LoadTestSeries("point", args[0], SeriesCommand::Point, params, series);
    if (code != kExitOk) return code;

    // The size of the series' reference image sets the limits for X and Y. Both count from 1, so
    // the last column and line are allowed: with 100 columns x 80 lines, (100, 80) passes and
    // (101, 5) is refused. This counts as a wrong argument, hence UsageError and not a plain
    // failure.
    const int reference = series->ReferenceIndex();
    const int width = series->ImageWidth(reference);
    const int height = series->ImageHeight(reference);
    if (x > width || y > height)
        return UsageError(kPointCommand, "pixel (" + args[1] + ", " + args[2] +
                                             ") is outside the images of " + std::to_string(width) +
                                             " columns x " + std::to_string(height) + " lines");
    matrix profile = series->GetSignal(x, y);
    matrix result;
    // The title is a temporary string, but it lives until the end of this whole statement, so its
    // c_str() is valid during the call.
    const bool drawn = DetectWithFigures("point", profile, params, TimeSerieMap::PointTitle(x, y).c_str(),
                                         plot_file, result);
    // Printed even when the figure failed; drawn then only decides the exit status.
    std::fputs(QuantityLines(result, params).c_str(), stdout);
    return drawn ? kExitOk : kExitFailure;
}

}  // namespace
}  // namespace orvi::cli
