// orvi signal: the season detection on the profile of one signal file, without
// any display, for users and scripts that try parameters.
#include "Command.h"
#include "ConsoleSession.h"
#include "FigureOutput.h"

#include "matrix/Calcmat.h"
#include "params/ParamSet.h"
#include "params/SeasonQuantities.h"
#include "season/Detection.h"
#include "season/QuantityText.h"
#include "season/SignalFile.h"
#include "trace/TraceStream.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace orvi::cli {
namespace {

// Declared ahead of its body because the two need each other: the command entry holds a pointer to
// this function, and the function passes that entry to UsageError.
int RunSignal(const std::vector<std::string>& args);

const Command kSignalCommand = {
    "signal",
    "run the season detection on a signal file and print the eight quantities",
    "usage: orvi signal FILE.sig [--params P.ini] [--dump OUT.sig] [--plot OUT.png] [--json] [--all]\n"
    "\n"
    "Runs the season detection on the profile held in a signal file (a text table:\n"
    "column 1 the day, column 2 the value, -9999 where a value is missing; a file\n"
    "of 2 to 11 columns is widened to 15; a first line of words, such as \"day value\",\n"
    "is a header and is skipped) and prints the eight quantities of the\n"
    "first season found, one \"Name = value\" line each. Quantities that were not\n"
    "measured (no season found) print as -9999. The quantities measured against the\n"
    "season's amplitude (StartOfSeason ... SenescenceRate) are printed after them\n"
    "when the parameter file asks for their results, or with --all. When the\n"
    "parameter file sets Season2, the same lines of the second accepted season\n"
    "follow, named Season2BaseLine and so on (-9999 without a second season).\n"
    "\n"
    "  --params P.ini   parameter file to use (default: the built-in defaults)\n"
    "  --dump OUT.sig   write the processed profile (all columns) as a signal file\n"
    "  --plot OUT.png   draw the preparation figure into OUT-prep.png and, when a\n"
    "                   season is found, the result figure into OUT-result.png\n"
    "  --json           print one JSON object instead, numbers with full precision\n"
    "                   (they read back bit for bit; values that are not finite are null);\n"
    "                   it holds every quantity (and, with Season2 set, every\n"
    "                   quantity of the second season)\n"
    "  --all            print every quantity, those measured against the amplitude too\n"
    "  -h, --help       print this text\n"
    "\n"
    "Diagnostics (rejected candidates, file errors) go to stdout.txt and stderr.txt in\n"
    "the current folder, as in every run of the library.\n"
    "Exit status: 0 done, 1 a file cannot be read or written, 2 wrong arguments.\n",
    RunSignal,
};

// Its constructor runs during static initialisation, before main. The entry above holds only
// literals and a function address, so it is already filled in by then.
const CommandRegistration kRegistration(kSignalCommand);

// JSON has no notation for NaN or infinity, and a bare nan would make the whole object unparsable,
// hence null.
std::string JsonNumber(double value) {
    return std::isfinite(value) ? QuantityNumberText(value) : "null";
}

// Strips line breaks at both ends only, so "\nbad line\r\n" becomes "bad line"; inner breaks and
// spaces stay. Text made of nothing but breaks ends up empty, which is why each loop tests empty()
// before front() or back().
std::string TrimLineEnds(std::string text) {
    while (!text.empty() && (text.front() == '\n' || text.front() == '\r')) text.erase(0, 1);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Adds the prefix and the final newline itself, so messages come in without one. Returning the
// exit code lets callers leave with a single return statement.
int Fail(const std::string& message) {
    std::fprintf(stderr, "orvi signal: %s\n", message.c_str());
    return kExitFailure;
}

int RunSignal(const std::vector<std::string>& args) {
    std::string signal_file;
    std::string params_file;
    std::string dump_file;
    std::string plot_file;
    bool json = false;
    bool all = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--json") {
            json = true;
        } else if (arg == "--all") {
            all = true;
        } else if (arg == "--params" || arg == "--dump" || arg == "--plot") {
            // Tested before ++i reads the value. The next argument is taken as it stands, even
            // with a leading dash, so "--dump --json" names a file "--json". When an option is
            // repeated, the last value wins.
            if (i + 1 >= args.size()) return UsageError(kSignalCommand, arg + " needs a file name");
            (arg == "--params" ? params_file : arg == "--dump" ? dump_file : plot_file) = args[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" has size 1, so it does not arrive here and is taken as the signal file
            // name.
            return UsageError(kSignalCommand, "unknown option " + arg);
        } else if (signal_file.empty()) {
            signal_file = arg;
        } else {
            return UsageError(kSignalCommand, "only one signal file can be given");
        }
    }
    if (signal_file.empty()) return UsageError(kSignalCommand, "no signal file given");
    // Asked before any file is opened, so a build without drawing stops before it reads or creates
    // anything.
    if (!plot_file.empty() && !CanDrawFigures())
        return Fail("this build cannot draw figures (built without the Qt drawing code)");

    ParamSet params;
    if (!params_file.empty()) {
        ParamFileNotes notes;
        if (!params.Load(params_file.c_str(), &notes))
            return Fail("cannot read parameter file " + params_file);
        // Doubtful numbers in the parameter file only print warnings; the run stops here only when
        // the file held no parameter at all.
        std::string message;
        if (!ReportParamFileNotes("signal", params_file, notes, message)) return Fail(message);
    }

    matrix signal;
    std::string message;
    std::string notice;
    if (!ReadSignalFile(signal_file, signal, &message, &notice)) return Fail(TrimLineEnds(message));
    // A skipped header line is said once, so that a script sees why line 1 was not read.
    if (!notice.empty()) std::fprintf(stderr, "orvi signal: %s\n", TrimLineEnds(notice).c_str());

    if (!dump_file.empty()) {
        // Refuse an unwritable dump before any work is done.
        std::ofstream probe(dump_file, std::ios::binary | std::ios::app);
        // Append mode opens the file without emptying it, so an existing dump keeps its content
        // until the save further down. A file that did not exist is created empty. The probe
        // closes at the end of this block, before SaveSignalFile writes.
        if (!probe.is_open()) return Fail("cannot write " + dump_file);
    }

    // The JSON object and --all show every quantity: the opt-in ones are
    // measured for this one profile even when the parameters ask for none.
    const bool measure_all = json || all;
    // Copied before detection because ProcessSignal works on the matrix it is given: signal later
    // holds the processed profile that --dump writes, while a second detection needs the profile
    // as read.
    const matrix given = signal;
    std::vector<std::string> figures;
    matrix result = plot_file.empty()
                        ? ProcessSignal(signal, params, 0, "", nullptr, measure_all)
                        : ProcessSignalWithFigures(signal, params, signal_file, plot_file, &figures);
    ReportWritten("signal", figures);
    // One figure is enough, since the result figure is drawn only when a season is found. An empty
    // list means that not even the preparation figure was written.
    if (!plot_file.empty() && figures.empty()) return Fail("cannot write " + plot_file);
    if (!plot_file.empty() && measure_all) {
        // The figures follow the parameters; the printed values are measured again, all of them.
        matrix again = given;
        // Only result is replaced here. With --plot and --json, the first run leaves signal
        // processed and draws the figures, then this run fills result with every quantity. It
        // works on its own copy, so the dump still gets the first run's profile. The capture ends
        // with the block.
        TraceCapture quiet;
        TraceCapture::Scope scope(quiet);
        result = ProcessSignal(again, params, 0, "", nullptr, true);
    }

    if (!dump_file.empty()) SaveSignalFile(signal, dump_file);

    std::string out;
    if (json) {
        out = "{";
        for (int season = 1; season <= (params.Season2 ? 2 : 1); ++season) {
            for (int q = 0; q < orvi::kSeasonQuantityCount; ++q) {
                // Only the very first entry goes without a comma. The first quantity of season 2
                // also has q == 0, but it follows other entries and needs one, hence the test on
                // both. Names are inserted unescaped, so the table must not hold quotes or
                // backslashes.
                out += season == 1 && q == 0 ? "\"" : ", \"";
                if (season == 2) out += orvi::kSecondSeasonPrefix;
                out += orvi::kSeasonQuantityTable[q].name;
                out += "\": " + JsonNumber(result(SeasonEntry(q, season)));
            }
        }
        out += "}\n";
    } else {
        // Passing all is enough: json is false in this branch, so all equals measure_all and no
        // quantity is asked for that was left unmeasured.
        out = QuantityLines(result, params, all);
    }
    // The text is built in full first, so a failed run prints no partial result on standard
    // output.
    std::fputs(out.c_str(), stdout);
    return kExitOk;
}

}  // namespace
}  // namespace orvi::cli
