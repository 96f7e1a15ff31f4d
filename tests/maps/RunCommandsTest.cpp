// The run commands without display: series loading under its progress dialog,
// the format warning, the cancel per image, the tests on the mean and on
// picked pixels, the test from a signal file, the whole-map run of a parameter
// file, and the same results for any number of threads on the example.
#include "entry/RunCommands.h"
#include "params/WorkingFolderScope.h"

#include "ExampleWriter.h"
#include "SeriesTestSupport.h"
#include "platform/Settings.h"
#include "platform/headless/ScriptedPopups.h"
#include "season/Detection.h"
#include "season/SignalFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace series_test;
using orvi::platform::headless::ScriptedPopups;
using orvi::testing::InTempFolder;
using orvi::testing::ReadFile;
using orvi::testing::SourceDir;
using orvi::testing::WriteFile;
namespace fs = std::filesystem;

namespace {

// Records the figures ProcessSignal would show.
struct ShownSignal {
    // Copies of what the hook was given, so a test can still read them after the command has
    // returned and its own signal is gone.
    std::string title;
    SignalDisplay::Figure figure;
    matrix signal;
};

// Puts each test in a temporary folder with its own settings store, and takes the place of the
// signal figures: a command that would show one adds an entry to shown instead. Tests call the
// commands directly and then read shown, report_, the scripted message boxes and the files left in
// the folder.
class RunCommandsTest : public InTempFolder {
protected:
    // The options of the commands' whole-map runs, and what the last command found.
    orvi::run::RunOptions options_;
    // Handed to the commands by pointer and used again for later calls in the same test, so a
    // check made after a second command also shows that the first one's figures were replaced.
    RunReport report_;

    // The base class goes first because folder_ is used on the next line to name the settings
    // file.
    void SetUp() override {
        InTempFolder::SetUp();
        // RunWholeMap stores the recent parameter file in the settings. With the store in the
        // test's folder that write stays there and can be read back.
        orvi::platform::InstallSettings(
            std::make_unique<orvi::platform::FileSettingsStore>((folder_ / "settings.conf").string()));
        // The hook keeps a pointer to this fixture, so it must be taken out again in TearDown
        // before the fixture is destroyed.
        SetSignalDisplayHook([this](const SignalDisplay& d) {
            shown.push_back({d.title, d.figure, d.signal});
        });
    }
    // Undoes SetUp in reverse order. The map display is reset here as well, because TestOnXY's
    // test installs a function that refers to its local variables, which no longer exist at this
    // point.
    void TearDown() override {
        SetSignalDisplayHook(nullptr);
        IDAmap::SetDisplay(nullptr, nullptr);
        orvi::platform::InstallSettings(nullptr);
        InTempFolder::TearDown();
    }

    // Three 2 x 3 images and a parameter set naming their list.
    ParamSet ThreeImages(const std::vector<std::string>& entries = {"1.img", "2.img", "3.img"}) {
        // The default image is 3 columns by 2 lines. At any one pixel the value grows by 1 from
        // image to image, and the means are 35, 36 and 37, so a wrong image or a wrong pixel shows
        // up in the numbers the tests expect.
        ImageSpec setup;
        WriteImage("1.img", setup, {10, 20, 30, 40, 50, 60});
        WriteImage("2.img", setup, {11, 21, 31, 41, 51, 61});
        WriteImage("3.img", setup, {12, 22, 32, 42, 52, 62});
        // The three image files are made whatever the entries say. The entries alone decide what a
        // command tries to load, so a test gets a gap by naming an absent file or the word
        // missing.
        WriteList("series.lst", entries);
        ParamSet set;
        set.ListFileName = "series.lst";
        // The prefix of the result files: with no folder in it, the results land beside the list,
        // for example r_OnsetTime.img.
        set.GenericFileName = "r_";
        return set;
    }

    // Figures in the order they were shown, so front() is the first one of a command. Tests that
    // run several commands clear it in between.
    std::vector<ShownSignal> shown;
};

// The second entry names a file that does not exist, so one load covers the progress steps, the
// trace text copied to the dialog and the question about unreadable images. No answer is scripted,
// and the load then goes on; a test that needs a No must set it.
TEST_F(RunCommandsTest, LoadingShowsItsProgressAndTheTraceText) {
    ParamSet set = ThreeImages({"1.img", "absent.img", "3.img"});
    ScriptedPopups popups;
    RecordingViews views;
    std::unique_ptr<TimeSerieMap> series = LoadSeries(set, SeriesCommand::WholeMap, &report_);
    ASSERT_NE(series, nullptr);
    // GetCount counts the list's entries, LoadedCount the images that were read: the unreadable
    // one keeps its place in the series.
    EXPECT_EQ(series->GetCount(), 3);
    EXPECT_EQ(series->LoadedCount(), 2);
    // Trace text is passed on to the current progress dialog, so the pointer must be null again
    // once the dialog has closed.
    EXPECT_EQ(CurrentProgDlg, nullptr);

    const DialogRecord* loading = views.Find("Loading IDAmap");
    ASSERT_NE(loading, nullptr);
    // A whole-map load numbers the images from 1: three entries give the range 1 to 4 and the
    // steps 1, 2, 3. The mean test further down numbers them from 0, which gives 0 to 3 and the
    // steps 0, 1, 2. In both, the unreadable second image takes its step like the others.
    EXPECT_EQ(loading->lower, 1);
    EXPECT_EQ(loading->upper, 4);
    EXPECT_EQ(loading->positions, (std::vector<int>{1, 0, 1, 2, 3}));  // Create, then SetPos
    EXPECT_TRUE(loading->closed);
    // The load error reached the dialog as well as the file.
    EXPECT_NE(loading->text.find("IDA File error: open absent.img failure in LoadMap()"),
              std::string::npos);
    EXPECT_NE(TraceErr().find("open absent.img failure"), std::string::npos);

    ASSERT_EQ(popups.MessageCalls().size(), 1u);
    const auto call = popups.MessageCalls()[0];
    // The image that failed to load is named with the reason, and the user
    // is asked whether to go on with its date missing.
    EXPECT_EQ(call.text,
              "1 of 3 listed images cannot be read:\nimage 2 (absent.img): open absent.img failure\n"
              "Their dates will count as missing values.\nGo on?");
    EXPECT_EQ(call.title, kUnreadableImagesTitle);
    EXPECT_EQ(call.buttons, orvi::platform::Buttons::YesNo);
    EXPECT_EQ(call.owner, nullptr);

    // The tests count from 0 to n.
    RecordingViews views2;
    // The series is dropped at once, since just the dialog matters. This load asks its question
    // too, but the number of boxes was checked above, before it ran.
    LoadSeries(set, SeriesCommand::Mean, &report_);
    const DialogRecord* mean = views2.Find("Loading IDAmap");
    ASSERT_NE(mean, nullptr);
    EXPECT_EQ(mean->lower, 0);
    EXPECT_EQ(mean->upper, 3);
    EXPECT_EQ(mean->positions, (std::vector<int>{0, 0, 0, 1, 2}));
}

// With the first image unreadable, the grid and value coding have to come from a later one, and
// the box must say which.
TEST_F(RunCommandsTest, UnreadableImagesBoxNamesTheImageUsedWhenTheFirstFailed) {
    ParamSet set = ThreeImages({"absent.img", "2.img", "3.img"});
    ScriptedPopups popups;
    std::unique_ptr<TimeSerieMap> series = LoadSeries(set, SeriesCommand::Point, &report_);
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(popups.MessageCalls().size(), 1u);
    EXPECT_EQ(popups.MessageCalls()[0].text,
              "1 of 3 listed images cannot be read:\nimage 1 (absent.img): open absent.img failure\n"
              "Their dates will count as missing values.\nThe first image could not be loaded: the grid "
              "and the value coding of image 2 (2.img) are used.\nGo on?");
    // Counted from 0, unlike the numbers in the box: index 1 is what the text calls image 2.
    EXPECT_EQ(report_.referenceIndex, 1);

    // ThreeImages() writes series.lst again with three readable entries, so nothing is left to
    // ask. The newest ScriptedPopups receives the boxes, which keeps the box of the first load out
    // of this check.
    ScriptedPopups quiet;
    LoadSeries(ThreeImages(), SeriesCommand::Point, &report_);
    EXPECT_TRUE(quiet.MessageCalls().empty());
    EXPECT_TRUE(report_.formatConsistent);
}

// Only what could differ is compared: a date the list declares "missing" has
// no image, and an empty list nothing at all.
TEST_F(RunCommandsTest, FormatWarningOnlyForImagesThatDiffer) {
    // An image that cannot be read is asked about, not taken for a difference.
    struct Case {
        std::vector<std::string> entries;
        // Whether the load is expected to put up one box, the question about unreadable images.
        bool asked;
    };
    // The gap comes first in one case and in the middle in the next, because the first image is
    // normally the one the others are compared with. The last case has a file that cannot be read,
    // which is a question to the user and still no format difference.
    for (const Case& c : {Case{{"missing", "2.img", "3.img"}, false}, Case{{"1.img", "missing", "3.img"}, false},
                          Case{{}, false}, Case{{"1.img", "gone.img", "3.img"}, true}}) {
        ParamSet set = ThreeImages(c.entries);
        ScriptedPopups popups;
        // For an empty list LoadSeries puts up no box. The box saying that a list names no image
        // comes from the commands, as the test on short lists shows.
        LoadSeries(set, SeriesCommand::Mean, &report_);
        EXPECT_EQ(popups.MessageCalls().size(), c.asked ? 1u : 0u) << c.entries.size();
        EXPECT_TRUE(report_.formatConsistent);
        if (c.asked) {
            EXPECT_EQ(popups.MessageCalls()[0].title, kUnreadableImagesTitle);
            EXPECT_NE(popups.MessageCalls()[0].text.find("image 2 (gone.img): open gone.img failure"),
                      std::string::npos);
        }
    }
}

// Yes goes on with the unreadable dates missing, as before; No stops the
// command. The run's policies refuse without asking, or go on without asking.
TEST_F(RunCommandsTest, UnreadableImagesAreAskedAboutOrRefusedOrTakenAsMissing) {
    ParamSet set = ThreeImages({"1.img", "gone.img", "3.img"});
    struct Case {
        SeriesChecks::Unreadable policy;
        orvi::platform::Answer answer;
        // The number of boxes expected: 1 when the policy is to ask, 0 when the policy has already
        // decided.
        size_t boxes;
        bool loaded;
    };
    using Unreadable = SeriesChecks::Unreadable;
    using orvi::platform::Answer;
    // Refuse is paired with the answer Yes on purpose: the series is still not loaded and no box
    // appears, so the scripted answer was never asked for.
    for (const Case& c : {Case{Unreadable::Ask, Answer::Yes, 1, true}, Case{Unreadable::Ask, Answer::No, 1, false},
                          Case{Unreadable::Refuse, Answer::Yes, 0, false},
                          Case{Unreadable::Missing, Answer::Yes, 0, true}}) {
        // Makes a failing case recognisable: the units are 1 for Yes and 0 for No, and the rest is
        // the policy's number times ten. A policy numbered 2 with Yes reads 21.
        SCOPED_TRACE(static_cast<int>(c.policy) * 10 + (c.answer == Answer::Yes ? 1 : 0));
        SeriesChecks checks;
        checks.unreadable = c.policy;
        SetSeriesChecks(checks);
        ScriptedPopups popups;
        popups.AnswerMessage(c.answer);
        std::unique_ptr<TimeSerieMap> series = LoadSeries(set, SeriesCommand::WholeMap, &report_);
        // The checks are set for the program and not passed to LoadSeries, so the defaults are put
        // back right after the load, before another case or test loads a series.
        SetSeriesChecks(SeriesChecks());
        EXPECT_EQ(popups.MessageCalls().size(), c.boxes);
        EXPECT_EQ(series != nullptr, c.loaded);
        if (series) {
            EXPECT_EQ(series->LoadedCount(), 2);
        }
        const RunReport& report = report_;
        // A No from the user and the Refuse policy end in the same stage; the caller tells them
        // apart by the policy it set.
        EXPECT_EQ(report.stage, c.loaded ? RunReport::Stage::Loaded : RunReport::Stage::Unreadable);
        // The list of unreadable images is filled in all four cases, also when nothing was asked
        // and when the load went on.
        EXPECT_EQ(report.unreadableImages, std::vector<std::string>{"image 2 (gone.img): open gone.img failure"});
    }
}

// The format warning keeps its text and names, on a second line, the image
// that differs and how; the run's policy refuses a date on another grid.
TEST_F(RunCommandsTest, FormatWarningNamesTheImageThatDiffersAndHow) {
    // Image 3 is written again with 4 columns, so it needs 8 values in place of 6, while the list
    // stays as it was.
    ParamSet set = ThreeImages();
    ImageSpec wide;
    wide.width = 4;
    WriteImage("3.img", wide, {1, 2, 3, 4, 5, 6, 7, 8});
    // Sizes read columns x lines, and the reference image's figure comes before that of the image
    // that differs: 3 x 2 is image 1, 4 x 2 is image 3. The differing image is named by its full
    // path.
    const std::string difference = "image 3 (" + fs::absolute("3.img").string() +
                                   ") differs from image 1: size 3 x 2 against 4 x 2";
    {
        ScriptedPopups popups;
        // Under the default checks a different grid leads to a warning, but the series is still
        // returned.
        ASSERT_NE(LoadSeries(set, SeriesCommand::Mean, &report_), nullptr);
        ASSERT_EQ(popups.MessageCalls().size(), 1u);
        EXPECT_EQ(popups.MessageCalls()[0].title, kFormatWarningTitle);
        EXPECT_EQ(popups.MessageCalls()[0].text, std::string(kFormatWarningText) + "\nFirst difference: " + difference + ".");
    }
    SeriesChecks strict;
    // With this set, a date on another grid ends the load without a box. The caller learns the
    // reason from the report alone.
    strict.refuseOtherGrid = true;
    SetSeriesChecks(strict);
    ScriptedPopups popups;
    EXPECT_EQ(LoadSeries(set, SeriesCommand::WholeMap, &report_), nullptr);
    SetSeriesChecks(SeriesChecks());
    EXPECT_TRUE(popups.MessageCalls().empty());
    EXPECT_EQ(report_.stage, RunReport::Stage::OtherGrid);
    // The same words as in the warning box, without the lead-in and the full stop, so that a
    // caller can place them in a sentence of its own.
    EXPECT_EQ(report_.gridDifference, difference);

    // Another value coding is no other grid: the warning only.
    ImageSpec coded;
    // The size stays 3 x 2 and only the slope changes, so the same bytes stand for other values.
    // The strict checks are set again for this load to show that they let such an image pass.
    coded.m = 2.0;
    WriteImage("3.img", coded, {12, 22, 32, 42, 52, 62});
    SetSeriesChecks(strict);
    ScriptedPopups warned;
    EXPECT_NE(LoadSeries(set, SeriesCommand::WholeMap, &report_), nullptr);
    SetSeriesChecks(SeriesChecks());
    ASSERT_EQ(warned.MessageCalls().size(), 1u);
    EXPECT_NE(warned.MessageCalls()[0].text.find(") differs from image 1: value coding (m, b, Lower, Upper) 1, 0, 1, 254 "
                                                 "against 2, 0, 1, 254."),
              std::string::npos)
        << warned.MessageCalls()[0].text;
}

// The two spellings 1.img and ./1.img count as the same file, while the word missing may be
// repeated freely. The entry numbers start at 1 and follow the list, which makes the repeat
// entries 1 and 3.
TEST_F(RunCommandsTest, ListNamingAnImageTwiceIsWarnedAbout) {
    ParamSet set = ThreeImages({"1.img", "2.img", "./1.img", "missing", "missing", "3.img"});
    ScriptedPopups popups;
    LoadSeries(set, SeriesCommand::Mean, &report_);
    ASSERT_EQ(popups.MessageCalls().size(), 1u);
    EXPECT_EQ(popups.MessageCalls()[0].title, kRepeatedImagesTitle);
    EXPECT_EQ(popups.MessageCalls()[0].text, "./1.img is listed twice (entries 1 and 3).");
}

// At the end of Process All points the dialog says what happened.
TEST_F(RunCommandsTest, ProcessAllPointsEndsWithAWordOnWhatWasDone) {
    const fs::path example = SourceDir() / "examples" / "sahel";
    // The example's top-level files are copied without the .txt files and tmp, because a run
    // writes files of those names itself. Subfolders are not copied, which is why results is made
    // by hand below.
    for (const auto& entry : fs::directory_iterator(example))
        if (entry.is_regular_file() && entry.path().extension() != ".txt" && entry.path().filename() != "tmp")
            fs::copy_file(entry.path(), entry.path().filename());
    fs::create_directory("results");
    ParamSet set;
    ASSERT_TRUE(set.Load("sahel.ini"));
    // Days counted from a SeasonBeginMin late in the rise of most seasons:
    // their onsets come before it, where the time coding cannot hold them.
    set.SeasonBeginMin = 150;
    ScriptedPopups popups;
    ProcessAllPoints(&set, options_, &report_);
    // A reference into report_, not a copy: the second run below changes what it shows, so the
    // checks on the first run come before it.
    const WholeMapStatistics& run = report_.wholeMap;
    ASSERT_EQ(run.outcome, WholeMapStatistics::Outcome::Completed);
    ASSERT_FALSE(popups.MessageCalls().empty());
    // The closing word is the last box of the command, whatever boxes came before it.
    const orvi::platform::headless::PopupCall word = popups.MessageCalls().back();
    EXPECT_EQ(word.title, "Process All points");
    // The expected counts are taken from the report of the same run, so the box and the report
    // have to agree. The number of images, 8, is fixed.
    for (const std::string& line :
         {"8 result images written in " + (folder_ / "results").string() + ".\n",
          "pixels processed " + std::to_string(run.pixelsProcessed) + "\n",
          "seasons found " + std::to_string(run.seasonsFound) + "\n",
          "detection failures " + std::to_string(run.detectionFailures) + "\n",
          "skipped for missing data " + std::to_string(run.pixelsSkipped) + "\n"})
        EXPECT_NE(word.text.find(line), std::string::npos) << line << "\n" << word.text;
    EXPECT_NE(word.text.find("warning: results/sahel_OnsetTime.img: "), std::string::npos) << word.text;
    EXPECT_EQ(word.icon, orvi::platform::Icon::Warning);

    // The same run with the example's own season bounds holds every value:
    // the end is told with the information icon.
    ASSERT_TRUE(set.Load("sahel.ini"));
    ScriptedPopups clean;
    ProcessAllPoints(&set, options_, &report_);
    ASSERT_EQ(report_.wholeMap.outcome, WholeMapStatistics::Outcome::Completed);
    // Exactly one box: the results folder exists, no image is unreadable, and no earlier run waits
    // to be resumed.
    ASSERT_EQ(clean.MessageCalls().size(), 1u);
    EXPECT_EQ(clean.MessageCalls()[0].text.find("warning"), std::string::npos) << clean.MessageCalls()[0].text;
    EXPECT_EQ(clean.MessageCalls()[0].icon, orvi::platform::Icon::Information);
}

// Process All points makes a missing results folder, as the command line
// does, and says so; a NetCDF run of several season-years names its one file
// and the season-years. A folder that cannot be made stops the command before
// anything is loaded.
TEST_F(RunCommandsTest, ProcessAllPointsMakesTheResultsFolderAndNamesWhatItWrote) {
    // Eight dates from January 2021 to May 2023. The list is written line by line here because its
    // entries carry a date in a third column.
    ImageSpec setup;
    const std::vector<std::string> dates = {"2021-01-05", "2021-05-05", "2021-09-05", "2022-01-05",
                                            "2022-05-05", "2022-09-05", "2023-01-05", "2023-05-05"};
    std::string list = "Files, A\n";
    for (size_t k = 0; k < dates.size(); ++k) {
        const std::string name = "y" + std::to_string(k + 1) + ".img";
        // The level goes 20, 30, 40 and starts again, in step with the three dates of a year:
        // January 20, May 30, September 40. The last year stops at May, and so at 30, but still
        // counts as a season-year.
        const unsigned char level = static_cast<unsigned char>(20 + 10 * (k % 3));
        WriteImage(name, setup, std::vector<unsigned char>(6, level));
        list += std::to_string(k + 1) + ", " + name + ", " + dates[k] + "\n";
    }
    WriteFile("years.lst", list);
    ParamSet set;
    set.ListFileName = "years.lst";
    // Neither out nor out/new exists yet, so two levels of folders have to be made. The last part,
    // y_, is the start of the file name.
    set.GenericFileName = "out/new/y_";
    set.ResultFormat = kResultFormatNetCdf;
    ScriptedPopups popups;
    ProcessAllPoints(&set, options_, &report_);
    ASSERT_EQ(report_.wholeMap.outcome, WholeMapStatistics::Outcome::Completed) << report_.wholeMap.problem;
    EXPECT_TRUE(fs::exists("out/new/y_seasons.nc"));
    // The report keeps the folder as it was written in the parameter set; the box below gives its
    // full path.
    EXPECT_EQ(report_.createdResultsFolder, "out/new");
    // This counts results and not files: all of them are in the one y_seasons.nc.
    EXPECT_GT(report_.wholeMap.imagesWritten, 1);
    ASSERT_FALSE(popups.MessageCalls().empty());
    const std::string said = popups.MessageCalls().back().text;
    for (const std::string& line :
         {std::to_string(report_.wholeMap.imagesWritten) + " results written to " +
              (folder_ / "out" / "new" / "y_seasons.nc").string() + ".\n",
          std::string("season-years 2021 2022 2023 (one season each; the counts are of pixel-years)\n"),
          "The results folder " + (folder_ / "out" / "new").string() + " did not exist and was created.\n"})
        EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;

    // A second run finds the folder and says nothing of it.
    ScriptedPopups again;
    ProcessAllPoints(&set, options_, &report_);
    ASSERT_FALSE(again.MessageCalls().empty());
    EXPECT_EQ(again.MessageCalls().back().text.find("was created"), std::string::npos);
    // The name left by the first run must be gone, or the second run would seem to have made the
    // folder again.
    EXPECT_TRUE(report_.createdResultsFolder.empty());

    // A plain file called blocked stands where a folder is needed, so blocked/new cannot be
    // created.
    WriteFile("blocked", "a file where the folder would go");
    set.GenericFileName = "blocked/new/y_";
    ScriptedPopups refused;
    ProcessAllPoints(&set, options_, &report_);
    ASSERT_EQ(refused.MessageCalls().size(), 1u);
    // Finding the text at position 0 means that the message starts with it. What follows the colon
    // is the reason for the failure and is left open.
    EXPECT_EQ(refused.MessageCalls()[0].text.rfind("The run did not start: cannot create the results folder "
                                                   "blocked/new (GenericFileName blocked/new/y_): ",
                                                   0),
              0u)
        << refused.MessageCalls()[0].text;
    // report_ still held the completed run before this call, so NotRun also shows that the command
    // resets the report when it stops this early.
    EXPECT_EQ(report_.stage, RunReport::Stage::NotRun);
}

// Results that could not be written when the run saved: the end box says
// whether resuming writes them (a checkpoint kept) or not.
TEST_F(RunCommandsTest, UnwrittenResultsSayWhetherAResumeWritesThem) {
    for (const bool kept : {true, false}) {
        WholeMapStatistics run;
        run.outcome = WholeMapStatistics::Outcome::Completed;
        run.imagesWritten = 1;
        run.imagesFailed = 2;
        run.checkpointKept = kept;
        const std::string text = DescribeWholeMapRun(run);
        EXPECT_NE(text.find("2 could not be written (see stderr.txt)"), std::string::npos) << text;
        // One comparison for both cases: the sentence must be there when a checkpoint was kept,
        // and must be absent when it was not.
        EXPECT_EQ(text.find("resuming the run writes them without detecting again") != std::string::npos, kept)
            << text;
    }
}

// An interrupted run of the same parameter file is offered for resuming:
// Yes goes on from its checkpoint, No starts afresh.
TEST_F(RunCommandsTest, ProcessAllPointsOffersToResume) {
    ParamSet set = ThreeImages();
    // The parameter set has to belong to a file, because the offer to resume names that file.
    set.Save("p.ini");
    for (auto answer : {orvi::platform::Answer::Yes, orvi::platform::Answer::No}) {
        {
            // Presses Cancel when the Processing dialog reaches position 1, which leaves a
            // checkpoint behind. The block ends before the second run, so that the scripted Cancel
            // does not stop that one as well.
            RecordingViews views("Processing", 1);
            ScriptedPopups quiet;
            ProcessAllPoints(&set, options_, &report_);
        }
        ASSERT_EQ(report_.wholeMap.outcome, WholeMapStatistics::Outcome::Cancelled);
        ASSERT_TRUE(CanResume(set));
        ScriptedPopups popups;
        popups.AnswerMessage(answer);
        ProcessAllPoints(&set, options_, &report_);
        // At least two boxes: the offer to resume first, the word at the end last.
        ASSERT_GE(popups.MessageCalls().size(), 2u);
        EXPECT_NE(popups.MessageCalls()[0].text.find("An interrupted run of " + (folder_ / "p.ini").string() +
                                                     " can be resumed"),
                  std::string::npos);
        const WholeMapStatistics& run = report_.wholeMap;
        EXPECT_EQ(run.outcome, WholeMapStatistics::Outcome::Completed);
        EXPECT_EQ(run.resumedAfterLine, answer == orvi::platform::Answer::Yes ? 1 : -1);
        // A completed run removes what could be resumed, so the second pass of this loop also
        // begins without a checkpoint.
        EXPECT_FALSE(CanResume(set));
    }
}

TEST_F(RunCommandsTest, CancelWhileLoadingStopsTheWholeMapRun) {
    ParamSet set = ThreeImages();
    RecordingViews views("Loading IDAmap", 1);  // pressed while image 1 loads
    ProcessAllPoints(&set, options_, &report_);
    EXPECT_EQ(report_.stage, RunReport::Stage::LoadCancelled);
    // Cancel takes effect once the image being loaded is finished, so image 1 counts as loaded and
    // images 2 and 3 are not read.
    EXPECT_EQ(report_.loadedCount, 1);
    EXPECT_EQ(CurrentProgDlg, nullptr);
    EXPECT_EQ(views.Find("Save to Temporary file"), nullptr);
    EXPECT_FALSE(Exists("tmp"));
    EXPECT_FALSE(Exists("r_OnsetTime.img"));
    // Later trace text reaches no dialog.
    trace_out << "after\n";
    EXPECT_EQ(views.Dialogs().back().text.find("after"), std::string::npos);
}

// The same button has no effect here: Cancel is pressed at the first position, yet all three
// images load and the figure is shown. Only the whole-map run gives up on it.
TEST_F(RunCommandsTest, CancelWhileLoadingDoesNotStopTheTests) {
    ParamSet set = ThreeImages();
    RecordingViews views("Loading IDAmap", 0);
    TestOnMean(&set, &report_);
    EXPECT_EQ(report_.stage, RunReport::Stage::Loaded);
    EXPECT_EQ(report_.loadedCount, 3);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().title, "Signal Moyen");
}

// A list too short for the command, or one that cannot be read, runs
// nothing and says why, naming the list by its full path.
TEST_F(RunCommandsTest, ShortListsDoNothingAndSayWhy) {
    // Three images lie in the folder but the list names one, and it is the list that counts.
    ParamSet one = ThreeImages({"1.img"});
    {
        ScriptedPopups popups;
        ProcessAllPoints(&one, options_, &report_);
        EXPECT_EQ(report_.stage, RunReport::Stage::ListTooShort);
        ASSERT_EQ(popups.MessageCalls().size(), 1u);
        EXPECT_EQ(popups.MessageCalls()[0].text, "The image list " + (folder_ / "series.lst").string() +
                                                     " names 1 image; at least 2 are needed.");
        EXPECT_EQ(popups.MessageCalls()[0].title, "Process All points");
    }
    EXPECT_FALSE(Exists("tmp"));
    // Just the files ThreeImages made: a command refused at this point adds nothing to the folder.
    EXPECT_EQ(FilesIn("."), (std::vector<std::string>{"1.img", "2.img", "3.img", "series.lst"}));

    ParamSet absent;
    absent.ListFileName = "absent.lst";
    const std::string absentText =
        "The image list " + (folder_ / "absent.lst").string() + " cannot be read: it does not exist.";
    {
        ScriptedPopups popups;
        TestOnXY(&absent, &report_);
        ASSERT_EQ(popups.MessageCalls().size(), 1u);
        EXPECT_EQ(popups.MessageCalls()[0].text, absentText);
        EXPECT_EQ(popups.MessageCalls()[0].title, "Test on X,Y");
    }
    // The two refused commands together have traced no more than this one line.
    EXPECT_EQ(TraceOut(), "Cancel detect\n");

    // A list with its heading and no entry can be read, so it gets another message than a list
    // that does not exist.
    WriteFile("empty.lst", "Files, A\n");
    ParamSet empty;
    empty.ListFileName = "empty.lst";
    struct Case {
        ParamSet* set;
        std::string text;
    };
    for (const Case& c : {Case{&absent, absentText},
                          Case{&empty, "The image list " + (folder_ / "empty.lst").string() + " names no image."}}) {
        ScriptedPopups popups;
        TestOnMean(c.set, &report_);
        ASSERT_EQ(popups.MessageCalls().size(), 1u) << c.text;
        EXPECT_EQ(popups.MessageCalls()[0].text, c.text);
        EXPECT_EQ(popups.MessageCalls()[0].title, "Test on Mean");
    }
    EXPECT_TRUE(shown.empty());
}

TEST_F(RunCommandsTest, TooFewLoadedImagesAreNotRunAndSaySo) {
    // The list has three entries and so passes the check on its length, but one file is absent and
    // one date is declared missing, which leaves a single image. That is why the stage is
    // TooFewImages and not ListTooShort.
    ParamSet set = ThreeImages({"1.img", "absent.img", "missing"});
    ScriptedPopups popups;
    popups.AnswerMessage(orvi::platform::Answer::Yes);  // go on without absent.img
    ProcessAllPoints(&set, options_, &report_);
    EXPECT_EQ(report_.stage, RunReport::Stage::TooFewImages);
    EXPECT_EQ(report_.loadedCount, 1);
    EXPECT_FALSE(Exists("tmp"));
    EXPECT_NE(TraceErr().find("1 of 3 images could be loaded"), std::string::npos);
    ASSERT_EQ(popups.MessageCalls().size(), 2u);
    // The entry declared missing counts among the 3 but is not named as a failure, because nothing
    // was tried and failed there.
    EXPECT_EQ(popups.MessageCalls()[1].text,
              "1 of 3 images of the list " + (folder_ / "series.lst").string() +
                  " could be loaded; the whole map needs at least 2.\n"
                  "image 2 (absent.img): open absent.img failure");
    EXPECT_EQ(popups.MessageCalls()[1].icon, orvi::platform::Icon::Warning);
}

// No image of the series loads: the tests show no empty figure but say why,
// naming every image.
TEST_F(RunCommandsTest, NoLoadableImageIsToldInsteadOfAnEmptyFigure) {
    ParamSet set = ThreeImages({"gone1.img", "gone2.img"});
    using Command = int (*)(ParamSet*);
    // The pointer type selects the forms of the commands that take the parameter set alone. A
    // default argument would not do, since it is lost in a call through a pointer.
    const std::pair<Command, const char*> commands[] = {
        {&TestOnMean, "Test on Mean"}, {&TestOnXY, "Test on X,Y"}, {&ProcessAllPoints, "Process All points"}};
    for (const auto& [command, title] : commands) {
        ScriptedPopups popups;
        bool picked = false;
        // Stands for the map window and notes whether it was opened. It is removed right after the
        // command because it refers to picked, which lives for one pass of the loop.
        IDAmap::SetDisplay(nullptr, [&](IDAmap&, double*, double*) { picked = true; return 0; });
        command(&set);
        IDAmap::SetDisplay(nullptr, nullptr);
        EXPECT_FALSE(picked) << title;
        EXPECT_TRUE(shown.empty()) << title;
        ASSERT_EQ(popups.MessageCalls().size(), 2u) << title;  // the question, then why
        const std::string text = popups.MessageCalls()[1].text;
        EXPECT_EQ(popups.MessageCalls()[1].title, title);
        EXPECT_NE(text.find((folder_ / "series.lst").string()), std::string::npos) << text;
        EXPECT_NE(text.find("image 1 (gone1.img): open gone1.img failure"), std::string::npos) << text;
        EXPECT_NE(text.find("image 2 (gone2.img): open gone2.img failure"), std::string::npos) << text;
    }
    EXPECT_FALSE(Exists("tmp"));
}

TEST_F(RunCommandsTest, TestOnMeanShowsTheMeanProfile) {
    ParamSet set = ThreeImages();
    // With 8 days between images and the first on day 2, image 2 falls on day 2 + 8 = 10, the
    // value expected in row 2, column 1 below.
    set.SampleRate = 8;
    set.DayOfImage = 2;
    ParamSet before = set;
    TestOnMean(&set, &report_);
    // The command receives a pointer to the caller's parameters, so this makes sure it leaves them
    // as they were.
    EXPECT_EQ(set, before);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().figure, SignalDisplay::kPreparation);
    EXPECT_EQ(shown.front().title, "Signal Moyen");
    const matrix& s = shown.front().signal;
    ASSERT_EQ(s.rows(), 3);
    // Rows and columns count from 1: column 1 holds the day, column 2 the mean. Image 1 gives (10
    // + 20 + 30 + 40 + 50 + 60) / 6 = 35, and image 3, two higher at each pixel, gives 37.
    EXPECT_EQ(s(2, 1), 10.0);
    EXPECT_EQ(s(1, 2), 35.0);
    EXPECT_EQ(s(3, 2), 37.0);
}

TEST_F(RunCommandsTest, TestOnXYProcessesEachPickedPixelUntilTheWindowIsClosed) {
    ParamSet set = ThreeImages();
    int picks = 0;
    std::string pickedTitle;
    // Plays a user who picks two pixels and then closes the window. Returning 1 means that x and y
    // hold a pick; returning 0 ends the command. The count goes up in the first test, so picks is
    // already 1 when the first coordinates are chosen.
    IDAmap::SetDisplay(nullptr, [&](IDAmap& map, double* x, double* y) {
        pickedTitle = map.GetFileName();
        if (picks++ == 2) return 0;
        *x = picks == 1 ? 2.7 : 3.0;
        *y = picks == 1 ? 1.2 : 2.0;
        return 1;
    });
    TestOnXY(&set, &report_);
    EXPECT_EQ(picks, 3);
    std::vector<const ShownSignal*> preparations;
    // A pick may bring up more than one figure, so the preparation figures are taken out to get
    // one per pixel. The pointers hold because no command adds to shown after this.
    for (const ShownSignal& s : shown)
        if (s.figure == SignalDisplay::kPreparation) preparations.push_back(&s);
    ASSERT_EQ(preparations.size(), 2u);
    // The figures are titled with the pixel that was picked.
    EXPECT_EQ(preparations[0]->title, "Signal au coord (2,1)");
    EXPECT_EQ(preparations[1]->title, "Signal au coord (3,2)");
    // Checks that the values come from the pixel in the title: the second value of a line-by-line
    // image is 20 in image 1 and 22 in image 3.
    EXPECT_EQ(preparations[0]->signal(1, 2), 20.0);  // column 2, line 1
    EXPECT_EQ(preparations[0]->signal(3, 2), 22.0);
    EXPECT_EQ(preparations[1]->signal(2, 2), 61.0);  // column 3, line 2
}

TEST_F(RunCommandsTest, TestFromFileProcessesTheChosenSignalFile) {
    fs::create_directory("signals");
    std::string text;
    // 36 lines of a day and a value, the days running 5, 15, up to 355. The value is 0.6 for k
    // from 11 to 24 and 0.1 elsewhere, which makes one clear season.
    for (int k = 0; k < 36; ++k)
        text += std::to_string(k * 10 + 5) + " " + std::to_string(0.1 + (k > 10 && k < 25 ? 0.5 : 0)) + "\n";
    WriteFile("signals/profile.sig", text);
    WriteFile("signals/one.sig", "1\n2\n3\n");
    ParamSet set;
    {
        ScriptedPopups popups;
        popups.ChooseFiles({"signals/profile.sig"});
        TestFromFile(&set);
        ASSERT_EQ(popups.Calls().size(), 1u);
        EXPECT_EQ(popups.Calls()[0].request.filter, "SIGNAL(*.sig)|*.SIG|All Files (*.*)|*.*||");
        EXPECT_TRUE(popups.Calls()[0].request.fileMustExist);
    }
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().title, "profile.sig");
    EXPECT_EQ(shown.front().signal.rows(), 36);
    EXPECT_EQ(fs::current_path().filename(), "signals");  // the dialog moved there

    // Emptied so that the two checks below tell of the refused file and the cancelled dialog
    // alone.
    shown.clear();
    {
        ScriptedPopups popups;
        // Named without its folder, because the first dialog has already moved the current folder
        // to signals.
        popups.ChooseFiles({"one.sig"});
        TestFromFile(&set);  // refused: one column
    }
    EXPECT_TRUE(shown.empty());
    {
        ScriptedPopups popups;
        popups.CancelFileDialog();
        TestFromFile(&set);
    }
    EXPECT_TRUE(shown.empty());
    // The current folder belongs to the whole process, so the move is undone before the test ends.
    fs::current_path(folder_);
}

TEST_F(RunCommandsTest, RunWholeMapStoresTheParameterFileAsRecent) {
    ParamSet set = ThreeImages();
    set.Save("p.ini");
    report_ = RunWholeMap("p.ini", WholeMapStart::Fresh, options_);
    EXPECT_TRUE(report_.paramFileRead);
    // Loaded is also the stage of a run that went through to the end; how the run itself ended is
    // told by wholeMap.outcome.
    EXPECT_EQ(report_.stage, RunReport::Stage::Loaded);
    EXPECT_EQ(report_.wholeMap.outcome, WholeMapStatistics::Outcome::Completed);
    EXPECT_EQ(report_.wholeMap.imagesWritten, 8);
    EXPECT_TRUE(Exists("r_PlateauEndTime.img"));
    // Remembered by its full name.
    EXPECT_EQ(orvi::platform::CurrentSettings().ReadString("Settings", "Recent", "?"),
              (folder_ / "p.ini").string());

    // A parameter file that cannot be read does not stop the call at once: it goes on without a
    // usable list and ends as a list too short, so paramFileRead is what tells the two apart. The
    // name is still stored as the recent one.
    report_ = RunWholeMap("absent.ini", WholeMapStart::Fresh, options_);
    EXPECT_FALSE(report_.paramFileRead);
    EXPECT_EQ(report_.stage, RunReport::Stage::ListTooShort);
    EXPECT_EQ(orvi::platform::CurrentSettings().ReadString("Settings", "Recent", "?"),
              (folder_ / "absent.ini").string());
    EXPECT_NE(TraceErr().find("Error on parameter file : absent.ini not found"), std::string::npos);
}

// The commands work in the parameter file's folder, or in its "Working
// directory", and take relative list entries from its "Images directory":
// never from the folder the program happens to be in.
TEST_F(RunCommandsTest, CommandsWorkInTheParameterFilesFoldersWhateverTheCurrentFolder) {
    const fs::path project = folder_ / "project";
    const fs::path elsewhere = folder_ / "elsewhere";
    struct Case {
        std::string workDir, imageDir;
        fs::path work, images;  // where the list, results and trace files go; where the images are
    };
    // An empty images folder means the working folder. A relative one starts from the parameter
    // file's folder and not from the working folder: with run and ../img2 the images are in
    // project/../img2, which is folder_/img2, where starting from run would have led to
    // project/img2.
    const Case cases[] = {
        {"", "", project, project},
        {"run", "", project / "run", project / "run"},
        {"", "img", project, project / "img"},
        {"run", "../img2", project / "run", folder_ / "img2"},
        {(folder_ / "w").string(), (folder_ / "i").string(), folder_ / "w", folder_ / "i"},
    };
    for (const Case& c : cases) {
        const std::string label = "WorkDir '" + c.workDir + "', ImageDir '" + c.imageDir + "'";
        // Starts each case without the files of the one before, so an old result cannot satisfy a
        // check. From the second case on, elsewhere is still the current folder while it is
        // removed, so the steps up to the next change of folder use full paths.
        fs::remove_all(project);
        fs::remove_all(elsewhere);
        for (const fs::path& folder : {project, elsewhere, c.work, c.images}) fs::create_directories(folder);
        // The helpers write relative to the current folder, so the test moves to the images'
        // folder first and to the list's folder afterwards.
        fs::current_path(c.images);
        ImageSpec setup;
        WriteImage("1.img", setup, {10, 20, 30, 40, 50, 60});
        WriteImage("2.img", setup, {11, 21, 31, 41, 51, 61});
        WriteImage("3.img", setup, {12, 22, 32, 42, 52, 62});
        fs::current_path(c.work);
        WriteList("series.lst", {"1.img", "2.img", "3.img"});
        ParamSet written;
        written.ListFileName = "series.lst";
        written.GenericFileName = "r_";
        written.WorkDir = c.workDir;
        written.ImageDir = c.imageDir;
        written.Save((project / "p.ini").c_str());

        fs::current_path(elsewhere);
        ParamSet set;
        // The parameter file is given by a relative path, which has to be resolved from elsewhere
        // before the command changes folders.
        ASSERT_TRUE(LoadInWorkingFolder(set, "../project/p.ini")) << label;
        shown.clear();
        ScriptedPopups popups;
        TestOnMean(&set, &report_);
        ASSERT_FALSE(shown.empty()) << label;
        // 35 is the mean of image 1, which shows that the list and the images were found in their
        // separate folders.
        EXPECT_EQ(shown.front().signal(1, 2), 35.0) << label;
        ProcessAllPoints(&set, options_, &report_);
        EXPECT_EQ(report_.wholeMap.outcome, WholeMapStatistics::Outcome::Completed) << label;
        EXPECT_TRUE(fs::exists(c.work / "r_OnsetTime.img")) << label;
        EXPECT_TRUE(fs::exists(c.work / "stdout.txt")) << label;
        ASSERT_FALSE(popups.MessageCalls().empty()) << label;
        EXPECT_NE(popups.MessageCalls().back().text.find("written in " + c.work.string() + ".\n"),
                  std::string::npos)
            << label << "\n" << popups.MessageCalls().back().text;
        // Nothing lands where the program was, and it is still there.
        EXPECT_EQ(fs::current_path(), elsewhere) << label;
        // An empty folder also means that no trace file was started here. If one was, its text is
        // printed with the failure.
        EXPECT_EQ(FilesIn(elsewhere.string()), std::vector<std::string>{})
            << label << "\n" << ReadFile(elsewhere / "stderr.txt");
        if (c.images != c.work) {
            EXPECT_FALSE(fs::exists(c.images / "series.lst")) << label;
        }
    }
    fs::current_path(folder_);
}

// Test from File moves the current folder to the signal file's (the file
// dialog does): the next commands still work in the parameter file's folder.
TEST_F(RunCommandsTest, AFileDialogMovingTheCurrentFolderDoesNotMoveTheRuns) {
    ParamSet set = ThreeImages();
    set.Save((folder_ / "p.ini").c_str());  // the dialog names its file by its full path
    fs::create_directory("signals");
    std::string text;
    for (int k = 0; k < 36; ++k)
        text += std::to_string(k * 10 + 5) + " " + std::to_string(0.1 + (k > 10 && k < 25 ? 0.5 : 0)) + "\n";
    WriteFile("signals/profile.sig", text);
    ScriptedPopups popups;
    popups.ChooseFiles({"signals/profile.sig"});
    TestFromFile(&set);
    ASSERT_EQ(fs::current_path(), folder_ / "signals");
    ASSERT_FALSE(shown.empty());
    // The figure of the signal file has to go, or the next check would pass without TestOnMean
    // showing anything.
    shown.clear();
    TestOnMean(&set, &report_);
    EXPECT_FALSE(shown.empty());
    ProcessAllPoints(&set, options_, &report_);
    EXPECT_EQ(report_.wholeMap.outcome, WholeMapStatistics::Outcome::Completed);
    EXPECT_TRUE(fs::exists(folder_ / "r_OnsetTime.img"));
    // The signal test's trace text went to the parameter file's folder too.
    EXPECT_EQ(FilesIn("."), std::vector<std::string>{"profile.sig"});
    fs::current_path(folder_);
}

TEST_F(RunCommandsTest, AWorkingFolderThatCannotBeEnteredIsToldAndNothingRuns) {
    ParamSet set = ThreeImages();
    // A working folder that does not exist is reported and not made, unlike the results folder.
    // The name is taken from the folder of p.ini.
    set.WorkDir = "nowhere";
    set.Save("p.ini");
    using Command = int (*)(ParamSet*);
    // The cast selects the form that takes the parameter set alone. All three commands must stop
    // in the same way, with one box and before any loading.
    for (Command command : {Command(&TestOnMean), Command(&TestOnXY), Command(&ProcessAllPoints)}) {
        ScriptedPopups popups;
        command(&set);
        ASSERT_EQ(popups.MessageCalls().size(), 1u);
        EXPECT_EQ(popups.MessageCalls()[0].text, "The working folder " + (folder_ / "nowhere").string() +
                                                     " cannot be used: No such file or directory");
    }
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(Exists("tmp"));
    EXPECT_FALSE(Exists("r_OnsetTime.img"));
}

// Another run holding the folder is said before resuming is offered, naming
// the folder by its full path; the checkpoint stays for later.
TEST_F(RunCommandsTest, AFolderHeldByAnotherRunIsToldBeforeResumingIsOffered) {
    ParamSet set = ThreeImages();
    set.Save("p.ini");
    {
        // Cancelling after the first line leaves the checkpoint that the rest of the test needs.
        RecordingViews views("Processing", 1);
        ScriptedPopups quiet;
        ProcessAllPoints(&set, options_, &report_);
    }
    ASSERT_TRUE(CanResume(set));
    // Another process's run holds the folder.
    const int other = ::open(".", O_RDONLY | O_DIRECTORY);
    // A flock lock belongs to the opened file and not to the process, so a lock taken here shuts
    // out the run in the same program just as another process would. LOCK_NB makes the call fail
    // at once if the folder is still held, so it also shows that the cancelled run let go of it.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ScriptedPopups popups;
    ProcessAllPoints(&set, options_, &report_);
    // One box and no more: the offer to resume must not appear while the folder is held.
    ASSERT_EQ(popups.MessageCalls().size(), 1u) << popups.MessageCalls().back().text;
    EXPECT_EQ(popups.MessageCalls()[0].text, "Another run is working in the folder " + folder_.string() +
                                                 ".\nWait until it ends, or run in another folder.");
    EXPECT_EQ(report_.wholeMap.outcome, WholeMapStatistics::Outcome::Busy);
    ::close(other);
    EXPECT_TRUE(CanResume(set));
}

// A resume refused because an input changed tells only what this attempt
// did: none of the counts of the interrupted run.
TEST_F(RunCommandsTest, ARefusedResumeShowsNothingOfAnEarlierRun) {
    ParamSet set = ThreeImages();
    set.Save("p.ini");
    {
        RecordingViews views("Processing", 1);
        ScriptedPopups quiet;
        ProcessAllPoints(&set, options_, &report_);
    }
    ASSERT_EQ(report_.wholeMap.outcome, WholeMapStatistics::Outcome::Cancelled);
    // Makes the later check for 0 mean something: the interrupted run did finish a line, and that
    // count must not come back.
    ASSERT_GT(report_.wholeMap.linesDone, 0);
    // The same images in another order: the files are unchanged, but dates 2 and 3 now have each
    // other's image, so the lines already done no longer fit the list.
    WriteList("series.lst", {"1.img", "3.img", "2.img"});  // the list changed since
    ScriptedPopups popups;
    popups.AnswerMessage(orvi::platform::Answer::Yes);
    ProcessAllPoints(&set, options_, &report_);
    EXPECT_EQ(report_.wholeMap.outcome, WholeMapStatistics::Outcome::ResumeRefused);
    EXPECT_EQ(report_.wholeMap.linesDone, 0);
    // The offer to resume comes first and is answered Yes; the refusal follows as the second box.
    ASSERT_EQ(popups.MessageCalls().size(), 2u);
    const orvi::platform::headless::PopupCall word = popups.MessageCalls()[1];
    EXPECT_EQ(word.text.rfind("The run stopped: ", 0), 0u) << word.text;
    EXPECT_EQ(word.text.find("pixels processed"), std::string::npos) << word.text;
    EXPECT_EQ(word.icon, orvi::platform::Icon::Warning);
}

// The bundled example gives the same files, byte for byte, on 1, 2 and 3 threads.
TEST_F(RunCommandsTest, ExampleResultsDoNotDependOnTheThreadCount) {
    const fs::path example = SourceDir() / "examples" / "sahel";
    ASSERT_TRUE(fs::exists(example / "sahel.ini")) << example;
    std::vector<std::vector<std::string>> runs;
    for (int threads : {1, 2, 3}) {
        // A folder for each thread count, so that no run finds the results, trace files or
        // checkpoint of another.
        fs::path work = folder_ / ("run" + std::to_string(threads));
        fs::create_directories(work / "results");
        for (const auto& entry : fs::directory_iterator(example))
            if (entry.is_regular_file() && entry.path().extension() != ".txt" &&
                entry.path().filename() != "tmp")
                fs::copy_file(entry.path(), work / entry.path().filename());
        fs::current_path(work);
        options_.threads = threads;
        report_ = RunWholeMap("sahel.ini", WholeMapStart::Fresh, options_);
        // Trace text may still be waiting to be written, and the trace files are read right after
        // this.
        FlushTraces();
        ASSERT_EQ(report_.wholeMap.outcome, WholeMapStatistics::Outcome::Completed);
        std::vector<std::string> files;
        // The order matters for the checks below: index 0 is tmp, 1 is stdout.txt, 2 is
        // stderr.txt, and the result images follow from 3.
        for (const char* name : {"tmp", "stdout.txt", "stderr.txt"}) files.push_back(ReadFile(name));
        for (const std::string& name : FilesIn("results")) files.push_back(ReadFile("results/" + name));
        runs.push_back(files);
        fs::current_path(folder_);
    }
    ASSERT_EQ(runs[0].size(), 3u + 8u);
    // One byte for each pixel and date: 256 x 256 x 36 = 2359296. The date listed as missing has
    // its place too, although it has no image.
    EXPECT_EQ(runs[0][0].size(), 256u * 256u * 36u);
    // Both kinds of message occur in the trace, so comparing stdout.txt also checks that lines
    // about single pixels come out in the same order on several threads.
    EXPECT_NE(runs[0][1].find("Detection failure"), std::string::npos);
    EXPECT_NE(runs[0][1].find("Too much missing"), std::string::npos);
    for (size_t i = 0; i < runs[0].size(); ++i) {
        // Compared inside EXPECT_TRUE so that a failure prints the index of the file and not
        // megabytes of binary content.
        EXPECT_TRUE(runs[1][i] == runs[0][i]) << "file " << i << " differs on 2 threads";
        EXPECT_TRUE(runs[2][i] == runs[0][i]) << "file " << i << " differs on 3 threads";
    }
}

}  // namespace
