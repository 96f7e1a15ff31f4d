// Subcommands of the `orvi` command line. Each one lives in its own file and
// registers itself with a static CommandRegistration.
#pragma once

#include <string>
#include <vector>

namespace orvi::cli {

// Exit codes shared by all subcommands.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1,   // the work could not be done (bad input, unreadable file)
    kExitUsage = 2,     // wrong arguments
    kExitCancelled = 3  // the user interrupted the run
};

struct Command {
    const char* name;
    const char* summary;  // one line for `orvi --help`
    const char* usage;    // the full text for `orvi NAME --help`
    int (*run)(const std::vector<std::string>& args);  // args after the name
};

void RegisterCommand(const Command& command);
const std::vector<Command>& Commands();

struct CommandRegistration {
    explicit CommandRegistration(const Command& command) { RegisterCommand(command); }
};

// True when args holds -h or --help.
bool WantsHelp(const std::vector<std::string>& args);
// Prints "orvi NAME: message" on standard error and returns kExitUsage.
int UsageError(const Command& command, const std::string& message);

}  // namespace orvi::cli
