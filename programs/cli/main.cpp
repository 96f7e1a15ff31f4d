#include "Command.h"
#include "ConsoleSession.h"

#include "cluster/Cluster.h"
#include "entry/ConsoleServices.h"
#include "raster/NetcdfResult.h"
#include "trace/TraceStream.h"
#include "version/Version.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace orvi::cli {

namespace {
std::vector<Command>& Registry() {
    // Built on first use, so a registration made during static initialisation finds a constructed
    // list, whatever the order of the source files.
    static std::vector<Command> commands;
    return commands;
}

void PrintHelp() {
    std::printf(
        "orvi: growing-season detection in time series of vegetation-index images\n\n"
        "usage: orvi COMMAND [OPTIONS] ...\n\ncommands:\n");
    // Sorts a copy; the registry keeps its order of registration.
    std::vector<Command> sorted = Commands();
    std::sort(sorted.begin(), sorted.end(),
              [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
    for (const Command& c : sorted) std::printf("  %-8s %s\n", c.name, c.summary);
    std::printf("\n'orvi COMMAND --help' describes one command; 'orvi --version' prints the version.\n");
}
}  // namespace

void RegisterCommand(const Command& command) { Registry().push_back(command); }
const std::vector<Command>& Commands() { return Registry(); }

bool WantsHelp(const std::vector<std::string>& args) {
    // Matches at any position, even where the text is meant as another option's value.
    return std::any_of(args.begin(), args.end(),
                       [](const std::string& a) { return a == "-h" || a == "--help"; });
}

int UsageError(const Command& command, const std::string& message) {
    std::fprintf(stderr, "orvi %s: %s\n%s", command.name, message.c_str(), command.usage);
    return kExitUsage;
}

}  // namespace orvi::cli

int main(int argc, char** argv) {
    using namespace orvi::cli;
    // Before anything opens a NetCDF file: a result whose close failed on a
    // full disk must not crash the exit (see raster/NetcdfResult.h).
    orvi::raster::LeaveHdf5FilesAtExit();
    // Started by mpirun or srun: joins the other processes of the run.
    orvi::cluster::Session cluster(&argc, &argv);
    if (!cluster.ok()) {
        std::fprintf(stderr, "orvi: %s\n", cluster.message().c_str());
        return kExitFailure;
    }
    IgnoreFileSizeSignal();  // a trace file over a size limit is reported, not fatal
    InstallConsoleServices(&ConsoleSession::CancelRequests());
    if (argc < 2) {
        PrintHelp();
        return kExitUsage;
    }
    std::string name = argv[1];
    if (name == "-h" || name == "--help" || name == "help") {
        PrintHelp();
        return kExitOk;
    }
    if (name == "--version" || name == "-V") {
        std::printf("orvi %s\n", orvi::VersionText().c_str());
        return kExitOk;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    for (const Command& c : Commands()) {
        if (name == c.name) {
            if (WantsHelp(args)) {
                std::printf("%s", c.usage);
                return kExitOk;
            }
            try {
                return c.run(args);
            } catch (const std::bad_alloc&) {
                // Refused outside the whole-map run's own handling (which
                // names the threads to use): a message, not an abort.
                std::fprintf(stderr, "orvi %s: not enough memory\n", c.name);
                return kExitFailure;
            }
        }
    }
    std::fprintf(stderr, "orvi: unknown command '%s' (see 'orvi --help')\n", name.c_str());
    return kExitUsage;
}
