// orvi run: the whole-map run of a parameter file, as the library's
// launchIDA(file, 0) does it, with console progress and a summary.
#include "Command.h"
#include "ConsoleSession.h"

#include "maps/RunCommands.h"
#include "maps/TimeSerieMap.h"
#include "params/ParamSet.h"
#include "trace/TraceStream.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace orvi::cli {
namespace {

int RunRun(const std::vector<std::string>& args);

const std::string kRunUsage = std::string(
    "usage: orvi run [--threads N] [-C DIR] P.ini\n"
    "\n"
    "Runs the season detection on every pixel of the image series named by the\n"
    "parameter file P.ini (its ListFileName) and writes one result image per\n"
    "selected quantity, named GenericFileName followed by the quantity and \".img\".\n"
    "Progress is shown on standard error; Ctrl-C stops the run at the next line\n"
    "without writing any result image (a second Ctrl-C quits at once). The\n"
    "parameter file becomes the last-used one of the desktop program.\n"
    "\n") + kThreadsOptionHelp + kFolderOptionHelp +
    "  -h, --help       print this text\n"
    "\n"
    "Per-pixel messages go to stdout.txt, errors to stderr.txt; the run also\n"
    "writes the temporary file tmp (all in the working folder).\n"
    "Exit status: 0 done, 1 the parameter file, the image list or the images cannot\n"
    "be read (or results cannot be written), 2 wrong arguments, 3 cancelled.\n";

const Command kRunCommand = {"run", "process every pixel of a series and write the result images",
                             kRunUsage.c_str(), RunRun};
const CommandRegistration kRegistration(kRunCommand);

int Fail(const std::string& message, int code = kExitFailure) {
    std::fprintf(stderr, "orvi run: %s\n", message.c_str());
    return code;
}

int RunRun(const std::vector<std::string>& given) {
    std::vector<std::string> args = given;
    CommonOptions options;
    std::string message;
    if (!TakeCommonOptions(args, options, message)) return UsageError(kRunCommand, message);
    for (const std::string& arg : args)
        if (arg.size() > 1 && arg[0] == '-') return UsageError(kRunCommand, "unknown option " + arg);
    if (args.empty()) return UsageError(kRunCommand, "no parameter file given");
    if (args.size() > 1) return UsageError(kRunCommand, "only one parameter file can be given");

    ConsoleSession session;
    if (!session.Enter(options, message)) return Fail(message);

    // The absolute name is what the desktop program finds again as "Recent".
    std::error_code error;
    std::filesystem::path paramFile = std::filesystem::absolute(args[0], error);
    if (error) paramFile = args[0];

    // The parameter file's warnings come before the run, which may be long. This
    // reading is silent: the run reads the file again and traces it as always.
    ParamFileNotes notes;
    bool opened = false;
    {
        TraceCapture quiet;
        TraceCapture::Scope scope(quiet);
        ParamSet probe;
        opened = probe.Load(paramFile.string().c_str(), &notes) != 0;
    }
    if (opened && !ReportParamFileNotes("run", args[0], notes, message)) return Fail(message);

    auto started = std::chrono::steady_clock::now();
    RunWholeMap(paramFile.string().c_str());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const RunReport& report = LastRunReport();
    if (!report.paramFileRead) return Fail("cannot read the parameter file " + args[0]);
    switch (report.stage) {
        case RunReport::Stage::NotRun:
        case RunReport::Stage::ListTooShort:
            if (report.listCount == 0)
                return Fail("cannot read the image list '" + report.listFile +
                            "' named by the parameter file, or it is empty");
            return Fail("the image list '" + report.listFile +
                        "' names only one image; the whole-map run needs at least 2");
        case RunReport::Stage::LoadCancelled:
            return Fail("cancelled while loading the images; no result image was written",
                        kExitCancelled);
        case RunReport::Stage::TooFewImages:
            return Fail("only " + std::to_string(report.loadedCount) + " of " +
                        std::to_string(report.listCount) +
                        " images could be loaded (see stderr.txt); the whole-map run needs at "
                        "least 2");
        case RunReport::Stage::Loaded:
            break;
    }

    const WholeMapStatistics& run = report.wholeMap;
    switch (run.outcome) {
        case WholeMapStatistics::Outcome::Cancelled:
            return Fail("cancelled after " + std::to_string(run.linesDone) + " of " +
                            std::to_string(run.height) + " lines; no result image was written",
                        kExitCancelled);
        case WholeMapStatistics::Outcome::TempFileError:
            return Fail("the temporary file tmp could not be written or read (see stderr.txt); "
                        "no result image was written");
        case WholeMapStatistics::Outcome::NotRun:
            return Fail("the whole-map run did not start");
        case WholeMapStatistics::Outcome::Completed:
            break;
    }

    std::printf("orvi run: %d x %d pixels, %d dates, %d thread%s, %.2f s\n", run.width, run.height,
                run.dates, TimeSerieMap::EffectiveThreadCount(),
                TimeSerieMap::EffectiveThreadCount() == 1 ? "" : "s", seconds);
    std::printf("  images written            %d\n", run.imagesWritten);
    std::printf("  pixels processed          %ld\n", run.pixelsProcessed);
    std::printf("  seasons found             %ld\n", run.seasonsFound);
    std::printf("  detection failures        %ld\n", run.detectionFailures);
    std::printf("  skipped for missing data  %ld\n", run.pixelsSkipped);
    for (const std::string& file : run.resultFiles) std::printf("  wrote %s\n", file.c_str());
    std::fflush(stdout);
    if (run.imagesFailed > 0)
        return Fail(std::to_string(run.imagesFailed) +
                    " result images could not be written (see stderr.txt)");
    if (report.loadedCount < report.listCount)
        std::fprintf(stderr,
                     "orvi run: note: %d of %d listed images were not loaded (\"missing\" entries or "
                     "unreadable files, see stderr.txt); their dates count as missing values\n",
                     report.listCount - report.loadedCount, report.listCount);
    else if (!report.formatConsistent)
        std::fprintf(stderr, "orvi run: note: the images of the series differ in format (see the "
                             "warning above)\n");
    return kExitOk;
}

}  // namespace
}  // namespace orvi::cli
