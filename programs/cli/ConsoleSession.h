// What the subcommands that load image series share: the options --threads N
// and -C DIR, the console progress (a bar on a terminal, plain lines
// otherwise, on standard error), Ctrl-C as the Cancel button, message boxes
// printed as warnings.
#pragma once

#include "entry/RunCommands.h"
#include "run/RunLock.h"
#include "params/ParamSet.h"
#include "trace/TraceStream.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <memory>
#include <string>
#include <vector>

namespace orvi::cli {

struct CommonOptions {
    int threads = 0;     // 0: every core
    std::string folder;  // -C DIR; empty: stay
};

// Takes --threads N (or --threads=N) and -C DIR out of args. False with a
// message when one is malformed.
bool TakeCommonOptions(std::vector<std::string>& args, CommonOptions& options,
                       std::string& message);

// Texts of the common options for the usage texts. Only the whole-map run
// has worker threads: the other commands accept --threads (so that scripts
// may pass the same options to every command) but do not list it.
extern const char* const kThreadsOptionHelp;
extern const char* const kFolderOptionHelp;

// The folder a command on the parameter file `paramFile` works in: the -C
// folder when one was given, else the parameter file's working folder
// (params/WorkFolder.h), so that its relative names mean what they mean in
// the desktop program. When that folder is not the current one it becomes
// options.folder and paramFile is made absolute. A parameter file that
// cannot be read changes nothing (the command reports it). The run commands
// are told that the command line fixed the folder.
void TakeParamFileFolder(CommonOptions& options, std::string& paramFile);

// For the lifetime of the object: changes to the -C folder (Enter) and
// installs the Ctrl-C handler; the destructor puts the
// previous handler back. The console progress views, popups and settings
// store are installed once at start-up (entry/ConsoleServices.h).
//
// How the first Ctrl-C (SIGTERM, SIGHUP) stops the command:
//  - Cancel (the whole-map run): it counts as a press of Cancel, the run
//    stops at its next step and keeps what it did; a second one quits.
//  - Quit (every other command): it ends the command at once with exit
//    status 3, after the cleanup given to OnQuit. Such commands have no step
//    at which they look for Cancel (a large image is read in one go), and
//    nothing they leave half-done needs keeping.
class ConsoleSession {
public:
    enum class Stop { Cancel, Quit };

    explicit ConsoleSession(Stop stop = Stop::Cancel);
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    // Applies the options; false with a message when the folder cannot be entered.
    bool Enter(const CommonOptions& options, std::string& message);
    // Shares the folder of the trace files with other tests until the session
    // ends; false with the message a second run gets when a whole-map run
    // holds it (the test would write into that run's trace files).
    bool ShareTraceFolder(std::string& message);
    // True once Ctrl-C was pressed during the session.
    static bool Interrupted();
    // The line written at the first Ctrl-C (or SIGTERM, SIGHUP) in place of
    // "stopping at the next step": the processes of a distributed run say
    // what a stop means for them. At most 255 bytes are kept.
    static void SetStopNotice(const std::string& text);
    // The presses of Ctrl-C that count as presses of Cancel; the console
    // progress views read them.
    static std::atomic<int>& CancelRequests();
    // Quit mode: what to undo before the process ends on a signal (the
    // command's temporary files, for instance). Runs on another thread
    // while the command's own thread is stopped nowhere in particular.
    void OnQuit(std::function<void()> cleanup);

private:
    void WatchForQuit();

    Stop stop_;
    orvi::run::RunLock traceFolder_;
    std::mutex quitMutex_;
    std::function<void()> quitCleanup_;
    std::thread quitWatcher_;
};

// For its lifetime, keeps what the library writes to its trace streams out
// of the trace files: the commands that run no detection (info, convert)
// leave no "stdout.txt" or "stderr.txt". When it ends, the text written to
// trace_err is printed on standard error, "orvi NAME: " before each line.
class NoTraceFiles {
public:
    explicit NoTraceFiles(std::string commandName);
    ~NoTraceFiles();
    NoTraceFiles(const NoTraceFiles&) = delete;
    NoTraceFiles& operator=(const NoTraceFiles&) = delete;

private:
    std::string commandName_;
    TraceCapture capture_;
    std::unique_ptr<TraceCapture::Scope> scope_;
};

// Prints on standard error what Load noticed in the parameter file `file`:
// "orvi NAME: warning: FILE: KEY holds "TEXT", read as VALUE" for each number
// whose text is not wholly a number. False, with the failure message, when
// the file holds no parameter at all.
bool ReportParamFileNotes(const char* commandName, const std::string& file,
                          const ParamFileNotes& notes, std::string& message);

// Loads the parameter file and the series of a test command (mean, point)
// as the run commands do. Returns kExitOk with the series, or prints
// "orvi NAME: reason" and returns the exit code (the parameter file cannot be
// read or holds no parameter, the list cannot be read, fewer than two images
// load).
int LoadTestSeries(const char* commandName, const std::string& paramFile, SeriesCommand command,
                   ParamSet& params, std::unique_ptr<TimeSerieMap>& series);

// A whole number in [lowest, highest]; false otherwise.
bool ParseInt(const std::string& text, int lowest, int highest, int& value);

}  // namespace orvi::cli
