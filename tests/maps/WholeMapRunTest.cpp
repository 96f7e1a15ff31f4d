// The whole-map run as a stream: the same bytes for any block size and
// thread count, the folder lock, "tmp" never written through a link, earlier
// results kept when a run fails or processes nothing, and resume after a
// cancel or a kill at points of every phase.
#include "maps/RunCommands.h"
#include "maps/RunLock.h"
#include "maps/TimeSerieMap.h"

#include "ExampleWriter.h"
#include "SeriesTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <csignal>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace series_test;
using orvi::testing::InTempFolder;
using orvi::testing::ReadFile;
using orvi::testing::WriteFile;
namespace fs = std::filesystem;

namespace {

// The order counts: ReadRunBytes stores the images in it, and the test with the pixel trace off
// builds the expected announcements from it and compares them with the text of a run. The eight
// names are also the eight files the tests expect in "results".
const char* const kQuantityNames[] = {"BaseLine",     "OnsetLevel",       "OnsetTime",
                                      "MaxLevel",     "MaxTime",          "PlateauLevel",
                                      "PlateauStartTime", "PlateauEndTime"};

// Everything a run leaves that must not depend on how it was run.
struct RunBytes {
    // One entry for each name of kQuantityNames, at the same index, so results[0] is the BaseLine
    // image.
    std::vector<std::string> results;
    std::string tmp, out, err;
    // The defaulted comparison goes member by member, so a difference of one byte in any image, in
    // "tmp" or in either trace makes two runs unequal.
    bool operator==(const RunBytes&) const = default;
};

// Reads the files of the copy that is the current folder, so it must be called before EnterCopy
// moves on. It also closes both trace streams first, so that the comparison works on finished
// files and not on text still held in a buffer.
RunBytes ReadRunBytes() {
    trace_out.close();
    trace_err.close();
    RunBytes bytes;
    for (const char* q : kQuantityNames)
        bytes.results.push_back(ReadFile("results/small_" + std::string(q) + ".img"));
    bytes.tmp = ReadFile("tmp");
    bytes.out = ReadFile("stdout.txt");
    bytes.err = ReadFile("stderr.txt");
    return bytes;
}

// A view that runs an action when the dialog of a title shows a position.
class ActionViews {
public:
    // Takes over the factory for its own lifetime, as RecordingViews does. The two can't be
    // nested: whichever is destroyed first sets the factory to nullptr for both.
    ActionViews(std::string title, int position, std::function<void()> action)
        : title_(std::move(title)), position_(position), action_(std::move(action)) {
        // The lambda keeps the address of this object and each view keeps a reference to it, so
        // the object must outlive the run it watches.
        SetProgressViewFactory([this](void*) { return std::make_unique<View>(*this); });
    }
    ~ActionViews() { SetProgressViewFactory(nullptr); }
    // A copy would leave the factory pointing at the first object, and the destructor of either
    // one would uninstall it.
    ActionViews(const ActionViews&) = delete;
    ActionViews& operator=(const ActionViews&) = delete;

private:
    class View : public ProgressView {
    public:
        explicit View(ActionViews& owner) : owner_(owner) {}
        // ShowPosition isn't told which dialog it belongs to, so the title is remembered here for
        // the comparison there.
        bool Open(const std::string& title) override {
            title_ = title;
            return true;
        }
        void Close() override {}
        void ShowRange(int, int) override {}
        void ShowPosition(int position, const std::string&) override {
            // The action runs inside the progress call, before the run goes on. It needs the exact
            // position: one that is skipped never triggers it, and one shown twice triggers it
            // twice.
            if (title_ == owner_.title_ && position == owner_.position_) owner_.action_();
        }
        void ShowStatus(const std::string&) override {}
        void ShowText(const std::string&, std::string_view) override {}
        // Zero means that Cancel was not pressed; the view of RecordingViews returns 1 for a
        // press. A run under these views is therefore disturbed by the action alone.
        int Pump() override { return 0; }

    private:
        ActionViews& owner_;
        std::string title_;
    };
    std::string title_;
    int position_;
    std::function<void()> action_;
};

// Base of the whole-map tests. Each run works in its own copy of the example below folder_, while
// the thread count, block size, pixel trace and checkpoint interval are static settings of
// TimeSerieMap that stay in force from one run to the next within a test.
class WholeMapRunTest : public InTempFolder {
protected:
    void SetUp() override {
        InTempFolder::SetUp();
        // The size is used in worked numbers further down: 24 x 14 = 336 pixels, 24 bytes for each
        // line of a result image, and 14 as the last position of the pixel loop. Changing it means
        // choosing the cancel, kill and file size limits again.
        setup_.shape.width = 24;
        setup_.shape.height = 14;
        setup_.name = "small";
        setup_.missingDate = 20;
    }
    void TearDown() override {
        // Tests end inside one of their copies, so the working folder goes back to folder_ before
        // the base class takes over. The static settings are put back too, or the next test in
        // this process would inherit them.
        fs::current_path(folder_);
        TimeSerieMap::SetThreadCount(0);
        TimeSerieMap::SetBlockLines(0);
        TimeSerieMap::SetPixelTrace(true);
        TimeSerieMap::SetCheckpointSeconds(5.0);
        InTempFolder::TearDown();
    }

    // Makes a copy of the small example in ./name and works there.
    void EnterCopy(const std::string& name) {
        // Going back first makes name relative to folder_; otherwise the second copy of a test
        // would be created inside the first.
        fs::current_path(folder_);
        // An open trace file stays tied to the copy in which it was opened, so both are closed
        // before the working folder changes.
        trace_out.close();
        trace_err.close();
        std::string error;
        // A failed ASSERT leaves this function but not the calling test; the working folder is
        // then still folder_.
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
        // This setting outlives the call: a test that doesn't set a thread count after Reference()
        // makes its next run on one thread too.
        TimeSerieMap::SetThreadCount(1);
        RunWholeMap("small.ini");
        EXPECT_EQ(LastRunReport().wholeMap.outcome, WholeMapStatistics::Outcome::Completed);
        RunBytes bytes = ReadRunBytes();
        // Guards the comparisons made later: two runs that both left no image would otherwise
        // count as equal.
        EXPECT_FALSE(bytes.results[0].empty());
        return bytes;
    }

    orvi::example::ExampleSetup setup_;
};

// --- Same bytes however the run is cut ------------------------------------------

TEST_F(WholeMapRunTest, BlockSizeAndThreadsDoNotChangeAByte) {
    const RunBytes reference = Reference();
    // Copied by value, because the runs in the loop below replace the last report.
    const WholeMapStatistics counted = LastRunReport().wholeMap;
    EXPECT_EQ(counted.pixelsProcessed + counted.pixelsSkipped,
              static_cast<long>(setup_.shape.width) * setup_.shape.height);
    struct Case {
        int blockLines;
        int threads;
    };
    // With 14 lines in the image, blocks of 7 cut it into two equal halves and blocks of 1 into 14
    // pieces, which three threads can't share evenly. The value 0 is the one TearDown restores, so
    // the last two cases vary the threads under the usual block setting.
    for (Case c : {Case{1, 1}, Case{7, 1}, Case{1, 3}, Case{7, 2}, Case{0, 2}, Case{0, 4}}) {
        // Gives every case a folder of its own, such as "b7t2" for {7, 2}, so no file of an
        // earlier case can pass for a result of this one.
        EnterCopy("b" + std::to_string(c.blockLines) + "t" + std::to_string(c.threads));
        TimeSerieMap::SetBlockLines(c.blockLines);
        TimeSerieMap::SetThreadCount(c.threads);
        RunWholeMap("small.ini");
        EXPECT_TRUE(ReadRunBytes() == reference)
            << "block lines " << c.blockLines << ", threads " << c.threads;
        // The summary counts every pixel once, whatever the blocks.
        const WholeMapStatistics& run = LastRunReport().wholeMap;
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
    // A flock lock belongs to one opening of the folder, not to the process, so this descriptor
    // conflicts with the run's own even though both are in the same process. LOCK_NB makes the
    // test fail instead of hang if the folder is already held.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    // Taken after the lock and the earlier result are in place, so any difference found later
    // comes from the refused run.
    const std::vector<std::string> before = FilesIn(".");
    RunWholeMap("small.ini");
    const RunReport& report = LastRunReport();
    EXPECT_EQ(report.wholeMap.outcome, WholeMapStatistics::Outcome::Busy);
    EXPECT_EQ(report.wholeMap.busyFolder, ".");
    EXPECT_EQ(report.loadedCount, 0);  // refused before loading
    EXPECT_EQ(FilesIn("."), before);   // no trace file, no "tmp"
    EXPECT_EQ(ReadFile("results/small_OnsetTime.img"), "earlier result");
    ::close(other);
    // Once the other run is gone, the folder is free again.
    RunWholeMap("small.ini");
    EXPECT_EQ(LastRunReport().wholeMap.outcome, WholeMapStatistics::Outcome::Completed);
}

TEST_F(WholeMapRunTest, LockIsSharedWithinTheProcessAndRefusedToOthers) {
    fs::create_directory("sub");
    RunLock first, second;
    std::string busy, error;
    // The names are those of files, but what gets locked is their folders: "." for "tmp" and "sub"
    // for "sub/a.img".
    ASSERT_TRUE(first.Acquire({"tmp", "sub/a.img"}, busy, error)) << error;
    EXPECT_TRUE(second.Acquire({"./sub/b.img"}, busy, error));  // this process holds it
    // Both holders have to let go before the flock on "sub" further down can succeed; that ASSERT
    // thus also shows that the releases really gave the folder back.
    second.Release();
    first.Release();
    // A holder outside this process's locks (another open of the folder).
    const int other = ::open("sub", O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(first.Acquire({"tmp", "sub/a.img"}, busy, error));
    // The folder is reported, not the file "sub/a.img" that led to it.
    EXPECT_EQ(busy, "sub");
    EXPECT_FALSE(first.Holds());  // refused whole: "." is not kept either
    ::close(other);
    // The refusal leaves the object usable: the same RunLock gets both folders as soon as the
    // outside holder has closed its descriptor.
    EXPECT_TRUE(first.Acquire({"tmp", "sub/a.img"}, busy, error));
}

TEST_F(WholeMapRunTest, TmpIsCreatedFreshNeverThroughALink) {
    const RunBytes reference = Reference();
    EnterCopy("links");
    WriteFile("victim.txt", "not pixel data");
    const std::string image = orvi::example::ImageName(setup_, 1);
    const std::string imageBytes = ReadFile(image);
    // Opening "tmp" for writing would follow this link and overwrite victim.txt, so its unchanged
    // text shows that the run replaced the link itself.
    fs::create_symlink("victim.txt", "tmp");
    TimeSerieMap::SetThreadCount(2);
    RunWholeMap("small.ini");
    EXPECT_EQ(ReadFile("victim.txt"), "not pixel data");
    EXPECT_FALSE(fs::is_symlink("tmp"));
    fs::remove("tmp");
    // The harder case: "tmp" is now a second name of an input image, and is_symlink can't tell.
    // Emptying "tmp" in place would destroy the image.
    fs::create_hard_link(image, "tmp");
    trace_out.close();
    // Removed so that the comparison with the reference at the end sees the trace text of the
    // second run alone.
    std::remove("stdout.txt");
    std::remove("stderr.txt");
    RunWholeMap("small.ini");
    EXPECT_EQ(ReadFile(image), imageBytes);
    // A count of 1 means that "tmp" is a new file; if it still shared its data with the image, the
    // count would be 2.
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
    // Replaces the list written with the example. WriteList numbers the entries from 1, so the
    // position of an entry is its date, and unlisted dates must be kept as "missing".
    WriteList("small.lst", entries);
    RunWholeMap("small.ini");
    const WholeMapStatistics& run = LastRunReport().wholeMap;
    EXPECT_EQ(run.outcome, WholeMapStatistics::Outcome::NothingProcessed);
    EXPECT_EQ(run.pixelsProcessed, 0);
    EXPECT_EQ(run.pixelsSkipped, setup_.shape.width * setup_.shape.height);
    // The exact list rules out new images as well as a checkpoint or temporaries left by the run.
    EXPECT_EQ(FilesIn("results"), std::vector<std::string>{"small_OnsetTime.img"});
    EXPECT_EQ(ReadFile("results/small_OnsetTime.img"), "earlier result");
    EXPECT_NE(TraceErr().find("no pixel could be processed"), std::string::npos);
}

TEST_F(WholeMapRunTest, FullDiskWhileWritingResultsKeepsEarlierResults) {
    EnterCopy("full");
    WriteFile("results/small_OnsetTime.img", "earlier result");
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with EFBIG instead, and its message "File too large" is what the
    // check on run.problem looks for.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    {
        // From the third line of the pixel loop on, no file may grow past
        // 600 bytes: the result images (512 + 24 per line) stop at line 4.
        ActionViews views("Processing", 3, [] {
            struct rlimit limit;
            ::getrlimit(RLIMIT_FSIZE, &limit);
            // Three lines still fit, 512 + 3 x 24 = 584 bytes, but four need 608. Lowering just
            // the soft limit lets the process raise it again afterwards without privileges.
            limit.rlim_cur = 600;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        TimeSerieMap::SetThreadCount(2);
        RunWholeMap("small.ini");
    }
    // The limit holds for every file this process writes, so it is lifted before the checks, which
    // may write output themselves.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previousHandler);
    const WholeMapStatistics& run = LastRunReport().wholeMap;
    EXPECT_EQ(run.outcome, WholeMapStatistics::Outcome::ResultError);
    EXPECT_NE(run.problem.find("File too large"), std::string::npos) << run.problem;
    EXPECT_EQ(FilesIn("results"), std::vector<std::string>{"small_OnsetTime.img"});
    EXPECT_EQ(ReadFile("results/small_OnsetTime.img"), "earlier result");
}

// --- Trace text ----------------------------------------------------------------

TEST_F(WholeMapRunTest, PixelTraceOffWritesNoPixelLineAndCountsTheSame) {
    const RunBytes reference = Reference();
    const WholeMapStatistics counted = LastRunReport().wholeMap;
    EnterCopy("quiet");
    TimeSerieMap::SetPixelTrace(false);
    RunWholeMap("small.ini");
    const RunBytes quiet = ReadRunBytes();
    const WholeMapStatistics& run = LastRunReport().wholeMap;
    EXPECT_EQ(quiet.results, reference.results);
    EXPECT_EQ(quiet.tmp, reference.tmp);
    EXPECT_EQ(run.pixelsSkipped, counted.pixelsSkipped);
    EXPECT_EQ(run.detectionFailures, counted.detectionFailures);
    // Makes sure that the reference has pixels that were skipped or failed; without them there
    // would be no such lines for the quiet run to leave out.
    EXPECT_GT(counted.detectionFailures + counted.pixelsSkipped, 0);
    // Only the announcements stay: every other line is about a pixel (the
    // detection's rejected candidates, "Detection failure.", "Too much missing").
    std::string announcements;
    for (const char* q : kQuantityNames)
        announcements += std::string(q) + " will be saved as results/small_" + q + ".img\n";
    EXPECT_EQ(quiet.out, announcements);
    // rfind with position 0 can match at the very start or not at all, so this asks whether the
    // text begins with the announcements.
    EXPECT_EQ(reference.out.rfind(announcements, 0), 0u);
    EXPECT_GT(reference.out.size(), announcements.size());
    // Switching the pixel trace off affects "stdout.txt"; the error trace has to stay the same
    // byte for byte.
    EXPECT_EQ(quiet.err, reference.err);
}

TEST_F(WholeMapRunTest, ValuesTheResultCodingCannotHoldAreCounted) {
    EnterCopy("coding");
    // The second image (the results' model) gets Lower above Upper: no level
    // can be stored in its coding.
    const std::string second = orvi::example::ImageName(setup_, 2);
    std::string bytes = ReadFile(second);
    // Lower becomes 200 and Upper 10, and no byte is at least 200 and at most 10 at once. The
    // bytes are changed in place, so the image keeps its size.
    bytes[168] = static_cast<char>(200);
    bytes[169] = static_cast<char>(10);
    WriteFile(second, bytes);
    RunWholeMap("small.ini");
    const WholeMapStatistics& run = LastRunReport().wholeMap;
    ASSERT_EQ(run.outcome, WholeMapStatistics::Outcome::Completed);
    // An ASSERT, because the loop below indexes by these eight names.
    ASSERT_EQ(run.resultNames.size(), 8u);
    EXPECT_GT(run.seasonsFound, 0);
    for (size_t r = 0; r < 8; ++r) {
        // Without this check, a quantity with nothing detected would pass the next line as 0 == 0.
        EXPECT_GT(run.detectedValues[r], 0) << run.resultNames[r];
        EXPECT_EQ(run.unstoredValues[r], run.detectedValues[r]) << run.resultNames[r];
    }
    const std::string warnings = UnstoredValueWarnings(run);
    EXPECT_NE(warnings.find("results/small_BaseLine.img: none of the " +
                            std::to_string(run.detectedValues[0]) + " detected values fit"),
              std::string::npos)
        << warnings;
    // The warnings must appear word for word in the description of the run.
    EXPECT_NE(DescribeWholeMapRun(run).find(warnings), std::string::npos);
}

// --- Resume --------------------------------------------------------------------

// A pixel whose missing dates were filled says so once in "stdout.txt", and
// the summary counts those pixels, also across a resumed run.
TEST_F(WholeMapRunTest, FilledPixelsAreTracedOnceAndCounted) {
    const RunBytes reference = Reference();
    const long filled = LastRunReport().wholeMap.pixelsFilled;
    long lines = 0;
    // Each search starts one character after the start of the previous match. When nothing more is
    // found, the condition ends the loop before ++at could wrap npos round to 0.
    for (size_t at = 0; (at = reference.out.find(" missing dates filled.\n", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_GT(filled, 0);
    EXPECT_EQ(lines, filled);

    EnterCopy("cancelled");
    TimeSerieMap::SetCheckpointSeconds(0);
    TimeSerieMap::SetBlockLines(2);
    {
        // The braces matter: the views must be gone before the resumed run, or a new dialog
        // showing position 7 would get Cancel pressed again.
        RecordingViews views("Processing", 7);
        RunWholeMap("small.ini");
    }
    ASSERT_EQ(LastRunReport().wholeMap.outcome, WholeMapStatistics::Outcome::Cancelled);
    RunWholeMap("small.ini", WholeMapStart::Resume);
    EXPECT_EQ(LastRunReport().wholeMap.outcome, WholeMapStatistics::Outcome::Completed);
    // The total of the whole image, not of the lines done after the resume: the count from before
    // the cancel has to be carried over.
    EXPECT_EQ(LastRunReport().wholeMap.pixelsFilled, filled);
}

TEST_F(WholeMapRunTest, CancelledRunResumesToTheSameBytes) {
    const RunBytes reference = Reference();
    EnterCopy("cancelled");
    TimeSerieMap::SetCheckpointSeconds(0);
    TimeSerieMap::SetBlockLines(2);
    TimeSerieMap::SetThreadCount(2);
    {
        RecordingViews views("Processing", 5);
        RunWholeMap("small.ini");
    }
    const WholeMapStatistics& cancelled = LastRunReport().wholeMap;
    ASSERT_EQ(cancelled.outcome, WholeMapStatistics::Outcome::Cancelled);
    // Five is not a multiple of the block size 2, so progress is counted in lines and not rounded
    // to whole blocks. The resumed run has to report the same number in resumedAfterLine.
    EXPECT_EQ(cancelled.linesDone, 5);
    EXPECT_TRUE(cancelled.checkpointKept);
    ParamSet set;
    set.Load("small.ini");
    EXPECT_TRUE(CanResume(set));
    // The run was started on two threads and is finished on one, so the checkpoint must not depend
    // on the thread count.
    TimeSerieMap::SetThreadCount(1);
    RunWholeMap("small.ini", WholeMapStart::Resume);
    const WholeMapStatistics& resumed = LastRunReport().wholeMap;
    EXPECT_EQ(resumed.outcome, WholeMapStatistics::Outcome::Completed);
    EXPECT_EQ(resumed.resumedAfterLine, 5);
    // This covers the trace files too: the text of both parts must join up with no line lost or
    // repeated at the cut.
    EXPECT_TRUE(ReadRunBytes() == reference);
    EXPECT_FALSE(CanResume(set));  // the checkpoint is gone with the run
    EXPECT_EQ(FilesIn("results").size(), 8u);
}

// A place to kill the run: the title of a progress dialog and the position whose display triggers
// the kill.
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
    // The child inherits a copy of the streams and their buffers. With nothing open at the fork,
    // parent and child can't write the same text or share a file position.
    trace_out.close();
    trace_err.close();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // These settings change the child's memory alone. The parent resumes with one thread and
        // the block setting it had before, so the two parts of the run also differ in how they are
        // cut.
        TimeSerieMap::SetCheckpointSeconds(0);
        TimeSerieMap::SetBlockLines(3);
        TimeSerieMap::SetThreadCount(2);
        // SIGKILL can't be caught: no destructor runs and no buffer is flushed, so the resumed run
        // finds just what had already reached the files.
        ActionViews views(point.dialog, point.position, [] { ::raise(SIGKILL); });
        RunWholeMap("small.ini");
        ::_exit(0);  // the kill point was not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that gets through the whole run exits normally and fails here, so a kill point that
    // no longer exists can't pass unnoticed.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was not killed";
    // Nothing under a final name: only the unfinished run.
    for (const std::string& name : FilesIn("results"))
        EXPECT_TRUE(name.find(".img.running") != std::string::npos ||
                    name.find(".orvi-checkpoint") != std::string::npos)
            << name;
    TimeSerieMap::SetThreadCount(1);
    RunWholeMap("small.ini", WholeMapStart::Resume);
    EXPECT_EQ(LastRunReport().wholeMap.outcome, WholeMapStatistics::Outcome::Completed)
        << LastRunReport().wholeMap.problem;
    EXPECT_TRUE(ReadRunBytes() == reference);
}

INSTANTIATE_TEST_SUITE_P(Phases, KilledRun,
                         ::testing::Values(KillPoint{"Loading IDAmap", 6},
                                           KillPoint{"Save to Temporary file", 4},
                                           KillPoint{"Processing", 1},
                                           KillPoint{"Processing", 8},
                                           KillPoint{"Processing", 14}));

TEST_F(WholeMapRunTest, ResumeIsRefusedWhenWhatTheRunDependsOnChanged) {
    struct Change {
        const char* what;
        std::function<void(const orvi::example::ExampleSetup&)> apply;
        // A piece of text that must occur in the problem reported, so that a refusal for some
        // other reason doesn't pass.
        const char* said;
    };
    const std::vector<Change> changes = {
        {"an image grew",
         [](const orvi::example::ExampleSetup& s) {
             const std::string name = orvi::example::ImageName(s, 3);
             // One byte more is enough: the refusal is expected to name the size.
             WriteFile(name, ReadFile(name) + "x");
         },
         "changed size"},
        {"the parameter file changed",
         [](const orvi::example::ExampleSetup&) { WriteFile("small.ini", ReadFile("small.ini") + "\n"); },
         "parameter file"},
        {"no checkpoint", [](const orvi::example::ExampleSetup&) { std::remove("results/small_.orvi-checkpoint"); },
         "no checkpoint"},
    };
    for (const Change& change : changes) {
        // The loop variable is a reference into the vector, so the pointer difference is the
        // index, giving "refused-0" to "refused-2".
        EnterCopy(std::string("refused-") + std::to_string(&change - changes.data()));
        {
            RecordingViews views("Processing", 6);
            RunWholeMap("small.ini");
        }
        ASSERT_EQ(LastRunReport().wholeMap.outcome, WholeMapStatistics::Outcome::Cancelled);
        change.apply(setup_);
        // Read after the change has been applied, so that the comparison shows what the refused
        // run did and not what the change did.
        const RunBytes before = ReadRunBytes();
        const std::vector<std::string> left = FilesIn("results");
        RunWholeMap("small.ini", WholeMapStart::Resume);
        const WholeMapStatistics& run = LastRunReport().wholeMap;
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
        RunWholeMap("small.ini");
    }
    // Checks the starting point: without a leftover checkpoint the fresh run would have nothing to
    // ignore and remove.
    ASSERT_TRUE(fs::exists("results/small_.orvi-checkpoint"));
    // A save killed long ago left a part file of a process that is gone.
    WriteFile("results/small_MaxTime.img.part999999999_0", "stale");
    trace_out.close();
    trace_err.close();
    std::remove("stdout.txt");
    std::remove("stderr.txt");
    RunWholeMap("small.ini");
    // The value -1 marks a run that started from the beginning; a resumed one gives the line it
    // continued after.
    EXPECT_EQ(LastRunReport().wholeMap.resumedAfterLine, -1);
    EXPECT_TRUE(ReadRunBytes() == reference);
    // Eight files are just the result images, so the checkpoint, the unfinished images and the
    // part file must all be gone.
    EXPECT_EQ(FilesIn("results").size(), 8u);
}

}  // namespace
