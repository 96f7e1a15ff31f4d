// Process All points from the desktop against `orvi run`: the same whole-map
// run of a synthetic series (1000 x 1000 x 36 by default), once with the
// command line's progress on a console stream and once with the desktop's
// progress windows (Qt, offscreen unless a display is chosen), each in its
// own child process. Prints both times and their ratio against the target
// (the desktop within 10 % of the command line).
//
//   bench_dialogrun [--size W H] [--dates N] [--threads N] [--repeat K]
#include "ExampleWriter.h"
#include "gui/ProgressWindow.h"
#include "entry/RunCommands.h"
#include "maps/TimeSerieMap.h"
#include "progress/ConsoleProgressView.h"
#include "progress/ProgDlg.h"
#include "trace/TraceStream.h"

#include <QApplication>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs the whole map of NAME.ini in a child process; its wall-clock seconds,
// or a negative number when the run failed.
double RunInChild(const std::string& ini, bool desktop, int threads, int argc, char** argv) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        close(fds[0]);
        QApplication app(argc, argv);
        std::ofstream console("/dev/null");
        if (desktop)
            InstallProgressWindows();
        else
            SetProgressViewFactory(ConsoleProgressView::Factory(console, ConsoleProgressView::Style::Lines));
        orvi::run::RunOptions options;
        options.threads = threads;
        const auto started = std::chrono::steady_clock::now();
        const RunReport report = RunWholeMap(ini.c_str(), WholeMapStart::Fresh, options);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (report.wholeMap.outcome != WholeMapStatistics::Outcome::Completed) seconds = -1;
        trace_out.close();
        trace_err.close();
        const bool sent = write(fds[1], &seconds, sizeof seconds) == static_cast<ssize_t>(sizeof seconds);
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    double seconds = -1;
    const bool got = read(fds[0], &seconds, sizeof seconds) == static_cast<ssize_t>(sizeof seconds);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return got && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    orvi::example::ExampleSetup setup;
    setup.shape.width = 1000;
    setup.shape.height = 1000;
    setup.shape.dates = 36;
    setup.name = "bench";
    int threads = 1;
    int repeat = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--size" && i + 2 < argc) {
            setup.shape.width = std::atoi(argv[++i]);
            setup.shape.height = std::atoi(argv[++i]);
        } else if (arg == "--dates" && i + 1 < argc) {
            setup.shape.dates = std::atoi(argv[++i]);
        } else if (arg == "--threads" && i + 1 < argc) {
            threads = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--repeat" && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (arg.rfind("--benchmark_", 0) == 0) {
            // Options meant for the Google Benchmark programs run alongside.
        } else {
            std::fprintf(stderr, "usage: bench_dialogrun [--size W H] [--dates N] [--threads N] [--repeat K]\n");
            return 2;
        }
    }
    std::string pattern = (fs::temp_directory_path() / "orvi-dialogrun-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("bench_dialogrun: mkdtemp");
        return 1;
    }
    const fs::path folder = pattern;
    std::string error;
    if (!orvi::example::WriteExample(folder.string(), setup, &error)) {
        std::fprintf(stderr, "bench_dialogrun: %s\n", error.c_str());
        return 1;
    }
    fs::current_path(folder);
    const std::string ini = (folder / (setup.name + ".ini")).string();

    // The best of a few runs each, alternated, so that a busy moment of the
    // machine does not decide the ratio.
    double console = 0, desktop = 0;
    for (int k = 0; k < repeat; ++k) {
        const double c = RunInChild(ini, false, threads, argc, argv);
        const double d = RunInChild(ini, true, threads, argc, argv);
        if (c < 0 || d < 0) {
            std::fprintf(stderr, "bench_dialogrun: a run failed\n");
            return 1;
        }
        std::printf("  run %d: command line %.2f s, desktop %.2f s\n", k + 1, c, d);
        console = k == 0 ? c : std::min(console, c);
        desktop = k == 0 ? d : std::min(desktop, d);
    }
    std::printf("whole-map run, %d x %d pixels, %d dates, %d thread(s), best of %d:\n", setup.shape.width,
                setup.shape.height, setup.shape.dates, threads, repeat);
    std::printf("  command line (console progress)  %7.2f s\n", console);
    std::printf("  desktop (progress windows)       %7.2f s\n", desktop);
    std::printf("  desktop / command line           %7.2fx (target <= 1.10x)\n", desktop / console);
    fs::current_path(folder.parent_path());
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
