// The whole-map run as a stream: the same bytes for any block size and
// thread count, the folder lock, "tmp" never written through a link, earlier
// results kept when a run fails or processes nothing, and resume after a
// cancel or a kill at points of every phase.
#include "entry/RunCommands.h"
#include "run/RunLock.h"
#include "support/DefaultQuantities.h"
#include "maps/TimeSerieMap.h"
#include "params/SeasonQuantities.h"
#include "season/PixelRule.h"

#include "ExampleWriter.h"
#include "maps/SeriesTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <csignal>
#include <signal.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using orvi::run::RunLock;

using namespace series_test;
using orvi::testing::InTempFolder;
using orvi::testing::ReadFile;
using orvi::testing::RewriteKeepingTime;
using orvi::testing::WriteFile;
namespace fs = std::filesystem;

namespace {

using orvi::kSeasonQuantityTable;

// Everything a run leaves that must not depend on how it was run.
struct RunBytes {
    std::vector<std::string> results;
    std::string tmp, out, err;
    bool operator==(const RunBytes&) const = default;
};

RunBytes ReadRunBytes() {
    trace_out.close();
    trace_err.close();
    RunBytes bytes;
    for (const orvi::SeasonQuantity& q : orvi::testing::DefaultQuantities())
        bytes.results.push_back(ReadFile("results/small_" + std::string(q.resultSuffix) + ".img"));
    bytes.tmp = ReadFile("tmp");
    bytes.out = ReadFile("stdout.txt");
    bytes.err = ReadFile("stderr.txt");
    return bytes;
}

// The name a rename at a syscall stop moves from, read from the tracee.
std::string RenameSource(pid_t child, const user_regs_struct& regs) {
    const unsigned long long address = regs.orig_rax == SYS_rename ? regs.rdi : regs.rsi;
    char name[4096] = {};
    const iovec local{name, sizeof name - 1};
    const iovec remote{reinterpret_cast<void*>(address), sizeof name - 1};
    // A short read (the name ends near the end of its page) is fine.
    ::process_vm_readv(child, &local, 1, &remote, 1, 0);
    return name;
}

// Runs `run` in a child process, traced, and kills it (SIGKILL) when it is
// about to make its n-th rename of an unfinished result ("NAME.running"), as
// kill -9 between two renames would. False when the child ended before.
bool KillAtResultRename(int n, const std::function<void()>& run) {
    trace_out.close();
    trace_err.close();
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        run();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);  // stopped by its SIGSTOP
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int renames = 0;
    bool entering = true;
    int signal = 0;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
        signal = 0;
        if (::waitpid(child, &status, 0) != child || WIFEXITED(status)) return false;
        if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGKILL;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status);  // handed on to the child
            continue;
        }
        if (entering) {
            user_regs_struct regs;
            ::ptrace(PTRACE_GETREGS, child, nullptr, &regs);
            const bool rename = regs.orig_rax == SYS_rename || regs.orig_rax == SYS_renameat ||
                                regs.orig_rax == SYS_renameat2;
            const std::string from = rename ? RenameSource(child, regs) : "";
            if (from.size() > 8 && from.compare(from.size() - 8, 8, ".running") == 0 && ++renames == n) {
                ::kill(child, SIGKILL);
                ::ptrace(PTRACE_CONT, child, nullptr, nullptr);
                ::waitpid(child, &status, 0);
                return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            }
        }
        entering = !entering;
    }
}

// A view that runs an action when the dialog of a title shows a position.
class ActionViews {
public:
    ActionViews(std::string title, int position, std::function<void()> action)
        : title_(std::move(title)), position_(position), action_(std::move(action)) {
        SetProgressViewFactory([this](void*) { return std::make_unique<View>(*this); });
    }
    ~ActionViews() { SetProgressViewFactory(nullptr); }
    ActionViews(const ActionViews&) = delete;
    ActionViews& operator=(const ActionViews&) = delete;

private:
    class View : public ProgressView {
    public:
        explicit View(ActionViews& owner) : owner_(owner) {}
        bool Open(const std::string& title) override {
            title_ = title;
            return true;
        }
        void Close() override {}
        void ShowRange(int, int) override {}
        void ShowPosition(int position, const std::string&) override {
            if (title_ == owner_.title_ && position == owner_.position_) owner_.action_();
        }
        void ShowStatus(const std::string&) override {}
        void ShowText(const std::string&, std::string_view) override {}
        int Pump() override { return 0; }

    private:
        ActionViews& owner_;
        std::string title_;
    };
    std::string title_;
    int position_;
    std::function<void()> action_;
};

class WholeMapRunTest : public InTempFolder {
protected:
    void SetUp() override {
        InTempFolder::SetUp();
        setup_.shape.width = 24;
        setup_.shape.height = 14;
        setup_.name = "small";
        setup_.missingDate = 20;
    }
    void TearDown() override {
        fs::current_path(folder_);
        InTempFolder::TearDown();
    }

    // Makes a copy of the small example in ./name and works there.
    void EnterCopy(const std::string& name) {
        fs::current_path(folder_);
        trace_out.close();
        trace_err.close();
        std::string error;
        ASSERT_TRUE(orvi::example::WriteExample(name, setup_, &error)) << error;
        fs::current_path(folder_ / name);
    }

    void LoadSeries(TimeSerieMap& series) const {
        series.params.Load("small.ini");
        for (int date = 1; date <= setup_.shape.dates; ++date)
            series.AddMap(date == setup_.missingDate ? "missing"
                                                     : orvi::example::ImageName(setup_, date));
    }

    // An uninterrupted run on one thread, in ./reference.
    RunBytes Reference() {
        EnterCopy("reference");
        options_.threads = 1;
        Run("small.ini");
        EXPECT_EQ(report_.wholeMap.outcome, WholeMapStatistics::Outcome::Completed);
        RunBytes bytes = ReadRunBytes();
        EXPECT_FALSE(bytes.results[0].empty());
        return bytes;
    }

    // The whole-map run of `ini` with the test's options; its report stays
    // in report_.
    const RunReport& Run(const char* ini, WholeMapStart start = WholeMapStart::Fresh) {
        report_ = RunWholeMap(ini, start, options_);
        return report_;
    }

    orvi::example::ExampleSetup setup_;
    orvi::run::RunOptions options_;
    RunReport report_;
};

// --- Same bytes however the run is cut ------------------------------------------

TEST_F(WholeMapRunTest, BlockSizeAndThreadsDoNotChangeAByte) {
    const RunBytes reference = Reference();
    const WholeMapStatistics counted = report_.wholeMap;
    EXPECT_EQ(counted.pixelsProcessed + counted.pixelsSkipped,
              static_cast<long>(setup_.shape.width) * setup_.shape.height);
    struct Case {
        int blockLines;
        int threads;
    };
    for (Case c : {Case{1, 1}, Case{7, 1}, Case{1, 3}, Case{7, 2}, Case{0, 2}, Case{0, 4}}) {
        EnterCopy("b" + std::to_string(c.blockLines) + "t" + std::to_string(c.threads));
        options_.blockLines = c.blockLines;
        options_.threads = c.threads;
        Run("small.ini");
        EXPECT_TRUE(ReadRunBytes() == reference)
            << "block lines " << c.blockLines << ", threads " << c.threads;
        // The summary counts every pixel once, whatever the blocks.
        const WholeMapStatistics& run = report_.wholeMap;
        EXPECT_EQ(run.pixelsProcessed, counted.pixelsProcessed) << "block lines " << c.blockLines;
        EXPECT_EQ(run.pixelsSkipped, counted.pixelsSkipped) << "block lines " << c.blockLines;
        EXPECT_EQ(run.seasonsFound, counted.seasonsFound) << "block lines " << c.blockLines;
        EXPECT_EQ(run.pixelsFilled, counted.pixelsFilled) << "block lines " << c.blockLines;
        // Nothing of the run is left beside the results.
        EXPECT_EQ(FilesIn("results").size(), 8u);
    }
}

// --- The folder and its files ----------------------------------------------------

TEST_F(WholeMapRunTest, SecondRunInTheFolderIsRefusedAndTouchesNothing) {
    EnterCopy("busy");
    WriteFile("results/small_OnsetTime.img", "earlier result");
    // Another run holds the folder.
    const int other = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    const std::vector<std::string> before = FilesIn(".");
    Run("small.ini");
    const RunReport& report = report_;
    EXPECT_EQ(report.wholeMap.outcome, WholeMapStatistics::Outcome::Busy);
    EXPECT_EQ(report.wholeMap.busyFolder, ".");
    EXPECT_EQ(report.loadedCount, 0);  // refused before loading
    EXPECT_EQ(FilesIn("."), before);   // no trace file, no "tmp"
    EXPECT_EQ(ReadFile("results/small_OnsetTime.img"), "earlier result");
    ::close(other);
    // Once the other run is gone, the folder is free again.
    Run("small.ini");
    EXPECT_EQ(report_.wholeMap.outcome, WholeMapStatistics::Outcome::Completed);
}

TEST_F(WholeMapRunTest, LockIsSharedWithinTheProcessAndRefusedToOthers) {
    fs::create_directory("sub");
    RunLock first, second;
    std::string busy, error;
    ASSERT_TRUE(first.Acquire({"tmp", "sub/a.img"}, busy, error)) << error;
    EXPECT_TRUE(second.Acquire({"./sub/b.img"}, busy, error));  // this process holds it
    second.Release();
    first.Release();
    // A holder outside this process's locks (another open of the folder).
    const int other = ::open("sub", O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(first.Acquire({"tmp", "sub/a.img"}, busy, error));
    EXPECT_EQ(busy, "sub");
    EXPECT_FALSE(first.Holds());  // refused whole: "." is not kept either
    ::close(other);
    EXPECT_TRUE(first.Acquire({"tmp", "sub/a.img"}, busy, error));
}

TEST_F(WholeMapRunTest, TmpIsCreatedFreshNeverThroughALink) {
    const RunBytes reference = Reference();
    EnterCopy("links");
    WriteFile("victim.txt", "not pixel data");
    const std::string image = orvi::example::ImageName(setup_, 1);
    const std::string imageBytes = ReadFile(image);
    fs::create_symlink("victim.txt", "tmp");
    options_.threads = 2;
    Run("small.ini");
    EXPECT_EQ(ReadFile("victim.txt"), "not pixel data");
    EXPECT_FALSE(fs::is_symlink("tmp"));
    fs::remove("tmp");
    fs::create_hard_link(image, "tmp");
    trace_out.close();
    std::remove("stdout.txt");
    std::remove("stderr.txt");
    Run("small.ini");
    EXPECT_EQ(ReadFile(image), imageBytes);
    EXPECT_EQ(fs::hard_link_count("tmp"), 1u);
    EXPECT_TRUE(ReadRunBytes() == reference);
}

TEST_F(WholeMapRunTest, RunThatProcessesNoPixelKeepsEarlierResults) {
    EnterCopy("nothing");
    WriteFile("results/small_OnsetTime.img", "earlier result");
    // Only every fifth image is listed: every profile misses too many dates.
    std::vector<std::string> entries;
    for (int date = 1; date <= setup_.shape.dates; ++date)
        entries.push_back(date % 5 == 0 ? orvi::example::ImageName(setup_, date) : "missing");
    WriteList("small.lst", entries);
    Run("small.ini");
    const WholeMapStatistics& run = report_.wholeMap;
    EXPECT_EQ(run.outcome, WholeMapStatistics::Outcome::NothingProcessed);
    EXPECT_EQ(run.pixelsProcessed, 0);
    EXPECT_EQ(run.pixelsSkipped, setup_.shape.width * setup_.shape.height);
    EXPECT_EQ(FilesIn("results"), std::vector<std::string>{"small_OnsetTime.img"});
    EXPECT_EQ(ReadFile("results/small_OnsetTime.img"), "earlier result");
    EXPECT_NE(TraceErr().find("no pixel could be processed"), std::string::npos);
}

// A full disk (here a file-size limit) from a point of the run on: no result
// replaced, the checkpoint kept, and once there is room again the resumed
// run ends with the bytes of a run never stopped.
struct FullDisk {
    const char* dialog;
    int position;
    WholeMapStatistics::Outcome outcome;
    const char* problem;  // in the run's problem ("" for none)
};

class FullDiskRun : public WholeMapRunTest, public ::testing::WithParamInterface<FullDisk> {};

TEST_P(FullDiskRun, KeepsEarlierResultsAndTheCheckpoint) {
    const FullDisk full = GetParam();
    const RunBytes reference = Reference();
    EnterCopy("full");
    WriteFile("results/small_OnsetTime.img", "earlier result");
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    {
        // From that point on no file may grow past 600 bytes: "tmp" (864
        // bytes a line) stops at its first line, the result images (512 + 24
        // per line) at line 4.
        ActionViews views(full.dialog, full.position, [] {
            struct rlimit limit;
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 600;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        options_.threads = 2;
        options_.blockLines = 1;  // "tmp" written line by line, not at once
        Run("small.ini");
    }
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previousHandler);
    const WholeMapStatistics& run = report_.wholeMap;
    EXPECT_EQ(run.outcome, full.outcome);
    EXPECT_NE(run.problem.find(full.problem), std::string::npos) << run.problem;
    EXPECT_TRUE(run.checkpointKept);
    EXPECT_TRUE(fs::exists("results/small_.orvi-checkpoint"));
    EXPECT_EQ(ReadFile("results/small_OnsetTime.img"), "earlier result");
    for (const std::string& name : FilesIn("results"))
        EXPECT_TRUE(name == "small_OnsetTime.img" || name.find(".img.running") != std::string::npos ||
                    name.find(".orvi-checkpoint") != std::string::npos)
            << name;
    options_.threads = 1;
    Run("small.ini", WholeMapStart::Resume);
    EXPECT_EQ(report_.wholeMap.outcome, WholeMapStatistics::Outcome::Completed)
        << report_.wholeMap.problem;
    EXPECT_TRUE(ReadRunBytes() == reference);
}

INSTANTIATE_TEST_SUITE_P(
    Phases, FullDiskRun,
    ::testing::Values(FullDisk{"Save to Temporary file", 1, WholeMapStatistics::Outcome::TempFileError, ""},
                      FullDisk{"Processing", 3, WholeMapStatistics::Outcome::ResultError, "File too large"}));

// --- Trace text ----------------------------------------------------------------

TEST_F(WholeMapRunTest, PixelTraceOffWritesNoPixelLineAndCountsTheSame) {
    const RunBytes reference = Reference();
    const WholeMapStatistics counted = report_.wholeMap;
    EnterCopy("quiet");
    options_.pixelTrace = false;
    Run("small.ini");
    const RunBytes quiet = ReadRunBytes();
    const WholeMapStatistics& run = report_.wholeMap;
    EXPECT_EQ(quiet.results, reference.results);
    EXPECT_EQ(quiet.tmp, reference.tmp);
    EXPECT_EQ(run.pixelsSkipped, counted.pixelsSkipped);
    EXPECT_EQ(run.detectionFailures, counted.detectionFailures);
    EXPECT_GT(counted.detectionFailures + counted.pixelsSkipped, 0);
    // Only the announcements stay: every other line is about a pixel (the
    // detection's rejected candidates, "Detection failure.", "Too much missing").
    std::string announcements;
    for (const orvi::SeasonQuantity& q : orvi::testing::DefaultQuantities())
        announcements += std::string(q.name) + " will be saved as results/small_" + q.resultSuffix + ".img\n";
    EXPECT_EQ(quiet.out, announcements);
    EXPECT_EQ(reference.out.rfind(announcements, 0), 0u);
    EXPECT_GT(reference.out.size(), announcements.size());
    EXPECT_EQ(quiet.err, reference.err);
}

TEST_F(WholeMapRunTest, ValuesTheResultCodingCannotHoldAreCounted) {
    EnterCopy("coding");
    // The second image (the results' model) gets Lower above Upper: no level
    // can be stored in its coding.
    const std::string second = orvi::example::ImageName(setup_, 2);
    std::string bytes = ReadFile(second);
    bytes[168] = static_cast<char>(200);
    bytes[169] = static_cast<char>(10);
    WriteFile(second, bytes);
    Run("small.ini");
    const WholeMapStatistics& run = report_.wholeMap;
    ASSERT_EQ(run.outcome, WholeMapStatistics::Outcome::Completed);
    ASSERT_EQ(run.resultNames.size(), orvi::testing::DefaultQuantities().size());
    EXPECT_GT(run.seasonsFound, 0);
    for (size_t r = 0; r < run.resultNames.size(); ++r) {
        EXPECT_GT(run.detectedValues[r], 0) << run.resultNames[r];
        EXPECT_EQ(run.unstoredValues[r], run.detectedValues[r]) << run.resultNames[r];
    }
    const std::string warnings = UnstoredValueWarnings(run);
    EXPECT_NE(warnings.find("results/small_BaseLine.img: none of the " +
                            std::to_string(run.detectedValues[0]) + " detected values fit"),
              std::string::npos)
        << warnings;
    EXPECT_NE(DescribeWholeMapRun(run).find(warnings), std::string::npos);
}

// --- Resume --------------------------------------------------------------------

// A pixel whose missing dates were filled says so once in "stdout.txt", and
// the summary counts those pixels, also across a resumed run.
TEST_F(WholeMapRunTest, FilledPixelsAreTracedOnceAndCounted) {
    const RunBytes reference = Reference();
    const long filled = report_.wholeMap.pixelsFilled;
    long lines = 0;
    for (size_t at = 0; (at = reference.out.find(" missing dates filled.\n", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_GT(filled, 0);
    EXPECT_EQ(lines, filled);

    EnterCopy("cancelled");
    options_.checkpointSeconds = 0;
    options_.blockLines = 2;
    {
        RecordingViews views("Processing", 7);
        Run("small.ini");
    }
    ASSERT_EQ(report_.wholeMap.outcome, WholeMapStatistics::Outcome::Cancelled);
    Run("small.ini", WholeMapStart::Resume);
    EXPECT_EQ(report_.wholeMap.outcome, WholeMapStatistics::Outcome::Completed);
    EXPECT_EQ(report_.wholeMap.pixelsFilled, filled);
}

TEST_F(WholeMapRunTest, CancelledRunResumesToTheSameBytes) {
    const RunBytes reference = Reference();
    EnterCopy("cancelled");
    options_.checkpointSeconds = 0;
    options_.blockLines = 2;
    options_.threads = 2;
    {
        RecordingViews views("Processing", 5);
        Run("small.ini");
    }
    const WholeMapStatistics& cancelled = report_.wholeMap;
    ASSERT_EQ(cancelled.outcome, WholeMapStatistics::Outcome::Cancelled);
    EXPECT_EQ(cancelled.linesDone, 5);
    EXPECT_TRUE(cancelled.checkpointKept);
    ParamSet set;
    set.Load("small.ini");
    EXPECT_TRUE(CanResume(set));
    options_.threads = 1;
    Run("small.ini", WholeMapStart::Resume);
    const WholeMapStatistics& resumed = report_.wholeMap;
    EXPECT_EQ(resumed.outcome, WholeMapStatistics::Outcome::Completed);
    EXPECT_EQ(resumed.resumedAfterLine, 5);
    EXPECT_TRUE(ReadRunBytes() == reference);
    EXPECT_FALSE(CanResume(set));  // the checkpoint is gone with the run
    EXPECT_EQ(FilesIn("results").size(), 8u);
}

struct KillPoint {
    const char* dialog;
    int position;
};

class KilledRun : public WholeMapRunTest, public ::testing::WithParamInterface<KillPoint> {};

// The run is killed (SIGKILL, in a child process) at a point of one of its
// phases; the resumed run ends with the bytes of a run never interrupted.
TEST_P(KilledRun, ResumesToTheSameBytes) {
    const KillPoint point = GetParam();
    const RunBytes reference = Reference();
    EnterCopy("killed");
    trace_out.close();
    trace_err.close();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        options_.checkpointSeconds = 0;
        options_.blockLines = 3;
        options_.threads = 2;
        ActionViews views(point.dialog, point.position, [] { ::raise(SIGKILL); });
        Run("small.ini");
        ::_exit(0);  // the kill point was not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was not killed";
    // Nothing under a final name: only the unfinished run.
    for (const std::string& name : FilesIn("results"))
        EXPECT_TRUE(name.find(".img.running") != std::string::npos ||
                    name.find(".orvi-checkpoint") != std::string::npos)
            << name;
    options_.threads = 1;
    Run("small.ini", WholeMapStart::Resume);
    EXPECT_EQ(report_.wholeMap.outcome, WholeMapStatistics::Outcome::Completed)
        << report_.wholeMap.problem;
    EXPECT_TRUE(ReadRunBytes() == reference);
}

INSTANTIATE_TEST_SUITE_P(Phases, KilledRun,
                         ::testing::Values(KillPoint{"Loading IDAmap", 6},
                                           KillPoint{"Save to Temporary file", 4},
                                           KillPoint{"Processing", 1},
                                           KillPoint{"Processing", 8},
                                           KillPoint{"Processing", 14}));

// The run is killed between two renames of its results (before the n-th);
// the next run, resumed or not, completes the set of the killed run before
// anything else: the results are never part earlier, part new.
struct RenameKill {
    int rename;        // killed before this rename (from 1)
    bool resume;       // the next run is --resume; else a plain run cancelled at once
};

class KilledWhileRenaming : public WholeMapRunTest, public ::testing::WithParamInterface<RenameKill> {};

TEST_P(KilledWhileRenaming, NextRunCompletesTheSet) {
    const RenameKill kill = GetParam();
    const RunBytes reference = Reference();
    EnterCopy("renaming");
    for (const orvi::SeasonQuantity& q : orvi::testing::DefaultQuantities())
        WriteFile("results/small_" + std::string(q.resultSuffix) + ".img", "earlier");
    ASSERT_TRUE(KillAtResultRename(kill.rename, [this] {
        options_.threads = 2;
        Run("small.ini");
    })) << "the run was not killed at rename " << kill.rename;
    int renamed = 0;
    for (const orvi::SeasonQuantity& q : orvi::testing::DefaultQuantities())
        renamed += ReadFile("results/small_" + std::string(q.resultSuffix) + ".img") != "earlier";
    ASSERT_EQ(renamed, kill.rename - 1);
    options_.threads = 1;
    if (kill.resume) {
        Run("small.ini", WholeMapStart::Resume);
        EXPECT_EQ(report_.wholeMap.outcome, WholeMapStatistics::Outcome::Completed)
            << report_.wholeMap.problem;
        EXPECT_TRUE(ReadRunBytes() == reference);
    } else {
        // Cancelled while it writes "tmp": the killed run's set is complete already.
        RecordingViews views("Save to Temporary file", 2);
        Run("small.ini");
        EXPECT_EQ(report_.wholeMap.outcome, WholeMapStatistics::Outcome::Cancelled);
        EXPECT_EQ(ReadRunBytes().results, reference.results);
    }
    for (const std::string& name : FilesIn("results"))
        EXPECT_EQ(name.find(".img.running"), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(Renames, KilledWhileRenaming,
                         ::testing::Values(RenameKill{1, true}, RenameKill{4, true}, RenameKill{8, true},
                                           RenameKill{1, false}, RenameKill{4, false}, RenameKill{8, false}));

// A run stopped while it writes "tmp" (Cancel, as SIGTERM, SIGHUP and SIGINT
// press it) keeps its checkpoint, and resumes to the bytes of a run never
// stopped.
TEST_F(WholeMapRunTest, RunCancelledWhileWritingTmpResumes) {
    const RunBytes reference = Reference();
    EnterCopy("tmp-cancelled");
    {
        RecordingViews views("Save to Temporary file", 5);
        Run("small.ini");
    }
    const WholeMapStatistics& cancelled = report_.wholeMap;
    ASSERT_EQ(cancelled.outcome, WholeMapStatistics::Outcome::Cancelled);
    EXPECT_EQ(cancelled.phase, WholeMapStatistics::Phase::TempFile);
    EXPECT_TRUE(cancelled.checkpointKept);
    EXPECT_EQ(FilesIn("results"), std::vector<std::string>{"small_.orvi-checkpoint"});
    Run("small.ini", WholeMapStart::Resume);
    EXPECT_EQ(report_.wholeMap.outcome, WholeMapStatistics::Outcome::Completed)
        << report_.wholeMap.problem;
    EXPECT_TRUE(ReadRunBytes() == reference);
}

TEST_F(WholeMapRunTest, ResumeIsRefusedWhenWhatTheRunDependsOnChanged) {
    struct Change {
        const char* what;
        std::function<void(const orvi::example::ExampleSetup&)> apply;
        const char* said;
    };
    const std::vector<Change> changes = {
        {"an image grew",
         [](const orvi::example::ExampleSetup& s) {
             const std::string name = orvi::example::ImageName(s, 3);
             WriteFile(name, ReadFile(name) + "x");
         },
         "changed size"},
        {"the parameter file changed",
         [](const orvi::example::ExampleSetup&) { WriteFile("small.ini", ReadFile("small.ini") + "\n"); },
         "parameter file"},
        {"no checkpoint", [](const orvi::example::ExampleSetup&) { std::remove("results/small_.orvi-checkpoint"); },
         "no checkpoint"},
        {"an image rewritten in place, its modification time set back",
         [](const orvi::example::ExampleSetup& s) {
             const std::string name = orvi::example::ImageName(s, 5);
             std::string bytes = ReadFile(name);
             bytes[bytes.size() - 30] = static_cast<char>(bytes[bytes.size() - 30] ^ 0x55);
             RewriteKeepingTime(name, bytes);
         },
         "was modified"},
        {"an image replaced by a copy with its times",
         [](const orvi::example::ExampleSetup& s) {
             const std::string name = orvi::example::ImageName(s, 6);
             fs::copy_file(name, name + ".copy");
             struct stat old;
             ::stat(name.c_str(), &old);
             const struct timespec times[2] = {old.st_atim, old.st_mtim};
             ::utimensat(AT_FDCWD, (name + ".copy").c_str(), times, 0);
             fs::rename(name + ".copy", name);
         },
         "was replaced"},
        {"the checkpoint cut short",
         [](const orvi::example::ExampleSetup&) {
             const std::string text = ReadFile("results/small_.orvi-checkpoint");
             WriteFile("results/small_.orvi-checkpoint", text.substr(0, text.size() / 2));
         },
         "the checkpoint results/small_.orvi-checkpoint is damaged"},
        {"a checkpoint of an earlier version",
         [](const orvi::example::ExampleSetup&) {
             std::string text = ReadFile("results/small_.orvi-checkpoint");
             text.replace(0, text.find('\n'), "orvi-checkpoint 1");
             WriteFile("results/small_.orvi-checkpoint", text);
         },
         "written by an earlier version"},
    };
    for (const Change& change : changes) {
        EnterCopy(std::string("refused-") + std::to_string(&change - changes.data()));
        {
            RecordingViews views("Processing", 6);
            Run("small.ini");
        }
        ASSERT_EQ(report_.wholeMap.outcome, WholeMapStatistics::Outcome::Cancelled);
        change.apply(setup_);
        const RunBytes before = ReadRunBytes();
        const std::vector<std::string> left = FilesIn("results");
        Run("small.ini", WholeMapStart::Resume);
        const WholeMapStatistics& run = report_.wholeMap;
        EXPECT_EQ(run.outcome, WholeMapStatistics::Outcome::ResumeRefused) << change.what;
        EXPECT_NE(run.problem.find(change.said), std::string::npos) << run.problem;
        // Nothing started: the trace files, "tmp" and the unfinished run stay.
        EXPECT_TRUE(ReadRunBytes() == before) << change.what;
        EXPECT_EQ(FilesIn("results"), left) << change.what;
    }
}

TEST_F(WholeMapRunTest, FreshRunRemovesAStaleCheckpointAndTemporaries) {
    const RunBytes reference = Reference();
    EnterCopy("stale");
    {
        RecordingViews views("Processing", 4);
        Run("small.ini");
    }
    ASSERT_TRUE(fs::exists("results/small_.orvi-checkpoint"));
    // A save killed long ago left a part file of a process that is gone.
    WriteFile("results/small_MaxTime.img.part999999999_0", "stale");
    trace_out.close();
    trace_err.close();
    std::remove("stdout.txt");
    std::remove("stderr.txt");
    Run("small.ini");
    EXPECT_EQ(report_.wholeMap.resumedAfterLine, -1);
    EXPECT_TRUE(ReadRunBytes() == reference);
    EXPECT_EQ(FilesIn("results").size(), 8u);
}

}  // namespace

namespace {

// Appends "Key = 1" lines to a parameter file.
void AskFor(const std::string& ini, const std::vector<std::string>& keys) {
    std::string text = ReadFile(ini);
    for (const std::string& key : keys) text += key + " = 1\n";
    WriteFile(ini, text);
}

class WholeMapMoreQuantitiesTest : public WholeMapRunTest {};

// With the opt-in results an IDA result can hold and the quality band asked
// for, the eight results keep their bytes and the new ones are additional
// files; the quality codes say what became of each pixel.
TEST_F(WholeMapMoreQuantitiesTest, OptInResultsAddFilesAndKeepTheEight) {
    const RunBytes reference = Reference();
    const WholeMapStatistics counted = report_.wholeMap;
    EnterCopy("more");
    std::vector<std::string> keys = {"ProcQualityBand"};
    for (const orvi::SeasonQuantity& q : kSeasonQuantityTable)
        if (q.optIn && q.ida != orvi::IdaCoding::None) keys.push_back(q.paramKey);
    AskFor("small.ini", keys);
    Run("small.ini");
    ASSERT_EQ(report_.wholeMap.outcome, WholeMapStatistics::Outcome::Completed)
        << report_.wholeMap.problem;
    EXPECT_EQ(ReadRunBytes().results, reference.results);
    EXPECT_EQ(ReadRunBytes().tmp, reference.tmp);

    const std::string quality = ReadFile("results/small_Quality.img");
    ASSERT_GT(quality.size(), 512u);
    long found = 0, skipped = 0, failed = 0;
    for (size_t k = 512; k < quality.size(); ++k) {
        const int code = static_cast<unsigned char>(quality[k]);
        ASSERT_LT(code, 128);
        const int status = code & kQualityStatusMask;
        found += status == kSeasonFound;
        failed += status == kNoSeason;
        skipped += status == kNotProcessed || status == kNotCovered;
        if (status == kNotProcessed) {
            EXPECT_GT(code >> kQualityMissingShift, kMaxMissingDates);
        }
    }
    EXPECT_EQ(found, counted.seasonsFound);
    EXPECT_EQ(failed, counted.detectionFailures);
    EXPECT_EQ(skipped, counted.pixelsSkipped);
    for (const orvi::SeasonQuantity& q : kSeasonQuantityTable) {
        if (q.optIn && q.ida != orvi::IdaCoding::None) {
            EXPECT_GT(ReadFile("results/small_" + std::string(q.resultSuffix) + ".img").size(), 512u) << q.name;
        }
    }
}

// An integral asked for with IDA results is refused before any work, naming
// it; nothing is written.
TEST_F(WholeMapMoreQuantitiesTest, AnIntegralIsRefusedForIdaResults) {
    EnterCopy("integral");
    AskFor("small.ini", {"ProcSmallIntegral"});
    Run("small.ini");
    const WholeMapStatistics& run = report_.wholeMap;
    EXPECT_EQ(run.outcome, WholeMapStatistics::Outcome::ResultError);
    EXPECT_NE(run.problem.find("SmallIntegral"), std::string::npos) << run.problem;
    EXPECT_NE(run.problem.find("--format GTiff"), std::string::npos) << run.problem;
    EXPECT_NE(run.problem.find("--format NetCDF"), std::string::npos) << run.problem;
    EXPECT_EQ(run.pixelsProcessed, 0);
    EXPECT_FALSE(fs::exists("results/small_SmallIntegral.img"));
    EXPECT_FALSE(fs::exists("results/small_BaseLine.img"));
}

// Season2 with the eight asked for: the eight results keep their bytes, the
// second season's eight are additional files, and on the double-cropped
// plain of the generated series they hold the second hump (its maximum
// some 95 days after the first's); without a second season, missing.
TEST_F(WholeMapMoreQuantitiesTest, SecondSeasonAddsItsResults) {
    const RunBytes reference = Reference();
    EnterCopy("second");
    AskFor("small.ini", {"Season2"});
    Run("small.ini");
    ASSERT_EQ(report_.wholeMap.outcome, WholeMapStatistics::Outcome::Completed) << report_.wholeMap.problem;
    EXPECT_EQ(ReadRunBytes().results, reference.results);
    EXPECT_EQ(ReadRunBytes().tmp, reference.tmp);
    std::vector<std::string> expectedNames;
    for (const orvi::SeasonQuantity& q : orvi::testing::DefaultQuantities())
        expectedNames.push_back("results/small_" + std::string(q.resultSuffix) + ".img");
    for (const orvi::SeasonQuantity& q : orvi::testing::DefaultQuantities())
        expectedNames.push_back("results/small_" + std::string(orvi::kSecondSeasonPrefix) + q.resultSuffix + ".img");
    EXPECT_EQ(report_.wholeMap.resultNames, expectedNames);

    IDAmap first("results/small_MaxTime.img", nullptr);
    IDAmap second("results/small_Season2MaxTime.img", nullptr);
    ASSERT_TRUE(first.HasPixels());
    ASSERT_TRUE(second.HasPixels());
    int plain = 0, both = 0, onlyOne = 0;
    for (int y = 0; y < setup_.shape.height; ++y) {
        for (int x = 0; x < setup_.shape.width; ++x) {
            // (Map pixels count from 1.)
            const double a = first.GetValue(x + 1, y + 1), b = second.GetValue(x + 1, y + 1);
            if (orvi::example::ZoneAt(setup_.shape, x, y) != orvi::example::Zone::Double) {
                onlyOne += a != MISSING_VALUE && b == MISSING_VALUE;
                continue;
            }
            ++plain;
            if (a == MISSING_VALUE || b == MISSING_VALUE) continue;
            ++both;
            EXPECT_NEAR(b - a, 95, 20) << x << "," << y;
        }
    }
    ASSERT_GT(plain, 0);
    EXPECT_GE(both, plain * 3 / 4);
    EXPECT_GT(onlyOne, 0);
}

}  // namespace
