// `orvi run`, `orvi mean`, `orvi point` and `orvi info`, run as a program on
// copies of the bundled example: results, summary, progress lines, options,
// exit codes and messages, and Ctrl-C.
#include "support/DefaultQuantities.h"
#include "maps/TimeSerieMap.h"
#include "params/SeasonQuantities.h"
#include "season/Detection.h"
#include "support/TestFolder.h"
#include "trace/TraceStream.h"

#include "CliRunner.h"
#include "ExampleWriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using orvi::testing::CliRun;
using orvi::testing::InTempFolder;
using orvi::testing::Orvi;
using orvi::testing::ReadFile;
using orvi::testing::SourceDir;
using orvi::testing::WriteFile;
namespace fs = std::filesystem;

namespace {

class CliSeries : public InTempFolder {
protected:
    // A copy of the example in ./name.
    void CopyExample(const std::string& name) {
        const fs::path example = SourceDir() / "examples" / "sahel";
        ASSERT_TRUE(fs::exists(example / "sahel.ini")) << example;
        fs::create_directories(fs::path(name) / "results");
        for (const auto& entry : fs::directory_iterator(example))
            if (entry.is_regular_file() && entry.path().extension() != ".txt" &&
                entry.path().filename() != "tmp")
                fs::copy_file(entry.path(), fs::path(name) / entry.path().filename());
    }
};

std::vector<std::string> ResultFiles(const std::string& folder) {
    std::vector<std::string> files;
    for (const orvi::SeasonQuantity& q : orvi::testing::DefaultQuantities())
        files.push_back(ReadFile(folder + "/results/sahel_" + q.resultSuffix + ".img"));
    return files;
}

// The "Name = value" numbers printed, one per quantity.
std::vector<double> Printed(const std::string& out) {
    std::vector<double> values;
    for (const orvi::SeasonQuantity& q : orvi::testing::DefaultQuantities()) {
        std::string key = std::string(q.name) + " = ";
        size_t at = out.find(key);
        if (at == std::string::npos) return {};
        double v = 0;
        const char* begin = out.c_str() + at + key.size();
        std::from_chars(begin, out.c_str() + out.size(), v);
        values.push_back(v);
    }
    return values;
}

TEST_F(CliSeries, RunWritesTheResultsTheSameOnOneAndTwoThreads) {
    CopyExample("one");
    CopyExample("two");
    CliRun first = Orvi("run --threads 1 -C one sahel.ini");
    ASSERT_EQ(first.status, 0) << first.err;
    CliRun second = Orvi("run -C two --threads=2 sahel.ini");
    ASSERT_EQ(second.status, 0) << second.err;

    EXPECT_NE(first.out.find("36 dates, 1 thread,"), std::string::npos) << first.out;
    EXPECT_NE(second.out.find("2 threads"), std::string::npos);
    EXPECT_NE(first.out.find("  images written            8\n"), std::string::npos) << first.out;
    for (const char* line : {"pixels processed", "seasons found", "detection failures",
                             "skipped for missing data", "pixels with dates filled",
                             "wrote results/sahel_OnsetTime.img"})
        EXPECT_NE(first.out.find(line), std::string::npos) << line;

    std::vector<std::string> a = ResultFiles("one");
    std::vector<std::string> b = ResultFiles("two");
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].size(), 512u + 256u * 256u);
        EXPECT_TRUE(a[i] == b[i]) << "result " << i;
    }
    EXPECT_TRUE(ReadFile("one/stdout.txt") == ReadFile("two/stdout.txt"));
    EXPECT_EQ(ReadFile("one/stderr.txt"), ReadFile("two/stderr.txt"));
    EXPECT_EQ(ReadFile("one/tmp").size(), 256u * 256u * 36u);
    EXPECT_FALSE(fs::exists("stdout.txt"));  // -C: the trace files are in the folder

    // Progress as plain lines (standard error is not a terminal) and the note
    // about the "missing" date; a date declared missing is no format error.
    for (const char* text : {"Loading IDAmap: Map 34 of 37", "Save to Temporary file: Line 256 of 256",
                             "Processing: Line 256 of 256", "1 of 36 listed images were not loaded"})
        EXPECT_NE(first.err.find(text), std::string::npos) << text << "\n" << first.err;
    EXPECT_EQ(first.err.find("IDA serie error"), std::string::npos) << first.err;

    // The parameter file becomes the desktop program's last-used one.
    const std::string settings = ReadFile("config/OrviLab/Orvi.conf");
    EXPECT_NE(settings.find("Recent=" + fs::absolute("two/sahel.ini").string()), std::string::npos)
        << settings;
}

// A newcomer's first run: the example's results fit the codings of its result
// images (levels as its images code them, days from SeasonBeginMin), so the
// run ends without a warning.
TEST_F(CliSeries, TheExampleRunsWithoutAWarning) {
    CopyExample("ex");
    const CliRun run = Orvi("run --pixel-trace=off -C ex sahel.ini");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("  images written            8\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("do not fit"), std::string::npos) << run.err;
}

TEST_F(CliSeries, MeanAndPointPrintWhatTheLibraryComputes) {
    CopyExample("ex");
    fs::current_path("ex");
    TimeSerieMap series;
    series.params.Load("sahel.ini");
    {
        TraceCapture quiet;
        TraceCapture::Scope scope(quiet);
        for (int date = 1; date <= 36; ++date) {
            char name[32];
            std::snprintf(name, sizeof name, "d%02d.img", date);
            series.AddMap(date == 20 ? "missing" : name);
        }
    }
    fs::current_path(folder_);

    CliRun mean = Orvi("mean -C ex sahel.ini");
    ASSERT_EQ(mean.status, 0) << mean.err;
    matrix profile = series.MeanProfile(series.params);
    matrix expected = ProcessSignal(profile, series.params, 0, "");
    std::vector<double> printed = Printed(mean.out);
    ASSERT_EQ(printed.size(), 8u) << mean.out;
    EXPECT_NE(expected(3), MISSING_VALUE);
    for (int q = 0; q < 8; ++q) EXPECT_EQ(printed[static_cast<size_t>(q)], expected(q + 1)) << q;

    struct Pixel {
        int x, y;
    };
    for (Pixel p : {Pixel{40, 80}, Pixel{200, 200}, Pixel{5, 5}}) {
        CliRun point = Orvi("point -C ex sahel.ini " + std::to_string(p.x) + " " + std::to_string(p.y));
        ASSERT_EQ(point.status, 0) << point.err;
        matrix signal = series.GetSignal(p.x, p.y);
        matrix result = ProcessSignal(signal, series.params, 0, "");
        printed = Printed(point.out);
        ASSERT_EQ(printed.size(), 8u) << point.out;
        for (int q = 0; q < 8; ++q) EXPECT_EQ(printed[static_cast<size_t>(q)], result(q + 1));
    }
    // (5, 5) is bare ground: no season, every quantity -9999.
    EXPECT_NE(Orvi("point -C ex sahel.ini 5 5").out.find("OnsetTime = -9999\n"), std::string::npos);

    CliRun outside = Orvi("point -C ex sahel.ini 257 3");
    EXPECT_EQ(outside.status, 2);
    EXPECT_NE(outside.err.find("outside the images of 256 columns x 256 lines"), std::string::npos);
}

TEST_F(CliSeries, InfoPrintsTheHeaderAndTheValueRange) {
    CopyExample("ex");
    CliRun info = Orvi("info ex/d10.img");
    ASSERT_EQ(info.status, 0) << info.err;
    for (const char* text : {"size      256 columns x 256 lines\n",
                             "bytes     Lower 1  Upper 250  Missing 255\n",
                             "coding    value = byte * 0.004 + -0.1\n", "valid     ",
                             "title     Synthetic NDVI, day 95\n", "values    "})
        EXPECT_NE(info.out.find(text), std::string::npos) << text << "\n" << info.out;

    CliRun absent = Orvi("info -C ex nothing.img");
    EXPECT_EQ(absent.status, 1);
    EXPECT_NE(absent.err.find("orvi info: cannot read nothing.img: IDA File error: open nothing.img"),
              std::string::npos)
        << absent.err;
}

struct Failure {
    const char* setup;  // what the folder holds
    const char* arguments;
    int status;
    const char* message;
};

class CliFailure : public CliSeries, public ::testing::WithParamInterface<Failure> {};

TEST_P(CliFailure, ExitsWithAClearMessage) {
    const Failure& f = GetParam();
    const std::string setup = f.setup;
    if (setup == "no list") {
        WriteFile("p.ini", "ListFileName = \"absent.lst\"\n");
    } else if (setup == "one image") {
        CopyExample("ex");
        WriteFile("ex/one.lst", "Files, A\n1, d01.img\n");
        WriteFile("ex/p.ini", "ListFileName = \"one.lst\"\n");
    } else if (setup == "no images") {
        WriteFile("three.lst", "Files, A\n1, a.img\n2, missing\n3, c.img\n");
        WriteFile("p.ini", "ListFileName = \"three.lst\"\n");
    } else if (setup == "garbage parameters") {
        WriteFile("garbage.ini", "\x7f" "ELF binary, or a note that is no parameter file\n");
    } else if (setup == "results unwritable") {
        // A missing results folder is created: a file in its place is not.
        CopyExample("ex");
        fs::remove_all("ex/results");
        WriteFile("ex/results", "a file where the results folder would be\n");
    }
    CliRun run = Orvi(f.arguments);
    EXPECT_EQ(run.status, f.status) << run.err;
    EXPECT_NE(run.err.find(f.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists("ex/results/sahel_BaseLine.img"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliFailure,
    ::testing::Values(
        Failure{"", "run absent.ini", 1, "orvi run: cannot read the parameter file absent.ini"},
        Failure{"no list", "run p.ini", 1, "cannot read the image list 'absent.lst'"},
        Failure{"one image", "run -C ex p.ini", 1, "names only one image"},
        // The run names each image it cannot read and starts nothing.
        Failure{"no images", "run p.ini", 1, "orvi run: 2 of 3 listed images cannot be read; nothing was started"},
        Failure{"no images", "mean p.ini", 1, "orvi mean: only 0 of 3 images could be loaded"},
        // Found before any pixel is processed.
        Failure{"results unwritable", "run -C ex sahel.ini", 1,
                "a result image could not be written: cannot open the folder results (Not a directory)"},
        Failure{"", "run --pixel-trace=maybe p.ini", 2, "--pixel-trace takes on or off"},
        Failure{"", "run --block-lines 0 p.ini", 2, "--block-lines needs a whole number"},
        Failure{"", "run --resume absent.ini", 1, "orvi run: cannot read the parameter file absent.ini"},
        Failure{"", "run -C absent-folder p.ini", 1, "cannot work in folder absent-folder"},
        Failure{"", "run", 2, "no parameter file given"},
        Failure{"", "run --threads 0 p.ini", 2, "--threads needs a whole number"},
        Failure{"", "run --threads", 2, "--threads needs a value"},
        Failure{"", "run --fast p.ini", 2, "unknown option --fast"},
        Failure{"", "point p.ini 3", 2, "give a parameter file, X and Y"},
        Failure{"", "point p.ini 0 4", 2, "X and Y are pixel numbers from 1"},
        Failure{"", "info a.img b.img", 2, "give one image"},
        Failure{"garbage parameters", "run garbage.ini", 1,
                "orvi run: the parameter file garbage.ini holds no parameter\n"},
        Failure{"garbage parameters", "mean garbage.ini", 1,
                "orvi mean: the parameter file garbage.ini holds no parameter\n"},
        Failure{"garbage parameters", "point garbage.ini 1 1", 1,
                "orvi point: the parameter file garbage.ini holds no parameter\n"},
        Failure{"garbage parameters", "signal absent.sig --params garbage.ini", 1,
                "orvi signal: the parameter file garbage.ini holds no parameter\n"}));

TEST_F(CliSeries, HelpForEveryCommand) {
    for (const char* command : {"run", "mean", "point", "info"}) {
        CliRun help = Orvi(std::string(command) + " --help");
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind(std::string("usage: orvi ") + command, 0), 0u) << help.out;
        EXPECT_NE(help.out.find("-C DIR"), std::string::npos);
        EXPECT_NE(help.out.find("Exit status"), std::string::npos);
        // Only the whole-map run has worker threads to set.
        const bool threads = std::string(command) == "run";
        EXPECT_EQ(help.out.find("--threads") != std::string::npos, threads) << command;
    }
    CliRun all = Orvi("--help");
    for (const char* command : {"run", "mean", "point", "info"})
        EXPECT_NE(all.out.find(std::string("  ") + command + " "), std::string::npos) << command;
}

// Files that are not regular files are refused with a message instead of
// being read: a named pipe would block the reader for ever, /dev/zero would
// keep it reading for ever. The time limit turns such a hang into a failure.
struct SpecialInput {
    const char* arguments;
    int status;
    const char* message;  // on the console
};

class CliSpecialInput : public CliSeries, public ::testing::WithParamInterface<SpecialInput> {};

TEST_P(CliSpecialInput, IsRefusedWithoutBlocking) {
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    WriteFile("pipe-list.ini", "ListFileName = \"pipe\"\n");
    WriteFile("pipe-image.lst", "Files, A\n1, pipe\n2, missing\n");
    WriteFile("pipe-image.ini", "ListFileName = \"pipe-image.lst\"\n");
    const SpecialInput& c = GetParam();
    CliRun run = Orvi(c.arguments, 60);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliSpecialInput,
    ::testing::Values(
        SpecialInput{"info pipe", 1,
                     "orvi info: cannot read pipe: pipe is a named pipe, not a regular file"},
        SpecialInput{"info /dev/zero", 1, "/dev/zero is a character device, not a regular file"},
        SpecialInput{"info .", 1, "orvi info: cannot read .: IDA File error: open . failure"},
        SpecialInput{"signal pipe", 1, "orvi signal: pipe is a named pipe, not a regular file"},
        SpecialInput{"signal /dev/zero", 1,
                     "orvi signal: /dev/zero is a character device, not a regular file"},
        SpecialInput{"signal absent.sig --params pipe", 1, "cannot read parameter file pipe"},
        SpecialInput{"run pipe", 1, "orvi run: cannot read the parameter file pipe"},
        SpecialInput{"mean pipe-list.ini", 1, "cannot read the image list 'pipe'"},
        SpecialInput{"run pipe-image.ini", 1, "orvi run: image 1 (pipe): pipe is a named pipe, not a regular file"}));

TEST_F(CliSeries, ImageNamedByAListIsANamedPipe) {
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    WriteFile("pipe-image.lst", "Files, A\n1, pipe\n2, missing\n");
    WriteFile("pipe-image.ini", "ListFileName = \"pipe-image.lst\"\n");
    CliRun run = Orvi("mean pipe-image.ini", 60);
    EXPECT_EQ(run.status, 1) << run.err;
    // The reason is in the trace file, as for any image that cannot be loaded.
    EXPECT_NE(ReadFile("stderr.txt").find("pipe is a named pipe, not a regular file: it is not read\n"),
              std::string::npos)
        << ReadFile("stderr.txt");
}

// Numbers that the parameter file format reads as something else than what
// is written are named on the console, key and text; the run goes on with the
// values the format gives.
TEST_F(CliSeries, DoubtfulNumbersOfTheParameterFileAreNamed) {
    CopyExample("ex");
    const std::string original = ReadFile("ex/sahel.ini");
    WriteFile("ex/odd.ini", original + "ThresholdEnd = 0,3\nHumpampMin = inf\nSmoothWin = 7.5\n");
    const std::string warnings[] = {
        "warning: odd.ini: ThresholdEnd holds \"0,3\", read as 0\n",
        "warning: odd.ini: HumpampMin holds \"inf\", read as 0\n",
        "warning: odd.ini: SmoothWin holds \"7.5\", read as 7\n",
    };
    for (const char* command : {"mean", "run"}) {
        CliRun run = Orvi(std::string(command) + " -C ex odd.ini");
        EXPECT_EQ(run.status, 0) << run.err;
        for (const std::string& warning : warnings)
            EXPECT_NE(run.err.find("orvi " + std::string(command) + ": " + warning), std::string::npos)
                << command << "\n" << run.err;
    }
    // A file whose numbers are all plain draws no warning.
    CliRun plain = Orvi("mean -C ex sahel.ini");
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err.find("warning: sahel.ini"), std::string::npos) << plain.err;
}

// A list made on Windows names its images with "\" between folders and may
// end a name with spaces: the same series loads and gives the same profile.
TEST_F(CliSeries, ListMadeOnWindowsLoadsTheSameSeries) {
    CopyExample("ex");
    fs::create_directories("ex/sub");
    std::string list = "Files, A\r\n";
    for (int date = 1; date <= 36; ++date) {
        char name[32];
        std::snprintf(name, sizeof name, "d%02d.img", date);
        if (date == 20) {
            list += "20, missing\r\n";
            continue;
        }
        fs::copy_file(fs::path("ex") / name, fs::path("ex/sub") / name);
        list += std::to_string(date) + ", sub\\" + name + (date % 2 ? "  " : "") + "\r\n";
    }
    WriteFile("ex/win.lst", list);
    std::string ini = ReadFile("ex/sahel.ini");
    ini.replace(ini.find("sahel.lst"), 9, "win.lst");
    WriteFile("ex/win.ini", ini);

    CliRun windows = Orvi("mean -C ex win.ini");
    ASSERT_EQ(windows.status, 0) << windows.err;
    CliRun original = Orvi("mean -C ex sahel.ini");
    ASSERT_EQ(original.status, 0) << original.err;
    EXPECT_EQ(windows.out, original.out);
    EXPECT_EQ(ReadFile("ex/win.lst"), list);  // the list itself is not rewritten
}

// Result images the user has write-protected are not replaced.
TEST_F(CliSeries, WriteProtectedResultsAreKept) {
    CopyExample("ex");
    for (const orvi::SeasonQuantity& q : orvi::testing::DefaultQuantities()) {
        const std::string name = std::string("ex/results/sahel_") + q.resultSuffix + ".img";
        WriteFile(name, "kept");
        fs::permissions(name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    CliRun run = Orvi("run -C ex sahel.ini");
    EXPECT_EQ(run.status, 1) << run.err;
    // Found before any pixel is processed, and nothing replaced.
    EXPECT_NE(run.err.find("sahel_BaseLine.img cannot be written (Permission denied); no result image was replaced"),
              std::string::npos)
        << run.err;
    for (const orvi::SeasonQuantity& q : orvi::testing::DefaultQuantities()) {
        const std::string name = std::string("ex/results/sahel_") + q.resultSuffix + ".img";
        EXPECT_EQ(ReadFile(name), "kept") << q.name;
        EXPECT_EQ(fs::status(name).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
}

// Ctrl-C during the run stops it with no result image and exit code 3.
TEST_F(CliSeries, InterruptCancelsTheRun) {
    orvi::example::ExampleSetup setup;
    setup.shape.width = 600;
    setup.shape.height = 600;
    setup.name = "big";
    std::string error;
    ASSERT_TRUE(orvi::example::WriteExample("big", setup, &error)) << error;

    pid_t child = orvi::testing::StartOrvi({"run", "--threads", "1", "-C", "big", "big.ini"},
                                           "cli-out.txt", "cli-err.txt");
    ASSERT_GE(child, 0);
    // Wait until the run writes its temporary file, then press Ctrl-C once.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists("big/tmp") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fs::exists("big/tmp"));
    ::kill(child, SIGINT);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    const std::string err = ReadFile("cli-err.txt");
    EXPECT_NE(err.find("stopping at the next step"), std::string::npos) << err;
    EXPECT_NE(err.find("orvi run: cancelled "), std::string::npos) << err;
    EXPECT_TRUE(err.find("no result image was written") != std::string::npos ||
                err.find("no result image was replaced") != std::string::npos)
        << err;
    // No result image under its final name (a run cancelled in the pixel
    // loop keeps its unfinished results for --resume).
    for (const auto& entry : fs::directory_iterator("big/results")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.find(".img.running") != std::string::npos ||
                    name.find(".orvi-checkpoint") != std::string::npos)
            << name;
    }
}

// Starts orvi with the arguments, its output into cli-out.txt and cli-err.txt.
pid_t StartOrvi(const std::vector<std::string>& arguments) {
    return orvi::testing::StartOrvi(arguments, "cli-out.txt", "cli-err.txt");
}

// Waits until the child's standard error holds text; false when it ended first.
bool WaitForText(pid_t child, const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ReadFile("cli-err.txt").find(text) != std::string::npos) return true;
        int status;
        if (::waitpid(child, &status, WNOHANG) == child) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Everything the example run leaves that must not depend on interruptions.
std::vector<std::string> RunBytes(const std::string& folder) {
    std::vector<std::string> bytes = ResultFiles(folder);
    for (const char* name : {"/tmp", "/stdout.txt", "/stderr.txt"}) bytes.push_back(ReadFile(folder + name));
    return bytes;
}

// kill -9 at points of every phase, then --resume: the bytes of a run never
// interrupted, whatever thread counts the two parts used.
TEST_F(CliSeries, ResumeAfterKillGivesTheSameBytes) {
    CopyExample("reference");
    CliRun reference = Orvi("run --threads 1 -C reference sahel.ini");
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::vector<std::string> expected = RunBytes("reference");
    int index = 0;
    for (const char* point : {"Loading IDAmap: Map 12", "Save to Temporary file: Line 52",
                              "Processing: Line 26", "Processing: Line 154", "Processing: Line 256"}) {
        const std::string folder = "killed" + std::to_string(index++);
        CopyExample(folder);
        pid_t child = StartOrvi({"run", "--threads", "2", "--block-lines", "5", "--checkpoint-seconds",
                                 "0", "-C", folder, "sahel.ini"});
        ASSERT_GT(child, 0);
        const bool reached = WaitForText(child, point);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!reached || !WIFSIGNALED(status)) {
            ADD_FAILURE() << "the run ended before " << point << ":\n" << ReadFile("cli-err.txt");
            continue;
        }
        EXPECT_FALSE(fs::exists(folder + "/results/sahel_OnsetTime.img")) << point;
        CliRun resumed = Orvi("run --resume --threads 3 -C " + folder + " sahel.ini");
        EXPECT_EQ(resumed.status, 0) << point << "\n" << resumed.err;
        EXPECT_TRUE(RunBytes(folder) == expected) << point;
    }
}

TEST_F(CliSeries, ResumeRefusedWhenAnImageChangedStartsNothing) {
    CopyExample("ex");
    pid_t child = StartOrvi({"run", "--threads", "1", "--checkpoint-seconds", "0", "-C", "ex", "sahel.ini"});
    ASSERT_TRUE(WaitForText(child, "Processing: Line 26"));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    WriteFile("ex/d07.img", ReadFile("ex/d07.img") + "extra");
    const std::string before = ReadFile("ex/stdout.txt");
    CliRun resumed = Orvi("run --resume -C ex sahel.ini");
    EXPECT_EQ(resumed.status, 1);
    EXPECT_NE(resumed.err.find("d07.img changed size"),
              std::string::npos)
        << resumed.err;
    EXPECT_EQ(ReadFile("ex/stdout.txt"), before);
    // Without --resume the run starts afresh and completes.
    CliRun fresh = Orvi("run -C ex sahel.ini");
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_FALSE(fs::exists("ex/results/sahel_.orvi-checkpoint"));
}

// SIGTERM (a job's time limit) and SIGHUP cancel like Ctrl-C: earlier results
// stay as they were, and the run can be resumed.
TEST_F(CliSeries, TerminationSignalsCancelAndKeepEarlierResults) {
    for (int signal : {SIGTERM, SIGHUP}) {
        const std::string folder = "signal" + std::to_string(signal);
        CopyExample(folder);
        WriteFile(folder + "/results/sahel_MaxTime.img", "earlier result");
        pid_t child = StartOrvi({"run", "--threads", "1", "-C", folder, "sahel.ini"});
        ASSERT_TRUE(WaitForText(child, "Processing: Line 26"));
        ::kill(child, signal);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << signal;
        EXPECT_EQ(WEXITSTATUS(status), 3);
        const std::string err = ReadFile("cli-err.txt");
        EXPECT_NE(err.find("no result image was replaced; 'orvi run --resume' continues the run"),
                  std::string::npos)
            << err;
        EXPECT_EQ(ReadFile(folder + "/results/sahel_MaxTime.img"), "earlier result");
        CliRun resumed = Orvi("run --resume -C " + folder + " sahel.ini");
        EXPECT_EQ(resumed.status, 0) << resumed.err;
        EXPECT_NE(ReadFile(folder + "/results/sahel_MaxTime.img"), "earlier result");
    }
}

TEST_F(CliSeries, SecondRunInTheSameFolderIsRefusedAtOnce) {
    CopyExample("ex");
    const int held = ::open("ex", O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);  // as a running orvi holds it
    CliRun refused = Orvi("run -C ex sahel.ini");
    ::close(held);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("orvi run: another run is working in the folder ."), std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists("ex/stdout.txt"));
    EXPECT_FALSE(fs::exists("ex/tmp"));
}

TEST_F(CliSeries, PixelTraceOffKeepsTheOtherLinesAndTheCounts) {
    CopyExample("on");
    CopyExample("off");
    CliRun on = Orvi("run -C on sahel.ini");
    CliRun off = Orvi("run --pixel-trace=off -C off sahel.ini");
    ASSERT_EQ(on.status, 0) << on.err;
    ASSERT_EQ(off.status, 0) << off.err;
    EXPECT_TRUE(ResultFiles("on") == ResultFiles("off"));
    // Of the per-pixel text (rejected candidates, "Detection failure.", "Too
    // much missing") nothing is left; the announcements stay.
    const std::string quiet = ReadFile("off/stdout.txt");
    std::string announcements;
    for (const orvi::SeasonQuantity& q : orvi::testing::DefaultQuantities())
        announcements += std::string(q.name) + " will be saved as results/sahel_" + q.resultSuffix + ".img\n";
    EXPECT_EQ(quiet, announcements);
    EXPECT_NE(ReadFile("on/stdout.txt").find("Detection failure."), std::string::npos);
    EXPECT_EQ(ReadFile("on/stderr.txt"), ReadFile("off/stderr.txt"));
    // The summary counts the same (its first line holds the time taken).
    EXPECT_EQ(on.out.substr(on.out.find('\n')), off.out.substr(off.out.find('\n')));
}

// A command that is not a run stops at the first signal, even while it
// waits: here its trace file "stderr.txt" is a named pipe nobody reads.
TEST_F(CliSeries, OtherCommandsStopAtTheFirstSignal) {
    ASSERT_EQ(::mkfifo("stderr.txt", 0600), 0);
    WriteFile("two.lst", "Files, A\n1, absent.img\n2, other.img\n");
    WriteFile("p.ini", "ListFileName = \"two.lst\"\n");
    const struct {
        std::vector<std::string> args;
        int signal;
        const char* said;
    } cases[] = {
        {{"mean", "p.ini"}, SIGTERM, "orvi: stopped by SIGTERM\n"},
        {{"point", "p.ini", "1", "1"}, SIGINT, "orvi: stopped by Ctrl-C\n"},
        {{"mean", "p.ini"}, SIGHUP, "orvi: stopped by SIGHUP\n"},
    };
    for (const auto& c : cases) {
        pid_t child = orvi::testing::StartOrvi(c.args, "cli-out.txt", "cli-err.txt");
        ASSERT_GT(child, 0);
        // Blocked in opening the pipe for writing: the session is set up.
        const std::string wchan = "/proc/" + std::to_string(child) + "/wchan";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (ReadFile(wchan) != "wait_for_partner" && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(ReadFile(wchan), "wait_for_partner") << c.args[0];
        ::kill(child, c.signal);
        int status = 0;
        pid_t ended = 0;
        while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (ended == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ADD_FAILURE() << c.args[0] << " went on after signal " << c.signal;
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status)) << c.args[0];
        EXPECT_EQ(WEXITSTATUS(status), 3) << c.args[0];
        EXPECT_NE(ReadFile("cli-err.txt").find(c.said), std::string::npos) << ReadFile("cli-err.txt");
    }
}

// A second Ctrl-C ends the process at once, even while it waits: here the
// trace file "stderr.txt" is a named pipe nobody reads, so the run blocks when
// it reports that the first image cannot be loaded.
TEST_F(CliSeries, SecondInterruptQuitsAtOnce) {
    ASSERT_EQ(::mkfifo("stderr.txt", 0600), 0);
    WriteFile("two.lst", "Files, A\n1, absent.img\n2, other.img\n");
    WriteFile("p.ini", "ListFileName = \"two.lst\"\n");
    pid_t child = orvi::testing::StartOrvi({"run", "p.ini"}, "", "cli-err.txt");
    ASSERT_GE(child, 0);
    auto waitFor = [](const std::string& text) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (ReadFile("cli-err.txt").find(text) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return ReadFile("cli-err.txt").find(text) != std::string::npos;
    };
    EXPECT_TRUE(waitFor("Loading IDAmap"));
    ::kill(child, SIGINT);
    EXPECT_TRUE(waitFor("stopping at the next step"));
    ::kill(child, SIGINT);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_NE(ReadFile("cli-err.txt").find("orvi: interrupted\n"), std::string::npos);
}

}  // namespace

namespace {

// Width and height of a PNG file from its header; {0, 0} when it is not one.
std::pair<int, int> PngSize(const std::string& bytes) {
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
    auto be32 = [&](size_t at) {
        return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
               (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
    };
    return {be32(16), be32(20)};
}

TEST_F(CliSeries, FiguresIntoImageFiles) {
    CopyExample("ex");
    CliRun plain = Orvi("point -C ex sahel.ini 200 150");
    CliRun point = Orvi("point -C ex --plot fig.png sahel.ini 200 150");
    ASSERT_EQ(point.status, 0) << point.err;
    // Drawing the figures does not change what is measured.
    EXPECT_EQ(point.out, plain.out);
    EXPECT_EQ(PngSize(ReadFile("ex/fig-prep.png")), std::make_pair(960, 600));
    EXPECT_EQ(PngSize(ReadFile("ex/fig-result.png")), std::make_pair(960, 600));
    EXPECT_NE(point.err.find("orvi point: wrote fig-result.png"), std::string::npos) << point.err;

    // Bare ground has no season: only the preparation figure is drawn.
    CliRun bare = Orvi("point -C ex --plot bare.png sahel.ini 100 5");
    EXPECT_EQ(bare.status, 0) << bare.err;
    EXPECT_TRUE(fs::exists("ex/bare-prep.png"));
    EXPECT_FALSE(fs::exists("ex/bare-result.png"));

    CliRun mean = Orvi("mean -C ex --plot mean.png sahel.ini");
    ASSERT_EQ(mean.status, 0) << mean.err;
    EXPECT_EQ(mean.out, Orvi("mean -C ex sahel.ini").out);
    EXPECT_EQ(PngSize(ReadFile("ex/mean-result.png")), std::make_pair(960, 600));

    CliRun map = Orvi("info --png map.png ex/d10.img");
    ASSERT_EQ(map.status, 0) << map.err;
    // The 256 x 256 map and, at its right, the colour bar of its values.
    EXPECT_EQ(PngSize(ReadFile("map.png")), std::make_pair(256 + 130, 256));

    CliRun nowhere = Orvi("info --png no/such/folder/map.png ex/d10.img");
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_NE(nowhere.err.find("cannot write no/such/folder/map.png"), std::string::npos) << nowhere.err;
    EXPECT_EQ(Orvi("point -C ex sahel.ini 200 150 --plot").status, 2);
}

}  // namespace
