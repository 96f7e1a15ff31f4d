/*
 * Gives the subcommands their common ground: option parsing, stopping on signals, the working
 * folder, and loading a parameter file and its series with errors on the console. A ConsoleSession
 * installs the signal handler and restores the defaults when it ends. The handler shares
 * file-level state with the session: counters, a prepared notice and the write end of a pipe. In
 * cancel mode it counts a request that the work polls; in quit mode it passes the signal to a
 * watcher thread that cleans up and ends the process. Options are parsed first, then Enter changes
 * folder, and only then should relative names be resolved.
 */
#include "ConsoleSession.h"

#include "Command.h"

#include "maps/TimeSerieMap.h"
#include "trace/TraceStream.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <unistd.h>

using orvi::run::RunLock;

namespace orvi::cli {

const char* const kThreadsOptionHelp =
    "  --threads N      worker threads of the whole-map run (default: all cores;\n"
    "                   1 runs it on one thread)\n";
const char* const kFolderOptionHelp =
    "  -C DIR           work in DIR: relative names, the trace files stdout.txt and\n"
    "                   stderr.txt and the temporary file tmp are taken there\n";

namespace {

// Ctrl-C: the first press counts as a press of Cancel (the console progress
// view hands it to the open dialog); the second ends the process at once.
std::atomic<int> cancel_requests{0};
// Counted apart from cancel_requests, which CancelRequests() hands out for others to change, so
// Interrupted() still knows of a press after the request was used up.
volatile std::sig_atomic_t interrupts = 0;
// Written from the signal handler: prepared beforehand.
char stop_notice[256] = "\norvi: stopping at the next step (press Ctrl-C again to quit at once)\n";
volatile std::sig_atomic_t stop_notice_length = 0;  // 0: strlen(stop_notice)

// Quit mode: the handler writes the signal's number here, and the watcher
// thread that reads it quits the process (-1 before and after a session).
volatile std::sig_atomic_t quit_pipe_write = -1;

// Runs in signal context, where allocating, locking or printing through stdio could deadlock. It
// therefore uses only write, _exit, lock-free counters and text prepared beforehand.
extern "C" void OnInterrupt(int signal) {
    // Quit mode returns before anything is counted, so Interrupted() stays false there and the
    // watcher does the rest.
    if (quit_pipe_write >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        ssize_t ignored = ::write(quit_pipe_write, &number, 1);
        (void)ignored;
        return;
    }
    interrupts = interrupts + 1;
    // _exit runs no destructors and flushes no buffers, so a second press ends the process even
    // when the work is stuck.
    if (interrupts >= 2) {
        static const char kQuit[] = "\norvi: interrupted\n";
        ssize_t ignored = ::write(STDERR_FILENO, kQuit, sizeof kQuit - 1);
        (void)ignored;
        ::_exit(130);
    }
    cancel_requests.fetch_add(1);
    const size_t length = stop_notice_length > 0 ? static_cast<size_t>(stop_notice_length)
                                                 : std::strlen(stop_notice);
    ssize_t ignored = ::write(STDERR_FILENO, stop_notice, length);
    (void)ignored;
}

}  // namespace

// Takes the whole text or nothing: "12x" stops before the end, "99999999999" overflows, and a
// leading space or "+" is not accepted by from_chars. On false, value keeps what it held, so
// defaults survive.
bool ParseInt(const std::string& text, int lowest, int highest, int& value) {
    int parsed = 0;
    const char* end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, parsed);
    if (text.empty() || result.ec != std::errc() || result.ptr != end) return false;
    if (parsed < lowest || parsed > highest) return false;
    value = parsed;
    return true;
}

// Leaves unknown arguments in args, in their order, for the command's own parser. When an option
// is repeated, the last one counts.
bool TakeCommonOptions(std::vector<std::string>& args, CommonOptions& options,
                       std::string& message) {
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string value;
        if (arg == "--threads" || arg == "-C") {
            if (i + 1 >= args.size()) {
                message = arg + " needs a value";
                return false;
            }
            value = args[++i];
        } else if (arg.rfind("--threads=", 0) == 0) {
            // The prefix "--threads=" is 10 characters long, so "--threads=4" leaves "4". The
            // folder has no such form: only "-C" followed by a separate argument is taken.
            value = arg.substr(10);
        } else {
            rest.push_back(arg);
            continue;
        }
        if (arg == "-C") {
            if (value.empty()) {
                message = "-C needs a folder";
                return false;
            }
            options.folder = value;
        } else if (!ParseInt(value, 1, 1024, options.threads)) {
            message = "--threads needs a whole number from 1 to 1024, not '" + value + "'";
            return false;
        }
    }
    args.swap(rest);
    return true;
}

// The counters are cleared and the pipe is set up before the handlers go in, so the first signal
// already finds the state it needs.
ConsoleSession::ConsoleSession(Stop stop) : stop_(stop) {
    cancel_requests = 0;
    interrupts = 0;
    if (stop_ == Stop::Quit) WatchForQuit();
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // Lets system calls that a signal interrupts start again where possible, so a first Ctrl-C
    // does not make a file read or write fail.
    action.sa_flags = SA_RESTART;
    // A job scheduler's SIGTERM and a closed terminal's SIGHUP cancel the
    // run like Ctrl-C: nothing half-written is left under a final name.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // A console that was closed (a pipe whose reader ended, as in
    // "orvi run ... | head -1") fails the writes to it instead of killing
    // the process: the run goes on, and its files end as they should.
    std::signal(SIGPIPE, SIG_IGN);
}

// The default handlers come back first, so that no later signal is sent into the pipe while it is
// being taken down.
ConsoleSession::~ConsoleSession() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    if (quitWatcher_.joinable()) {
        // A zero byte tells the watcher that the command ended by itself.
        const int write_end = quit_pipe_write;
        quit_pipe_write = -1;
        const unsigned char done = 0;
        ssize_t ignored = ::write(write_end, &done, 1);
        (void)ignored;
        // The thread uses members of this object, and destroying a std::thread that is still
        // joinable would terminate the program, so it has to finish here.
        quitWatcher_.join();
        ::close(write_end);
    }
    // SIGPIPE stays ignored: the summary is flushed when the process exits.
}

void ConsoleSession::WatchForQuit() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;  // the signals then cancel as in a run
    quit_pipe_write = ends[1];
    // An ordinary thread may lock, allocate and run the cleanup, which the handler must not do. It
    // sleeps in read until one byte arrives: a signal's number, or the zero sent by the
    // destructor.
    quitWatcher_ = std::thread([this, read_end = ends[0]] {
        unsigned char signal = 0;
        ssize_t got;
        do got = ::read(read_end, &signal, 1);
        while (got < 0 && errno == EINTR);
        ::close(read_end);
        if (got != 1 || signal == 0) return;
        const std::string stopped = std::string("\norvi: stopped by ") +
                                    (signal == SIGINT ? "Ctrl-C" : signal == SIGTERM ? "SIGTERM" : "SIGHUP") + "\n";
        ssize_t ignored = ::write(STDERR_FILENO, stopped.data(), stopped.size());
        (void)ignored;
        {
            // The lock is held while the cleanup runs, so OnQuit cannot replace the function under
            // it. A cleanup that itself calls OnQuit would deadlock.
            std::lock_guard<std::mutex> lock(quitMutex_);
            if (quitCleanup_) quitCleanup_();
        }
        ::_exit(kExitCancelled);
    });
}

// Replaces the earlier cleanup; an empty function removes it. The cleanup runs on the watcher
// thread, so whatever it touches must bear use beside the command's own thread.
void ConsoleSession::OnQuit(std::function<void()> cleanup) {
    std::lock_guard<std::mutex> lock(quitMutex_);
    quitCleanup_ = std::move(cleanup);
}

// The folder changes for the whole process, including its other threads. Without -C it stays where
// it is and this succeeds.
bool ConsoleSession::Enter(const CommonOptions& options, std::string& message) {
    if (!options.folder.empty() && ::chdir(options.folder.c_str()) != 0) {
        message = "cannot work in folder " + options.folder;
        return false;
    }
    return true;
}

// Locks by the names the trace streams have at this moment, so those have to be settled first. A
// filled busy means that another run holds the folder; otherwise the message from Acquire is
// passed on.
bool ConsoleSession::ShareTraceFolder(std::string& message) {
    std::string busy;
    if (traceFolder_.Acquire({trace_out.file_name(), trace_err.file_name()}, busy, message,
                             RunLock::Mode::Shared))
        return true;
    if (!busy.empty()) message = "another run is working in the folder " + busy + "; nothing was started";
    return false;
}

bool ConsoleSession::Interrupted() { return interrupts > 0; }

// Text beyond 255 bytes is cut to fit the fixed buffer, which the handler can read without
// allocating. The length is stored too, so the handler need not count.
void ConsoleSession::SetStopNotice(const std::string& text) {
    const size_t length = std::min(text.size(), sizeof stop_notice - 1);
    std::memcpy(stop_notice, text.data(), length);
    stop_notice[length] = '\0';
    stop_notice_length = static_cast<std::sig_atomic_t>(length);
}

bool ReportParamFileNotes(const char* commandName, const std::string& file,
                          const ParamFileNotes& notes, std::string& message) {
    for (const std::string& line : notes.doubtfulNumbers)
        std::fprintf(stderr, "orvi %s: warning: %s: %s\n", commandName, file.c_str(), line.c_str());
    if (notes.parametersFound > 0) return true;
    message = "the parameter file " + file + " holds no parameter";
    return false;
}

std::atomic<int>& ConsoleSession::CancelRequests() { return cancel_requests; }

NoTraceFiles::NoTraceFiles(std::string commandName)
    : commandName_(std::move(commandName)), scope_(std::make_unique<TraceCapture::Scope>(capture_)) {}

NoTraceFiles::~NoTraceFiles() {
    // Ends the capture first, so trace output goes its usual way again before the collected errors
    // are printed.
    scope_.reset();
    const std::string& text = capture_.err_text();
    size_t start = 0;
    // Prints each line with the command's name and drops blank ones: "a\n\nb" gives two lines. A
    // last line without a newline is printed too, as its end is set to the end of the text.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.find_first_not_of(" \r") != std::string::npos)
            std::fprintf(stderr, "orvi %s: %s\n", commandName_.c_str(), line.c_str());
        start = end + 1;
    }
}

// Returns an exit code and says on standard error what went wrong. The series may be set even on
// failure, as when fewer than 2 images loaded, so callers must go by the code.
int LoadTestSeries(const char* commandName, const std::string& paramFile, SeriesCommand command,
                   ParamSet& params, std::unique_ptr<TimeSerieMap>& series) {
    auto fail = [commandName](const std::string& message) {
        std::fprintf(stderr, "orvi %s: %s\n", commandName, message.c_str());
        return static_cast<int>(kExitFailure);
    };
    ParamFileNotes notes;
    if (!params.Load(paramFile.c_str(), &notes))
        return fail("cannot read the parameter file " + paramFile);
    std::string message;
    if (!ReportParamFileNotes(commandName, paramFile, notes, message)) return fail(message);
    RunReport report;
    series = LoadSeries(params, command, &report);
    // The list and its dates are tested before the series pointer, so the user gets the exact
    // cause and not just the general message.
    if (report.listCount == 0)
        return fail("cannot read the image list '" + params.ListFileName +
                    "' named by the parameter file, or it is empty");
    if (report.stage == RunReport::Stage::BadDates) return fail(report.datesProblem);
    if (!series) return fail("the image series could not be loaded");
    // A list with dates sets the spacing the detection uses.
    params.SampleRate = series->params.SampleRate;
    if (!report.sampleRateNote.empty())
        std::fprintf(stderr, "orvi %s: note: %s\n", commandName, report.sampleRateNote.c_str());
    if (series->LoadedCount() < 2)
        return fail("only " + std::to_string(series->LoadedCount()) + " of " +
                    std::to_string(series->GetCount()) +
                    " images could be loaded (see stderr.txt); a profile needs at least 2");
    return kExitOk;
}


}  // namespace orvi::cli
