// `mpirun ... orvi run` on copies of the bundled example: the same bytes as
// one process, a process killed in the middle, an image one process cannot
// read. The program receives the paths of orvi and mpirun as its arguments.
#include "support/DefaultQuantities.h"
#include "GeoTiffExample.h"
#include "params/SeasonQuantities.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using orvi::testing::InTempFolder;
using orvi::testing::ReadFile;

namespace {

std::string orvi_path;
std::string mpirun_path;

const char* const kLauncherFlags = "--oversubscribe --allow-run-as-root";

// What a run leaves that must not depend on how many processes made it.
struct RunBytes {
    std::vector<std::string> results;
    std::string tmp, out, err;
    bool operator==(const RunBytes&) const = default;
};

RunBytes ReadRunBytes(const fs::path& folder) {
    RunBytes bytes;
    for (const orvi::SeasonQuantity& q : orvi::testing::DefaultQuantities())
        bytes.results.push_back(ReadFile(folder / "results" / ("sahel_" + std::string(q.resultSuffix) + ".img")));
    bytes.tmp = ReadFile(folder / "tmp");
    bytes.out = ReadFile(folder / "stdout.txt");
    bytes.err = ReadFile(folder / "stderr.txt");
    return bytes;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The summary lines that count pixels.
std::string Counts(const std::string& console) {
    std::string counts;
    for (const char* name : {"pixels processed", "seasons found", "detection failures", "skipped for"}) {
        const size_t at = console.find(name);
        if (at != std::string::npos) counts += console.substr(at, console.find('\n', at) - at) + "\n";
    }
    return counts;
}

struct Launched {
    int status;
    std::string console;  // standard output and error together
};

// Runs a shell command line in the current folder, with a time limit.
Launched Shell(const std::string& command) {
    const std::string line = "timeout -s KILL 300 " + command + " >console.txt 2>&1 </dev/null";
    const int raw = std::system(line.c_str());
    Launched run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile("console.txt")};
    fs::remove("console.txt");
    return run;
}

std::string Launch(int processes) {
    return "'" + mpirun_path + "' " + kLauncherFlags + " -n " + std::to_string(processes) + " '" +
           orvi_path + "'";
}

class DistributedRunTest : public InTempFolder {
protected:
    // A fresh copy of the example in ./name, made the current folder. With a
    // height, a series like it made by the example generator instead.
    fs::path Copy(const std::string& name, int height = 0) {
        fs::current_path(folder_);
        if (height > 0) {
            orvi::example::ExampleSetup setup;
            setup.shape.height = height;
            std::string error;
            EXPECT_TRUE(orvi::example::WriteExample((folder_ / name).string(), setup, &error)) << error;
            fs::current_path(folder_ / name);
            return folder_ / name;
        }
        const fs::path copy = folder_ / name;
        fs::copy(orvi::testing::SourceDir() / "examples" / "sahel", copy, fs::copy_options::recursive);
        for (const char* leftover : {"tmp", "stdout.txt", "stderr.txt"}) fs::remove(copy / leftover);
        for (const auto& entry : fs::directory_iterator(copy / "results")) fs::remove(entry.path());
        fs::current_path(copy);
        return copy;
    }

    // The run of one process on one thread: what every other run must match.
    RunBytes Reference(std::string* counts = nullptr, int height = 0) {
        const fs::path folder = Copy("one", height);
        const Launched run = Shell("'" + orvi_path + "' run --threads 1 sahel.ini");
        EXPECT_EQ(run.status, 0) << run.console;
        if (counts) *counts = Counts(run.console);
        RunBytes bytes = ReadRunBytes(folder);
        EXPECT_FALSE(bytes.results[0].empty());
        return bytes;
    }
};

TEST_F(DistributedRunTest, ThreeProcessesWriteTheBytesOfOne) {
    std::string counts;
    const RunBytes reference = Reference(&counts);
    struct Case {
        const char* options;
    };
    for (const Case c : {Case{"--threads 2"}, Case{"--threads 1 --block-lines 3"}}) {
        const fs::path folder = Copy("three");
        const Launched run = Shell(Launch(3) + " run " + c.options + " sahel.ini");
        ASSERT_EQ(run.status, 0) << run.console;
        EXPECT_TRUE(ReadRunBytes(folder) == reference) << c.options;
        // One summary, from process 0, counting the whole map; the others worked blocks.
        EXPECT_EQ(Count(run.console, "pixels processed"), 1u) << run.console;
        EXPECT_EQ(Counts(run.console), counts);
        EXPECT_NE(run.console.find("3 processes"), std::string::npos) << run.console;
        EXPECT_EQ(run.console.find("blocks from other processes 0 "), std::string::npos) << run.console;
        // One progress display, from process 0.
        EXPECT_EQ(Count(run.console, "Loading IDAmap: Map 1 "), 1u) << run.console;
        fs::current_path(folder_);
        fs::remove_all(folder);
    }
}

TEST_F(DistributedRunTest, AGeoTiffSeriesRunByThreeProcessesHasTheBytesOfOne) {
    orvi::example::ExampleSetup setup;
    setup.shape.width = 150;
    setup.shape.height = 90;
    std::string error;
    std::vector<std::string> consoles;
    for (const char* name : {"geotiff-one", "geotiff-three"}) {
        ASSERT_TRUE(orvi::example::WriteGeoTiffExample((folder_ / name).string(), setup, &error)) << error;
        fs::current_path(folder_ / name);
        const Launched run = Shell(std::string(name) == "geotiff-one"
                                       ? "'" + orvi_path + "' run --threads 1 sahel.ini"
                                       : Launch(3) + " run --threads 1 --block-lines 4 sahel.ini");
        ASSERT_EQ(run.status, 0) << run.console;
        consoles.push_back(Counts(run.console));
    }
    EXPECT_EQ(consoles[0], consoles[1]);
    // Every pixel counted once: processed or skipped.
    long processed = 0, skipped = 0;
    std::sscanf(consoles[0].c_str(), "pixels processed %ld", &processed);
    std::sscanf(consoles[0].c_str() + consoles[0].find("skipped for missing data"), "skipped for missing data %ld",
                &skipped);
    EXPECT_EQ(processed + skipped, 150L * 90) << consoles[0];
    for (const char* file : {"results/sahel_OnsetTime.tif", "results/sahel_PlateauEndTime.tif", "stdout.txt",
                             "stderr.txt"}) {
        const std::string one = ReadFile(folder_ / "geotiff-one" / file);
        EXPECT_FALSE(one.empty() && std::string(file).find("results") == 0) << file;
        EXPECT_TRUE(one == ReadFile(folder_ / "geotiff-three" / file)) << file;
    }
}

// The process of a rank under a launcher, from /proc; 0 when not found.
pid_t ProcessOfRank(pid_t launcher, int rank) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2 || parent != launcher)
            continue;
        const std::string environ = ReadFile(entry.path() / "environ");
        if (environ.find(std::string("OMPI_COMM_WORLD_RANK=") + std::to_string(rank) + '\0') !=
            std::string::npos)
            return static_cast<pid_t>(std::stol(name));
    }
    return 0;
}

// How a run is stopped in the middle: process 1 killed, or Ctrl-C on mpirun
// (which sends SIGTERM to every process, and SIGKILL a moment later).
enum class Stop { KillProcess1, InterruptLauncher };

class StoppedRun : public DistributedRunTest, public ::testing::WithParamInterface<Stop> {};

INSTANTIATE_TEST_SUITE_P(DistributedRunTest, StoppedRun,
                         ::testing::Values(Stop::KillProcess1, Stop::InterruptLauncher));

TEST_P(StoppedRun, LeavesNoResultAndTwoProcessesResumeIt) {
    // mpirun passes an interrupt on about a second later: a series three
    // times the example's height, one line per block and a checkpoint after
    // each make a run long enough to stop in the middle.
    const int height = 768;
    const RunBytes reference = Reference(nullptr, height);
    const fs::path folder = Copy("stopped", height);
    const pid_t launcher = ::fork();
    if (launcher == 0) {
        const std::string command = "exec " + Launch(3) +
                                    " run --threads 1 --block-lines 1 --checkpoint-seconds 0 "
                                    "sahel.ini >console.txt 2>&1 </dev/null";
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Waits until the pixel loop is under way, then stops the run (mpirun
    // gets its interrupt early).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    const size_t under_way = reference.out.size() / (GetParam() == Stop::InterruptLauncher ? 16 : 4);
    bool killed = false;
    while (!killed && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::error_code error;
        if (fs::file_size("stdout.txt", error) < under_way || error) continue;
        if (GetParam() == Stop::InterruptLauncher) {
            killed = ::kill(launcher, SIGINT) == 0;
            continue;
        }
        const pid_t victim = ProcessOfRank(launcher, 1);
        killed = victim > 0 && ::kill(victim, SIGKILL) == 0;
    }
    int status = 0;
    ::waitpid(launcher, &status, 0);
    const std::string console = ReadFile("console.txt");
    ASSERT_TRUE(killed) << "the run ended before it could be stopped:\n" << console;
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << console;
    // Nothing under a final name; the run can be resumed.
    for (const auto& entry : fs::directory_iterator(folder / "results"))
        EXPECT_NE(entry.path().extension(), ".img") << entry.path();
    EXPECT_TRUE(fs::exists(folder / "results" / "sahel_.orvi-checkpoint")) << console;

    const Launched resumed = Shell(Launch(2) + " run --threads 1 --resume sahel.ini");
    ASSERT_EQ(resumed.status, 0) << resumed.console;
    EXPECT_NE(resumed.console.find("resumed after line"), std::string::npos) << resumed.console;
    EXPECT_TRUE(ReadRunBytes(folder) == reference);
}

TEST_F(DistributedRunTest, AnImageOneProcessCannotReadIsReportedOnce) {
    const fs::path full = Copy("full");
    const fs::path partial = Copy("partial");
    fs::remove(partial / "d05.img");
    fs::current_path(full);
    // Processes 0 and 1 work in the full copy, process 2 where d05.img is missing.
    const Launched run = Shell("'" + mpirun_path + "' " + kLauncherFlags + " -n 2 '" + orvi_path +
                          "' run -C '" + full.string() + "' sahel.ini : -n 1 '" + orvi_path +
                          "' run -C '" + partial.string() + "' sahel.ini");
    EXPECT_NE(run.status, 0);
    const std::string what = "image 5 (" + (partial / "d05.img").string() + ") cannot be read on process 2 of 3";
    EXPECT_EQ(Count(run.console, what), 1u) << run.console;
    EXPECT_EQ(Count(ReadFile(full / "stderr.txt"), what), 1u);
    EXPECT_TRUE(fs::is_empty(full / "results"));
    EXPECT_FALSE(fs::exists(full / "tmp"));
    EXPECT_FALSE(fs::exists(partial / "stderr.txt"));
    EXPECT_FALSE(fs::exists(partial / "stdout.txt"));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PATH/TO/orvi PATH/TO/mpirun\n", argv[0]);
        return 2;
    }
    orvi_path = fs::absolute(argv[1]).string();
    mpirun_path = argv[2];
    return RUN_ALL_TESTS();
}
