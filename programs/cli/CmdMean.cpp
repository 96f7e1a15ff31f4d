// orvi mean: the season detection on the profile of the image means of a
// series, without display, printing the eight quantities.
#include "Command.h"
#include "ConsoleSession.h"
#include "FigureOutput.h"

#include "entry/RunCommands.h"
#include "season/Detection.h"
#include "season/QuantityText.h"

#include <cstdio>
#include <string>
#include <vector>

namespace orvi::cli {
namespace {

// The command table entry below needs the address before the body appears.
int RunMean(const std::vector<std::string>& args);

const std::string kMeanUsage = std::string(
    "usage: orvi mean [-C DIR] [--plot OUT.png] P.ini\n"
    "\n"
    "Loads the image series named by the parameter file P.ini, builds the profile\n"
    "of the image means (the mean of the valid pixels of each image), runs the\n"
    "season detection on it and prints the eight quantities of the first season,\n"
    "one \"Name = value\" line each (-9999 for a quantity that was not measured).\n"
    "\n") + kFolderOptionHelp +
    kPlotOptionHelp +
    "  -h, --help       print this text\n"
    "\n"
    "Exit status: 0 done, 1 the parameter file, the image list or the images cannot\n"
    "be read, or a whole-map run works in the folder, 2 wrong arguments, 3 stopped\n"
    "by Ctrl-C, SIGTERM or SIGHUP (at once).\n";

// Stores the pointer of kMeanUsage.c_str(); the string above must be built first and left alone.
const Command kMeanCommand = {"mean", "run the season detection on the profile of the image means",
                              kMeanUsage.c_str(), RunMean};
const CommandRegistration kRegistration(kMeanCommand);

int RunMean(const std::vector<std::string>& given) {
    std::vector<std::string> args = given;
    CommonOptions options;
    std::string message;
    if (!TakeCommonOptions(args, options, message)) return UsageError(kMeanCommand, message);
    std::string plot_file;
    if (!TakePlotOption(args, "--plot", plot_file, message)) return UsageError(kMeanCommand, message);
    // Refused before the series is loaded, which can take long.
    if (!plot_file.empty() && !CanDrawFigures()) {
        std::fprintf(stderr, "orvi mean: this build cannot draw figures\n");
        return kExitFailure;
    }
    for (const std::string& arg : args)
        if (arg.size() > 1 && arg[0] == '-') return UsageError(kMeanCommand, "unknown option " + arg);
    if (args.size() != 1) return UsageError(kMeanCommand, "give one parameter file");

    // Comes before Enter because it works on options, which Enter then follows, and on the file
    // name, which LoadTestSeries opens afterwards.
    TakeParamFileFolder(options, args[0]);
    ConsoleSession session(ConsoleSession::Stop::Quit);
    // The trace folder is shared only when Enter succeeded, since || stops at the first failure;
    // either way message holds the reason printed here.
    if (!session.Enter(options, message) || !session.ShareTraceFolder(message)) {
        std::fprintf(stderr, "orvi mean: %s\n", message.c_str());
        return kExitFailure;
    }
    ParamSet params;
    std::unique_ptr<TimeSerieMap> series;
    // params and series are used only after kExitOk. Any other code is passed on as the exit
    // status without a further message.
    int code = LoadTestSeries("mean", args[0], SeriesCommand::Mean, params, series);
    if (code != kExitOk) return code;

    matrix profile = series->MeanProfile(params);
    matrix result;
    // A figure that fails does not lose the detection: the quantities in result are printed either
    // way, and only the exit status (1 instead of 0) tells that the plot is missing.
    const bool drawn = DetectWithFigures("mean", profile, params, "Signal Moyen", plot_file, result);
    std::fputs(QuantityLines(result, params).c_str(), stdout);
    return drawn ? kExitOk : kExitFailure;
}

}  // namespace
}  // namespace orvi::cli
