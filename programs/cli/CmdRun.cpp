// orvi run: the whole-map run of a parameter file, as the library's
// launchIDA(file, 0) does it, with console progress and a summary.
#include "Command.h"
#include "ConsoleSession.h"

#include "cluster/Cluster.h"
#include "entry/RunCommands.h"
#include "maps/TimeSerieMap.h"
#include "params/ParamSet.h"
#include "platform/Popups.h"
#include "progress/DialogProgress.h"
#include "progress/ProgDlg.h"
#include "trace/TraceStream.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace orvi::cli {
namespace {

// Declared ahead of its body because kRunCommand stores its address, while the body names
// kRunCommand in its usage errors.
int RunRun(const std::vector<std::string>& args);

// Has to stay const and above kRunCommand, which keeps a bare pointer into this string: objects of
// one source file are initialised in the order they are written, so the text exists when its
// c_str() is taken. The two option texts joined in come from another source file, but they are
// pointers to literals and so are set before any code runs.
const std::string kRunUsage = std::string(
    "usage: orvi run [--threads N] [-C DIR] [--resume] [--pixel-trace=on|off]\n"
    "                [--format IDA|GTiff|COG|NetCDF] [--unreadable=missing] P.ini\n"
    "\n"
    "Runs the season detection on every pixel of the image series named by the\n"
    "parameter file P.ini (its ListFileName) and writes one result image per\n"
    "selected quantity, named GenericFileName followed by the quantity and \".img\"\n"
    "(\".tif\" for GeoTIFF results). A date of the series may be an IDA image or\n"
    "any raster GDAL reads (GeoTIFF, COG, NetCDF subdatasets, VRT, ...).\n"
    "The images are read by blocks of lines and the results are written as lines\n"
    "finish, under temporary names (NAME.running) that replace the earlier results\n"
    "only when the whole map is done. Progress is shown on standard error; Ctrl-C\n"
    "(or SIGTERM, SIGHUP) stops the run at the next line without replacing any\n"
    "result image, and keeps what was done for --resume (a second Ctrl-C quits at\n"
    "once). The parameter file becomes the last-used one of the desktop program.\n"
    "A results folder (the folder of GenericFileName) that does not exist is\n"
    "created. An image list may give each date its calendar date (\"3, d03.tif,\n"
    "2023-01-21\", or \"d03.tif 2023-01-21\" in a plain list): the days then count\n"
    "from 1 January of the first date's year (day 1) and the median spacing of\n"
    "the dates is the SampleRate the detection uses.\n"
    "\n") + kThreadsOptionHelp + kFolderOptionHelp +
    "  --resume         continue the interrupted run of P.ini (Ctrl-C, kill, power\n"
    "                   loss) from its checkpoint, GenericFileName.orvi-checkpoint;\n"
    "                   refused when the parameter file, the list or an image\n"
    "                   changed. Without it a run starts afresh.\n"
    "  --pixel-trace=off  write none of the per-pixel text to stdout.txt (rejected\n"
    "                   candidates, \"Detection failure.\", \"Too much missing\");\n"
    "                   the summary still counts them (default: on)\n"
    "  --format F       the result images' format: IDA (the default for a series\n"
    "                   of IDA images), GTiff (GeoTIFF, Float32, nodata -9999,\n"
    "                   tiled, DEFLATE; the default for other series), COG\n"
    "                   (Cloud-Optimised GeoTIFF) or NetCDF (one CF file,\n"
    "                   GenericFileName + \"seasons.nc\", every result a variable\n"
    "                   over season-year, y and x; dated times as dates);\n"
    "                   without it, the parameter file's ResultFormat, if set\n"
    "  --unreadable=missing  run a series some of whose listed images cannot be\n"
    "                   read (damaged, truncated, of an unusable type, not a file),\n"
    "                   their dates counting as missing values; without it such a\n"
    "                   series is refused, naming each image and why. Dates the\n"
    "                   list declares \"missing\" are missing values either way.\n"
    "  --block-lines N  image lines per block of work (default: chosen from the\n"
    "                   line size; the results do not depend on it)\n"
    "  --checkpoint-seconds S  seconds between checkpoints (default 5)\n"
    "  -h, --help       print this text\n"
    "\n"
    "Per-pixel messages go to stdout.txt, errors to stderr.txt; the run also\n"
    "writes the temporary file tmp (all in the working folder).\n"
    "Only one run at a time may work in a folder: a second one there is refused.\n"
    "A series whose dates are not on one grid (size, placement, coordinate system)\n"
    "is refused, naming the first image that differs and how.\n"
    "Started by mpirun or srun, the processes share the map by blocks of lines,\n"
    "each with its own threads; process 0 writes every file and the summary.\n"
    "Under a memory limit (ulimit -v, a control group's limit) the run uses no more\n"
    "threads than the limit leaves room for, and says so; an allocation that still\n"
    "fails stops it, keeping what was done for --resume.\n"
    "Exit status: 0 done, 1 the parameter file, the image list or the images cannot\n"
    "be read, the dates are not on one grid, results cannot be written, no pixel\n"
    "could be processed, another run holds the folder, --resume is refused or the\n"
    "memory ran out; 2 wrong arguments, 3 cancelled.\n";

const Command kRunCommand = {"run", "process every pixel of a series and write the result images",
                             kRunUsage.c_str(), RunRun};
// The constructor calls RegisterCommand during static initialisation, before main, so the command
// is known without any list naming it. It must follow kRunCommand, whose fields have to be filled
// by then.
const CommandRegistration kRegistration(kRunCommand);

// Within this file the plain name RunOptions means this struct, not orvi::run::RunOptions, which
// it wraps. The unreadable choice is held apart because it reaches the loader through
// SetSeriesChecks and not through the options handed to RunWholeMap.
struct RunOptions {
    orvi::run::RunOptions wholeMap;  // all but threads, which the common options hold
    bool unreadableMissing = false;  // --unreadable=missing
};

// The command line refuses what the desktop asks about: unreadable images
// (unless --unreadable=missing) and dates on other grids.
void ApplySeriesChecks(const RunOptions& run) {
    // SetSeriesChecks is given the checks alone, with no run or series to tie them to, so RunRun
    // and FollowRun each call this before they start the run that loads the series.
    SeriesChecks checks;
    checks.unreadable = run.unreadableMissing ? SeriesChecks::Unreadable::Missing : SeriesChecks::Unreadable::Refuse;
    checks.refuseOtherGrid = true;
    SetSeriesChecks(checks);
}

// "IDA", "GTiff" or "COG" in any case ("GeoTIFF" too).
bool ParseResultFormat(std::string text, orvi::run::ResultFormat& format) {
    // Works on its own copy of the text, so the caller's error message still shows the spelling
    // that was typed. The cast to unsigned char is needed because std::tolower is undefined for
    // negative values, which a plain char holds for bytes above 127. "GeoTIFF" becomes "geotiff"
    // and gives GTiff; an unknown name leaves format as it was.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (text == "ida") format = orvi::run::ResultFormat::Ida;
    else if (text == "gtiff" || text == "geotiff") format = orvi::run::ResultFormat::GTiff;
    else if (text == "cog") format = orvi::run::ResultFormat::Cog;
    else if (text == "netcdf" || text == "nc") format = orvi::run::ResultFormat::NetCdf;
    else return false;
    return true;
}

// The whole-map run's options from the command's: threads from --threads.
orvi::run::RunOptions WholeMapOptions(const CommonOptions& options, const RunOptions& run) {
    // Builds a copy, so the parsed options stay unchanged. The progress pointer is not set here:
    // RunRun adds it for process 0, and a follower runs without it.
    orvi::run::RunOptions given = run.wholeMap;
    given.threads = options.threads;
    return given;
}

// Takes --resume, --pixel-trace=on|off, --block-lines N and
// --checkpoint-seconds S out of args.
bool TakeRunOptions(std::vector<std::string>& args, RunOptions& options, std::string& message) {
    // What is not recognised is gathered in rest, and args is replaced only when every option was
    // good. On a failure args keeps its contents, but options may already hold the values read
    // before the bad one, so the caller has to give up, as RunRun does with a usage error.
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Accepts both "--name=text" and "--name text". The second form moves i on to the value so
        // that the loop does not see it as an argument: with {"--format", "COG", "P.ini"} i goes
        // from 0 to 1 here and the loop goes on at 2. The reference arg still names the option
        // afterwards. A name that comes last has no value to take and gives false.
        auto value = [&](const std::string& name, std::string& text) {
            if (arg.rfind(name + "=", 0) == 0) {
                text = arg.substr(name.size() + 1);
                return true;
            }
            if (arg == name && i + 1 < args.size()) {
                text = args[++i];
                return true;
            }
            return false;
        };
        std::string text;
        if (arg == "--resume") {
            options.wholeMap.resume = true;
        } else if (value("--pixel-trace", text)) {
            // Just the two exact words pass, in lower case, unlike the names given to --format.
            if (text != "on" && text != "off") {
                message = "--pixel-trace takes on or off, not '" + text + "'";
                return false;
            }
            options.wholeMap.pixelTrace = text == "on";
        } else if (value("--format", text)) {
            if (!ParseResultFormat(text, options.wholeMap.resultFormat)) {
                message = "--format takes IDA, GTiff, COG or NetCDF, not '" + text + "'";
                return false;
            }
        } else if (value("--unreadable", text)) {
            if (text != "missing") {
                message = "--unreadable takes missing, not '" + text + "'";
                return false;
            }
            options.unreadableMissing = true;
        } else if (value("--block-lines", text)) {
            // ParseInt stores the number only when the whole text is a number in range, so
            // blockLines keeps its default for anything else.
            if (!ParseInt(text, 1, 32767, options.wholeMap.blockLines)) {
                message = "--block-lines needs a whole number from 1 to 32767, not '" + text + "'";
                return false;
            }
        } else if (value("--checkpoint-seconds", text)) {
            char* end = nullptr;
            // The number is stored before it is checked, which is harmless because a refused one
            // ends the command before any run starts.
            options.wholeMap.checkpointSeconds = std::strtod(text.c_str(), &end);
            // The end pointer must have reached the end of the text, so "5s" is refused at the
            // "s". The test is written as "not at least 0" and not as "below 0" because
            // comparisons with NaN are false: "nan", which strtod accepts, is caught this way, and
            // "inf" is caught by the upper bound.
            if (text.empty() || *end != '\0' || !(options.wholeMap.checkpointSeconds >= 0) ||
                options.wholeMap.checkpointSeconds > 86400) {
                message = "--checkpoint-seconds needs a number of seconds, not '" + text + "'";
                return false;
            }
        } else if (arg == "--pixel-trace" || arg == "--block-lines" || arg == "--checkpoint-seconds" ||
                   arg == "--format" || arg == "--unreadable") {
            // An option that takes a value gets this far only as the last argument, since value()
            // takes the next argument whatever it looks like.
            message = arg + " needs a value";
            return false;
        } else {
            // File names and unknown options both pass through here; RunRun tells them apart once
            // both option readers are done.
            rest.push_back(arg);
        }
    }
    args.swap(rest);
    return true;
}

// A process other than 0 of a distributed run: works what process 0 hands
// out, and writes nothing (no progress, no warning, no trace file) but the
// text of a fatal error.
int FollowRun(const CommonOptions& options, const RunOptions& run, const std::string& paramFile) {
    // Installs the same signal handlers as in process 0, so a signal sent to this process first
    // asks for a stop and does not kill it outright. The notice set next carries the process's own
    // description, which tells the lines of several processes apart on a shared terminal.
    ConsoleSession session;
    ConsoleSession::SetStopNotice("orvi run: " + orvi::cluster::Describe(orvi::cluster::Rank()) +
                                  " told to stop (Ctrl-C, a job time limit, or another process of "
                                  "the run ended)\n");
    SetProgressViewFactory({});
    orvi::platform::InstallPopups(nullptr);
    // Trace text is dropped and error text goes to the standard error of this process, so
    // stdout.txt and stderr.txt in the working folder are left to process 0. The device names are
    // absolute, so the change of folder below does not affect them.
    trace_out.open("/dev/null");
    trace_err.open("/dev/stderr");
    std::string message;
    session.Enter(options, message);  // a folder it cannot enter shows as a series it cannot load
    // Process 0 decides on the series: an image only this process cannot read
    // is named by the check of every image against process 0's, not refused
    // here as a series that cannot be loaded.
    RunOptions followed = run;
    followed.unreadableMissing = true;
    ApplySeriesChecks(followed);
    std::error_code error;
    // Resolved after Enter, because a relative name is completed from the current folder, which -C
    // has just changed. The overload with an error code does not throw; on an error the name is
    // used as given.
    std::filesystem::path absolute = std::filesystem::absolute(paramFile, error);
    FollowWholeMap((error ? std::filesystem::path(paramFile) : absolute).string().c_str(),
                   WholeMapOptions(options, run));
    // Does not depend on how the map ended: that is reported by process 0, whose RunRun turns the
    // outcome into a message and an exit code.
    return kExitOk;
}

// Process 0 of a distributed run ends the others' part when its run ends,
// however it ends.
struct FollowersEnd {
    // Not copyable, since the destructor of a copy would end the followers a second time, and
    // possibly while the run still needs them.
    FollowersEnd() = default;
    FollowersEnd(const FollowersEnd&) = delete;
    FollowersEnd& operator=(const FollowersEnd&) = delete;
    ~FollowersEnd() { TimeSerieMap::EndFollowers(); }
};

// Returns the code it is given, so a caller can print the reason and leave in one statement; a
// cancelled run passes kExitCancelled in place of the default.
int Fail(const std::string& message, int code = kExitFailure) {
    std::fprintf(stderr, "orvi run: %s\n", message.c_str());
    return code;
}

// "not enough memory for 4 threads of ...: try --threads 2", and whether the
// run can be resumed.
std::string OutOfMemoryMessage(const WholeMapStatistics& result) {
    // Advises half the threads that ran, not half of those asked for, which a memory limit may
    // have cut already. With 4 threads it says "--threads 2", with 3 it says "--threads 1"; a
    // single thread cannot be halved, so the advice is then to free memory. The same number is
    // repeated in the resume command, so that it can be copied as it stands.
    const int threads = result.threadsRun;
    std::string text = result.problem;
    text += threads > 1 ? ": try --threads " + std::to_string(threads / 2)
                        : ": free memory, or raise the limit";
    text += "; no result image was replaced";
    if (result.checkpointKept)
        text += "; 'orvi run --resume" + (threads > 1 ? " --threads " + std::to_string(threads / 2) : "") +
                "' continues the run";
    return text;
}

// Creates the folder of GenericFileName when it does not exist (see
// MakeResultsFolder); created names it then.
bool MakeResultsFolderOf(const std::string& paramFile, std::string& created, std::string& message) {
    // Reads the file into a ParamSet of its own, used just to find the folder. The result of Load
    // is not tested because RunRun comes here only after it has opened the same file.
    ParamSet probe;
    {
        // The capture is declared before the scope that uses it, so the scope ends first and never
        // refers to a capture that is gone.
        TraceCapture quiet;
        TraceCapture::Scope scope(quiet);
        probe.Load(paramFile.c_str());
    }
    if (MakeResultsFolder(probe, created, message)) return true;
    message += "; nothing was started";
    return false;
}

// Works in a fixed order: the arguments, the split between process 0 and the followers, the
// working folder, a silent first reading of the parameter file, the run, and then the report.
// Wrong arguments are refused before anything is opened or changed. After the run two switches,
// over the stage of loading and then the outcome of the map, turn each way of ending into one
// message and exit code.
int RunRun(const std::vector<std::string>& given) {
    std::vector<std::string> args = given;
    CommonOptions options;
    std::string message;
    // Each reader takes out the options it knows and leaves the rest, so an argument can be called
    // unknown only after both have run.
    if (!TakeCommonOptions(args, options, message)) return UsageError(kRunCommand, message);
    RunOptions run;
    if (!TakeRunOptions(args, run, message)) return UsageError(kRunCommand, message);
    // The size test lets a lone "-" through as a file name; anything longer that starts with a
    // dash is an option nobody took, such as a misspelt "--resum".
    for (const std::string& arg : args)
        if (arg.size() > 1 && arg[0] == '-') return UsageError(kRunCommand, "unknown option " + arg);
    if (args.empty()) return UsageError(kRunCommand, "no parameter file given");
    if (args.size() > 1) return UsageError(kRunCommand, "only one parameter file can be given");

    // Done before the processes part ways, so process 0 and the followers go on with the same
    // folder and the same file name.
    TakeParamFileFolder(options, args[0]);
    // Each process has checked the arguments for itself by now, so a usage error ends them all
    // alike and nobody is left to wait for the others.
    if (orvi::cluster::Rank() != 0) return FollowRun(options, run, args[0]);
    // Created on process 0 alone and ahead of the first step that can fail, so even a folder that
    // cannot be entered ends the other processes' part. As it is declared before the session, it
    // is destroyed after it.
    const FollowersEnd followersEnd;
    ConsoleSession session;
    // A distributed run stops at a block and not at the next line, hence its own text; a run in
    // one process keeps the default notice.
    if (orvi::cluster::Distributed())
        ConsoleSession::SetStopNotice(
            "\norvi run: stopping at the next block (Ctrl-C again quits at once); results are "
            "renamed only when the whole map is done, and 'orvi run --resume' continues from "
            "the last checkpoint\n");
    if (!session.Enter(options, message)) return Fail(message);

    // The absolute name is what the desktop program finds again as "Recent".
    std::error_code error;
    // Must come after Enter: started in /work with "-C data P.ini", the name becomes
    // /work/data/P.ini. The messages below go on using args[0], the name the user knows.
    std::filesystem::path paramFile = std::filesystem::absolute(args[0], error);
    if (error) paramFile = args[0];

    // The parameter file's warnings come before the run, which may be long. This
    // reading is silent: the run reads the file again and traces it as always.
    ParamFileNotes notes;
    // Stays false when the file cannot be opened. The two steps below are then skipped and the run
    // itself finds the failure, which is reported once, through report.paramFileRead.
    bool opened = false;
    {
        TraceCapture quiet;
        TraceCapture::Scope scope(quiet);
        ParamSet probe;
        opened = probe.Load(paramFile.string().c_str(), &notes) != 0;
    }
    // Doubtful numbers only give warnings here, but a file without a single parameter ends the
    // command.
    if (opened && !ReportParamFileNotes("run", args[0], notes, message)) return Fail(message);
    std::string createdFolder;
    // Made before the run, so a folder that cannot be created is known at once and not after a
    // long detection.
    if (opened && !MakeResultsFolderOf(paramFile.string(), createdFolder, message)) return Fail(message);

    ApplySeriesChecks(run);
    DialogProgress progress;  // the console's bar or lines, and Ctrl-C
    orvi::run::RunOptions wholeMap = WholeMapOptions(options, run);
    // The run is handed a plain pointer, so progress has to outlive it; both live in this function
    // until it returns.
    wholeMap.progress = &progress;
    // The steady clock is used because a change of the system time during a long run would falsify
    // a difference of wall-clock times.
    auto started = std::chrono::steady_clock::now();
    // The choice to resume travels twice, as the start argument and inside wholeMap.resume; both
    // come from the same flag and have to agree.
    const RunReport report = RunWholeMap(paramFile.string().c_str(),
                                         run.wholeMap.resume ? WholeMapStart::Resume : WholeMapStart::Fresh, wholeMap);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // Tested before the stage, since without a parameter file there is no list to report on and
    // the stage messages would name an empty one.
    if (!report.paramFileRead) return Fail("cannot read the parameter file " + args[0]);
    // Every stage except Loaded returns from here, so the code after the switch can rely on a
    // loaded series and read report.wholeMap.
    switch (report.stage) {
        case RunReport::Stage::NotRun:
        case RunReport::Stage::ListTooShort:
            // Two different mistakes end in the same stages: a count of 0 means that the list was
            // not read or is empty, otherwise it is too short for a run.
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
        case RunReport::Stage::Unreadable:
            // Each image is named with its reason first and the total comes last, so the closing
            // line of the output says what to do.
            for (const std::string& line : report.unreadableImages)
                std::fprintf(stderr, "orvi run: %s\n", line.c_str());
            return Fail(std::to_string(report.unreadableImages.size()) + " of " +
                        std::to_string(report.listCount) +
                        " listed images cannot be read; nothing was started (--unreadable=missing "
                        "runs the series with their dates as missing values)");
        case RunReport::Stage::OtherGrid:
            return Fail("the dates are not on one grid: " + report.gridDifference + "; nothing was started");
        case RunReport::Stage::BadDates:
            return Fail(report.datesProblem + "; nothing was started");
        case RunReport::Stage::Loaded:
            break;
    }
    // The same list as in the refusal above, but this time the run went on with
    // --unreadable=missing, so its lines are warnings.
    for (const std::string& line : report.unreadableImages)
        std::fprintf(stderr, "orvi run: warning: %s; its date counts as missing\n", line.c_str());
    if (!report.sampleRateNote.empty()) std::fprintf(stderr, "orvi run: note: %s\n", report.sampleRateNote.c_str());

    const WholeMapStatistics& result = report.wholeMap;
    if (result.threadsRun < result.threadsAsked)
        std::fprintf(stderr, "orvi run: note: %s leave room for %d of the %d threads asked\n",
                     result.memoryLimit.c_str(), result.threadsRun, result.threadsAsked);
    using Outcome = WholeMapStatistics::Outcome;
    // Every outcome but Completed returns from here, so the summary below is printed only for a
    // map that was worked to its end.
    switch (result.outcome) {
        case Outcome::Cancelled:
            // The count to show depends on the phase: lines of tmp while that file is written, all
            // lines once saving was due, and otherwise the lines detected, as in "cancelled after
            // 120 of 400 lines". The hint to resume is added only when a checkpoint was kept.
            if (result.phase == WholeMapStatistics::Phase::TempFile)
                return Fail("cancelled while writing the temporary file tmp (line " +
                                std::to_string(result.tempLinesDone) + " of " +
                                std::to_string(result.height) + "); no result image was written" +
                                (result.checkpointKept ? "; 'orvi run --resume' continues the run" : ""),
                            kExitCancelled);
            return Fail(std::string(result.phase == WholeMapStatistics::Phase::Saving
                                        ? "cancelled before the results were saved (all " +
                                              std::to_string(result.height) + " lines done)"
                                        : "cancelled after " + std::to_string(result.linesDone) +
                                              " of " + std::to_string(result.height) + " lines") +
                            "; no result image was replaced" +
                            (result.checkpointKept ? "; 'orvi run --resume' continues the run" : ""),
                        kExitCancelled);
        case Outcome::TempFileError:
            return Fail("the temporary file tmp could not be written or read (see stderr.txt); "
                        "no result image was written");
        case Outcome::Busy:
            return Fail("another run is working in the folder " + result.busyFolder +
                        "; nothing was started");
        case Outcome::ResultError:
            return Fail("a result image could not be written: " + result.problem +
                        "; no result image was replaced");
        case Outcome::InputError:
            return Fail("an image could not be read during the run: " + result.problem +
                        "; no result image was replaced");
        case Outcome::ResumeRefused:
            return Fail("cannot resume: " + result.problem + "; nothing was started (run without "
                        "--resume to start afresh)");
        case Outcome::NothingProcessed:
            return Fail("no pixel could be processed (every profile has more than " +
                        std::to_string(report.maxMissing) +
                        " missing values; see the image list and stderr.txt); no result image was "
                        "written and earlier results are untouched");
        case Outcome::OutOfMemory:
            return Fail(OutOfMemoryMessage(result));
        case Outcome::NotRun:
            return Fail("the whole-map run did not start");
        case Outcome::Completed:
            break;
    }
    const WholeMapStatistics& finished = result;
    // Left empty for a single process, so the summary's first line then reads like "orvi run: 400
    // x 300 pixels, 72 dates, 8 threads, 3.10 s", with nothing about processes.
    const std::string processes =
        finished.processes > 1 ? ", " + std::to_string(finished.processes) + " processes" : "";
    std::printf("orvi run: %d x %d pixels, %d dates, %d thread%s%s, %.2f s\n", finished.width,
                finished.height, finished.dates, finished.threadsRun,
                finished.threadsRun == 1 ? "" : "s", processes.c_str(), seconds);
    std::printf("  images written            %d\n", finished.imagesWritten);
    std::printf("  pixels processed          %ld\n", finished.pixelsProcessed);
    std::printf("  seasons found             %ld\n", finished.seasonsFound);
    std::printf("  detection failures        %ld\n", finished.detectionFailures);
    std::printf("  skipped for missing data  %ld\n", finished.pixelsSkipped);
    std::printf("  pixels with dates filled  %ld\n", finished.pixelsFilled);
    if (finished.processes > 1) {
        // What sharing the map cost: the figures a cluster run is sized by.
        const double lines = std::max(1, finished.height);
        // Block and byte counts are shown only for several processes, as one process receives
        // nothing from others. The divisor is kept at 1 or more, so a height of 0 cannot cause a
        // division by zero.
        std::printf("  blocks from other processes %ld of %ld\n", finished.remoteBlocks,
                    finished.blocks);
        std::printf("  bytes received a line      %.0f for tmp, %.0f for the pixels\n",
                    static_cast<double>(finished.tempBytesReceived) / lines,
                    static_cast<double>(finished.lineBytesReceived) / lines);
        // Turns seconds for all blocks into microseconds for one: 0.5 s over 1000 blocks gives 1e6
        // * 0.5 / 1000 = 500.0 us. The literal is 1L because std::max needs both arguments of one
        // type and blocks is a long.
        std::printf("  process 0 time a block     %.1f us handing out and receiving\n",
                    1e6 * finished.coordinatorSeconds / static_cast<double>(std::max(1L, finished.blocks)));
    }
    if (!createdFolder.empty()) std::printf("  created the results folder %s\n", createdFolder.c_str());
    for (const std::string& file : finished.resultFiles) std::printf("  wrote %s\n", file.c_str());
    // Season-years come first because the times then count from each of those years; the origin of
    // the list's dates is shown only without them, and an undated series prints neither.
    if (!finished.seasonYears.empty()) {
        std::string labels;
        for (int label : finished.seasonYears) labels += " " + std::to_string(label);
        std::printf("  season-years             %s (one season each; the counts above are of pixel-years)\n",
                    labels.c_str());
        std::printf("  times count from each season-year's day 1 (SeasonYearStart of its year, or 1 January)\n");
    } else if (!report.dayOrigin.empty()) {
        std::printf("  times are days of the list's dates: days count from %s = day 1\n", report.dayOrigin.c_str());
    }
    // A negative value means that the run started afresh; 0 is still a resumed run and is printed.
    if (finished.resumedAfterLine >= 0)
        std::printf("  resumed after line %ld of %d\n", finished.resumedAfterLine, finished.height);
    // Standard output may be buffered while standard error is not, so the summary is flushed
    // before the warnings; otherwise they could appear ahead of it when both go to one place.
    std::fflush(stdout);
    const std::string unstored = UnstoredValueWarnings(finished);
    if (!unstored.empty()) std::fprintf(stderr, "%s", unstored.c_str());
    if (!report.coordinateWarning.empty()) std::fprintf(stderr, "%s", report.coordinateWarning.c_str());
    // An interrupt can arrive too late to cancel. The outcome is then Completed, and this line
    // explains why the key press had no effect.
    if (ConsoleSession::Interrupted())
        std::fprintf(stderr, "orvi run: the interrupt came while the results were being saved; "
                             "they were saved completely\n");
    // A completed map can still have images that failed to be written. The summary has been
    // printed by now, but the exit code must say failure so that a script does not take the
    // results as whole.
    if (finished.imagesFailed > 0)
        return Fail(std::to_string(finished.imagesFailed) +
                    " result images could not be written (see stderr.txt)" +
                    (finished.checkpointKept ? "; 'orvi run --resume' writes them without detecting again" : ""));
    // With 70 of 72 images loaded this reports "2 of 72". The note about differing formats is
    // given only when no image is absent.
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
