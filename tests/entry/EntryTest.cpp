/*
 * Drives the desktop entry points through their real windows and checks what they show, write and
 * remember. The EntryTest fixture gives a test a temporary current folder, a settings folder of
 * its own and scripted answers for message boxes and file dialogs. An entry point does not return
 * while its dialog is open, so a test first queues what to do in the dialog and which answers to
 * give, and only then makes the call. Answers are used in the order they were queued. Afterwards
 * the test looks at the trace texts, the result images, the recorded popups and the "Recent"
 * setting.
 */
#include "entry/Orvi.h"
#include "gui/DirDialog.h"
#include "gui/DlgFile.h"
#include "gui/ParamDlg.h"
#include "gui/ProgressWindow.h"
#include "maps/TimeSerieMap.h"
#include "platform/Settings.h"
#include "plot/Figure.h"
#include "plot/WinGraph.h"
#include "progress/ProgDlg.h"
#include "platform/headless/ScriptedPopups.h"
#include "support/ModalWindows.h"
#include "support/TestFolder.h"
#include "TestOrviDlg.h"
#include "ui_ParamDlg3001.h"
#include "ui_ProgDlg3002.h"
#include "ui_TestOrvi102.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using orvi::platform::Answer;
using orvi::platform::FileRequest;
using orvi::platform::FileSettingsStore;
using orvi::platform::SettingsFilePath;
using orvi::platform::headless::ScriptedPopups;
using orvi::testing::InTempFolder;
using orvi::testing::ReadFile;
using orvi::testing::SourceDir;
using orvi::testing::WhenModalOpens;
using orvi::testing::WhenOtherModalOpens;
using orvi::testing::WriteFile;

namespace {

// Returns the text from the first place where key occurs up to the end of that line, or "" when
// key is absent. A last line without a newline works too, because substr cuts the oversized length
// at the end of the text.
std::string Line(const std::string& text, const std::string& key) {
    auto at = text.find(key);
    return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
}

}  // namespace

// The environment, the last dialog folder and the application object belong to the whole process,
// so SetUp has to bring them to a known state for each test.
class EntryTest : public InTempFolder {
protected:
    void SetUp() override {
        // The base class comes first: folder_ is needed for the settings path below.
        InTempFolder::SetUp();
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // Remembers unset apart from empty, so that TearDown can restore either one exactly.
        hadConfig_ = old != nullptr;
        // Copied because setenv may invalidate the pointer that getenv returned.
        if (old) oldConfig_ = old;
        setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
        // Static state, which would otherwise carry over from the test before.
        CDirDialog::ResetLastFolder();
        popups_ = std::make_unique<ScriptedPopups>();
        COrviApp::Instance().PrepareWindows();
    }
    void TearDown() override {
        // Undoes SetUp in reverse order. GoogleTest also calls this after a failed check, so the
        // changed environment does not reach later tests.
        popups_.reset();
        if (hadConfig_) setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
        InTempFolder::TearDown();
    }
    // "Recent" as the company store holds it.
    std::string Recent() {
        return FileSettingsStore(SettingsFilePath("OrviLab", "Orvi"))
            .ReadString("Settings", "Recent", "<none>");
    }
    // Has to be called before the entry point, which picks its parameter file from this setting.
    void SetRecent(const std::string& name) {
        FileSettingsStore(SettingsFilePath("OrviLab", "Orvi")).WriteString("Settings", "Recent", name);
    }
    // The first `count` images of the bundled example, their list and a
    // parameter file naming them.
    void CopyExample(int count, const std::string& ini = "p.ini") {
        fs::path example = SourceDir() / "examples" / "sahel";
        // A second place to look, for when the source folder in use holds no example.
        if (!fs::exists(example)) example = fs::path(ORVI_ENTRY_SOURCE_DIR) / "examples" / "sahel";
        // A header, then one numbered line per image: a count of 2 adds "1, d01.img" and "2,
        // d02.img".
        std::string list = "Files, A\n";
        for (int i = 1; i <= count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "d%02d.img", i);
            // Throws when the example has fewer images than count, which ends the test at once.
            fs::copy_file(example / name, folder_ / name);
            list += std::to_string(i) + ", " + name + "\n";
        }
        WriteFile("p.lst", list);
        fs::create_directory("results");
        WriteFile(ini, "ListFileName = \"p.lst\"\nGenericFileName = \"results/r_\"\n");
    }
    // Counts only files ending in .img directly inside results. The folder must exist, because the
    // iterator throws otherwise, so CopyExample has to come first.
    int ResultImages() {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(folder_ / "results")) n += entry.path().extension() == ".img";
        return n;
    }
    ScriptedPopups& Popups() { return *popups_; }

private:
    std::unique_ptr<ScriptedPopups> popups_;
    bool hadConfig_ = false;
    std::string oldConfig_;
};

TEST_F(EntryTest, FirstOrviCallShowsANewSetAndStoresNew) {
    QString title;
    bool stayedAfterCancelledSave = false;
    WhenModalOpens([&](QWidget* modal) {
        title = modal->windowTitle();
        // Exit on the new set asks; Save with a cancelled Save As stays.
        QAction* exit = qobject_cast<CParamDlg*>(modal)->Controls().actionExit;
        // Uses two answers, Save and then the cancelled file dialog. A new set has no file to go
        // to, so the exit is given up.
        exit->trigger();
        stayedAfterCancelledSave = modal->isVisible();
        exit->trigger();  // now Discard
    });
    // Queued in the order of use: the first exit takes the first two, the second exit takes
    // Discard.
    Popups().AnswerMessage(Answer::Save);
    Popups().CancelFileDialog();
    Popups().AnswerMessage(Answer::Discard);
    EXPECT_EQ(Orvi(), 0);
    EXPECT_EQ(title, "New");
    EXPECT_TRUE(stayedAfterCancelledSave);
    ASSERT_EQ(Popups().Calls().size(), 3u);
    // Call 0 is the question, call 1 the Save As dialog and call 2 the second question.
    EXPECT_EQ(Popups().Calls()[1].request.kind, FileRequest::Kind::Save);
    EXPECT_TRUE(Popups().AllAnswersUsed());
    EXPECT_EQ(TraceErr(), "Error on parameter file : New not found program exit ...");
    // The name is stored even though no file was ever written.
    EXPECT_EQ(Recent(), "New");
    EXPECT_TRUE(COrviApp::Instance().SettingsStoreOpen());
}

TEST_F(EntryTest, OrviOpensTheRecentFileAndStoresWhatWasSavedLast) {
    WriteFile("cam.ini", "SampleRate = 16\n");
    SetRecent((folder_ / "cam.ini").string());
    WhenModalOpens([&](QWidget* modal) {
        auto* dialog = qobject_cast<CParamDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle().toStdString(), (folder_ / "cam.ini").string());
        EXPECT_EQ(dialog->Controls().sampleRateSpin->value(), 16);
        // Takes other.ini from the queue below. From here on that is the file of the dialog, which
        // is why Recent ends up naming it and not cam.ini.
        dialog->OnFileSaveAs();
        // Ctrl+Return accepts the dialog; plain Return and Enter are kept from doing so.
        QTest::keyClick(modal, Qt::Key_Return, Qt::ControlModifier);
    });
    Popups().ChooseFiles({"other.ini"});
    EXPECT_EQ(Orvi(), 0);
    EXPECT_EQ(Recent(), (folder_ / "other.ini").string());
    // The 16 was read from cam.ini, so the values travel with the new name. The writer pads the
    // key to align the equals signs.
    EXPECT_EQ(Line(ReadFile(folder_ / "other.ini"), "SampleRate"), "SampleRate       = 16");
}

TEST_F(EntryTest, LaunchWithoutFileNameAlwaysShowsTheDialog) {
    WriteFile("last.ini", "DayOfImage = 3\n");
    SetRecent("last.ini");
    int shown = 0;
    WhenModalOpens([&](QWidget* modal) {
        ++shown;
        EXPECT_EQ(modal->windowTitle().toStdString(), (folder_ / "last.ini").string());
        QTest::keyClick(modal, Qt::Key_Return, Qt::ControlModifier);
    });
    // The 0 asks for no dialog, but without a file name the dialog is shown all the same.
    EXPECT_EQ(launchIDA(nullptr, 0), 0);
    EXPECT_EQ(shown, 1);
    // The relative name set above comes back as a full path.
    EXPECT_EQ(Recent(), (folder_ / "last.ini").string());
}

TEST_F(EntryTest, LaunchOfAMissingFileShowsItsNameAndDefaults) {
    WhenModalOpens([&](QWidget* modal) {
        auto* dialog = qobject_cast<CParamDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle().toStdString(), (folder_ / "gone.ini").string());
        // The default value, as there was no file to read one from.
        EXPECT_EQ(dialog->Controls().sampleRateSpin->value(), 10);
        QTest::keyClick(modal, Qt::Key_Return, Qt::ControlModifier);
    });
    EXPECT_EQ(launchIDA("gone.ini", 1), 0);
    // The message keeps the name as it was passed, while the title and Recent hold the full path.
    EXPECT_EQ(TraceErr(), "Error on parameter file : gone.ini not found program exit ...");
    EXPECT_EQ(Recent(), (folder_ / "gone.ini").string());
}

TEST_F(EntryTest, LaunchWithoutPromptRunsTheWholeMapWithoutDialog) {
    CopyExample(4);
    EXPECT_EQ(launchIDA("p.ini", 0), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The number of results does not follow the number of images: a series with three readable
    // images also gives eight.
    EXPECT_EQ(ResultImages(), 8);
    EXPECT_EQ(Recent(), (folder_ / "p.ini").string());
    EXPECT_EQ(CurrentProgressWindow(), nullptr);  // the loading windows are gone
}

TEST_F(EntryTest, ProcessAllPointsFromTheDialogWritesTheResults) {
    CopyExample(4);
    SetRecent("p.ini");
    bool ownerDisabled = false;
    WhenModalOpens([&](QWidget* modal) {
        auto* dialog = qobject_cast<CParamDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        // While the progress window is up, the dialog is disabled.
        QTimer watch;
        // A timer of interval 0 fires whenever the event loop turns. The run started below does
        // not return until it ends, so this is how the test sees the state in the middle of it.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // Once true it stays true, so a single sighting during the run is enough.
            if (CurrentProgressWindow()) ownerDisabled = ownerDisabled || !dialog->isEnabled();
        });
        watch.start(0);
        dialog->Controls().actionProcessAllPoints->trigger();
        watch.stop();
        // The run has to give the dialog back, or the user could not go on working in it.
        EXPECT_TRUE(dialog->isEnabled());
        QTest::keyClick(modal, Qt::Key_Return, Qt::ControlModifier);
    });
    EXPECT_EQ(Orvi(), 0);
    EXPECT_EQ(ResultImages(), 8);
    EXPECT_TRUE(ownerDisabled);
}

// Started in another folder, the desktop opens the remembered file and runs
// in its folder: the title is its full path, and Process All points writes
// the results, "tmp" and the trace files beside it.
TEST_F(EntryTest, StartedInAnotherFolderTheRunsStayInTheParameterFilesFolder) {
    CopyExample(4);
    SetRecent((folder_ / "p.ini").string());
    fs::create_directory("elsewhere");
    // Changed only after the example is in place, since CopyExample writes to the current folder.
    fs::current_path(folder_ / "elsewhere");
    // Holds a header and no images, so a run that used it could not give the eight results.
    WriteFile("p.lst", "Files, A\n");  // a list of the same name here is not the one meant
    std::string title;
    WhenModalOpens([&](QWidget* modal) {
        auto* dialog = qobject_cast<CParamDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle().toStdString();
        dialog->Controls().actionProcessAllPoints->trigger();
        // Triggered inside the callback, after the run has returned; Orvi comes back only once the
        // dialog is closed.
        dialog->Controls().actionExit->trigger();
    });
    EXPECT_EQ(Orvi(), 0);
    fs::current_path(folder_);
    EXPECT_EQ(title, (folder_ / "p.ini").string());
    EXPECT_EQ(ResultImages(), 8);
    EXPECT_TRUE(fs::exists(folder_ / "stdout.txt"));
    EXPECT_FALSE(fs::exists(folder_ / "elsewhere" / "stdout.txt"));
    EXPECT_FALSE(fs::exists(folder_ / "elsewhere" / "results"));
    const auto messages = Popups().MessageCalls();
    ASSERT_FALSE(messages.empty());
    // The report of the run is the last message; others may come before it.
    EXPECT_EQ(messages.back().title, "Process All points");
    EXPECT_NE(messages.back().text.find("8 result images written in " + (folder_ / "results").string()),
              std::string::npos)
        << messages.back().text;
}

// The Run menu's pixel trace item decides whether Process All points writes
// the per-pixel text; the command line's setting is left alone.
TEST_F(EntryTest, ProcessAllPointsWritesThePixelTraceOnlyWhenItemIsChecked) {
    CopyExample(4);
    SetRecent((folder_ / "p.ini").string());
    // Either text will do, as both are written for single pixels.
    auto pixelText = [](const std::string& text) {
        return text.find("Detection failure") != std::string::npos ||
               text.find("Too much missing") != std::string::npos;
    };
    // On first and then off in the same process, so a setting that stuck from the first run would
    // be noticed.
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        // Otherwise the second round could read the pixel text of the first.
        fs::remove("stdout.txt");
        WhenModalOpens([&](QWidget* modal) {
            auto* dialog = qobject_cast<CParamDlg*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->PixelTraceAction()->setChecked(on);
            dialog->Controls().actionProcessAllPoints->trigger();
            dialog->Controls().actionExit->trigger();
        });
        EXPECT_EQ(Orvi(), 0);
        EXPECT_EQ(ResultImages(), 8);
        const std::string text = TraceOut();
        // Some trace is expected in both rounds, so an empty file cannot pass for a run without
        // pixel text.
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(pixelText(text), on);
    }
}

TEST_F(EntryTest, TheRunMenuIsBoundToTheRunCommands) {
    // The list does not exist, so neither command gets as far as a computation.
    WriteFile("p.ini", "ListFileName = \"none.lst\"\n");
    SetRecent("p.ini");
    WhenModalOpens([&](QWidget* modal) {
        auto* dialog = qobject_cast<CParamDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->Controls().actionTestFromFile->trigger();  // Test from File: asks for a signal file
        dialog->Controls().actionTestOnXY->trigger();  // Test on X,Y: no list, says so
        QTest::keyClick(modal, Qt::Key_Return, Qt::ControlModifier);
    });
    // Meant for Test from File, the only one of the two commands that opens a file dialog here.
    Popups().CancelFileDialog();
    EXPECT_EQ(Orvi(), 0);
    ASSERT_EQ(Popups().Calls().size(), 2u);
    // The list is named relatively in the file but reported by its full path.
    EXPECT_EQ(Popups().Calls()[1].text,
              "The image list " + (folder_ / "none.lst").string() + " cannot be read: it does not exist.");
    EXPECT_EQ(Popups().Calls()[0].request.filter, "SIGNAL(*.sig)|*.SIG|All Files (*.*)|*.*||");
    EXPECT_TRUE(Popups().Calls()[0].request.fileMustExist);
    // Comes from the cancelled file dialog of Test from File.
    EXPECT_EQ(TraceOut(), "Cancel detect\n");
}

TEST_F(EntryTest, EnterInAFieldNeverEndsTheDialog) {
    WriteFile("p.ini", "SampleRate = 16\n");
    SetRecent("p.ini");
    bool openAfterEnter = false;
    WhenModalOpens([&](QWidget* modal) {
        auto* dialog = qobject_cast<CParamDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        QLineEdit* edit = dialog->Controls().genericNameEdit;
        edit->setFocus();
        QTest::keyClicks(edit, "r_");
        QTest::keyClick(edit, Qt::Key_Return);
        // Qt has two codes, Return for the main key and Enter for the keypad, so both are tried,
        // each in a different field.
        QTest::keyClick(dialog->Controls().sampleRateSpin, Qt::Key_Enter);
        openAfterEnter = dialog->isVisible();
        dialog->Controls().actionExit->trigger();  // modified: asks, Save writes p.ini
    });
    Popups().AnswerMessage(Answer::Save);
    EXPECT_EQ(Orvi(), 0);
    EXPECT_TRUE(openAfterEnter);
    EXPECT_EQ(Line(ReadFile("p.ini"), "GenericFileName"), "GenericFileName  = \"r_\"");
    EXPECT_EQ(Recent(), (folder_ / "p.ini").string());
}

TEST_F(EntryTest, TestFromFileShowsWhyASignalFileCannotBeTested) {
    WriteFile("p.ini", "ListFileName = \"none.lst\"\n");
    SetRecent("p.ini");
    struct Case {
        const char* name;
        const char* content;
        const char* reason;
    };
    const Case cases[] = {
        {"one.sig", "1\n2\n3\n",
         "Signal file one.sig : 1 column(s), at least 2 (day and value) are needed"},
        {"empty.sig", "", "File error : empty.sig"},
        {"blank.sig", "\n  \n\n",
         "Signal file blank.sig : 0 column(s), at least 2 (day and value) are needed"},
        {"words.sig", "day value\n5 0.2\n15 n/a\n",
         "Signal file words.sig : line 3, field 2 (\"n/a\") is not a number"},
    };
    for (const Case& c : cases) WriteFile(c.name, c.content);
    WhenModalOpens([&](QWidget* modal) {
        auto* dialog = qobject_cast<CParamDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        for (const Case& c : cases) {
            // Queued just before the trigger that uses it, so each command gets the file of its
            // own case.
            Popups().ChooseFiles({(folder_ / c.name).string()});
            dialog->Controls().actionTestFromFile->trigger();
        }
        QTest::keyClick(modal, Qt::Key_Return, Qt::ControlModifier);
    });
    EXPECT_EQ(Orvi(), 0);
    const auto messages = Popups().MessageCalls();
    // One message per case, which also shows that file dialogs are not among the message calls.
    ASSERT_EQ(messages.size(), std::size(cases));
    for (size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(messages[i].title, "Test from File");
        // The reason names the file by its full path.
        std::string reason = cases[i].reason;
        // Swaps the first mention of the name for its full path: "File error : empty.sig" becomes
        // "File error : " and the path. The first line of the message keeps the short name.
        reason.replace(reason.find(cases[i].name), std::strlen(cases[i].name), (folder_ / cases[i].name).string());
        EXPECT_EQ(messages[i].text, std::string("Cannot test the signal file ") + cases[i].name + ":\n" + reason);
    }
}

// One start-up function connects the desktop: what the entry points show
// goes to Qt windows.
TEST_F(EntryTest, TheEntryPointsInstallTheDesktopServices) {
    // The hooks were set by PrepareWindows in SetUp, so no entry point needs to run here.
    EXPECT_EQ(CurrentPlotHooks().dark_dialog_colours, &COrviApp::DarkDialogColours);
    EXPECT_EQ(CurrentPlotHooks().normal_dialog_colours, &COrviApp::NormalDialogColours);
    {
        CProgDlg progress("Loading IDAmap", 0, 4, "Map");
        progress.Create(nullptr);
        ASSERT_NE(CurrentProgressWindow(), nullptr);
        EXPECT_EQ(CurrentProgressWindow()->windowTitle(), "Loading IDAmap");
    }
    EXPECT_EQ(CurrentProgressWindow(), nullptr);
}

TEST_F(EntryTest, CancelDuringLoadingWritesNoResult) {
    CopyExample(4);
    SetRecent("p.ini");
    WhenModalOpens([&](QWidget* modal) {
        auto* dialog = qobject_cast<CParamDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        QTimer press;
        // Presses Cancel as soon as a progress window exists. It has to be a timer, because the
        // trigger below does not return before the run is over.
        QObject::connect(&press, &QTimer::timeout, [&] {
            if (CProgWindow* window = CurrentProgressWindow())
                window->Controls().cancelButton->click();
        });
        press.start(0);
        dialog->Controls().actionProcessAllPoints->trigger();
        press.stop();
        EXPECT_TRUE(dialog->isEnabled());
        QTest::keyClick(modal, Qt::Key_Return, Qt::ControlModifier);
    });
    EXPECT_EQ(Orvi(), 0);
    EXPECT_EQ(ResultImages(), 0);
    // The working file must not be left behind either.
    EXPECT_FALSE(fs::exists("tmp"));
}

TEST_F(EntryTest, FixedRunCancelledAtTheDialogWritesCancelDetect) {
    // This entry point takes no arguments and reads the fixed name Cam.ini from the current
    // folder.
    WriteFile("Cam.ini", "ListFileName = \"none.lst\"\n");
    WhenModalOpens([](QWidget* modal) { qobject_cast<CParamDlg*>(modal)->Controls().actionExit->trigger(); });
    // Returns 0 although the dialog was left by Exit; the cancel shows only in the trace.
    EXPECT_EQ(launchIDA2(), 0);
    EXPECT_EQ(TraceOut(), "Cancel detect\n");
    EXPECT_EQ(Recent(), "<none>");  // the fixed runs leave the store alone
}

TEST(OrviVersionTest, VersionBlock) {
    const OrviVersionInfo& version = OrviVersion();
    EXPECT_STREQ(version.fileVersion, "1.0.0.1");
    EXPECT_STREQ(version.productVersion, "1.0.0.1");
    EXPECT_STREQ(version.fileDescription, "Orvi DLL");
    EXPECT_STREQ(version.internalName, "Orvi");
    EXPECT_STREQ(version.originalFileName, "Orvi.DLL");
}

TEST_F(EntryTest, DialogColoursSwitchBetweenBlackAndLightGrey) {
    COrviApp::DarkDialogColours();
    QPalette dark = QApplication::palette("QDialog");
    EXPECT_EQ(dark.color(QPalette::Window), QColor(0, 0, 0));
    EXPECT_EQ(dark.color(QPalette::WindowText), QColor(0, 0, 0));
    // Palettes are set for the whole application, so ending on the normal colours also keeps the
    // dark ones from later tests.
    COrviApp::NormalDialogColours();
    QPalette normal = QApplication::palette("QMessageBox");
    EXPECT_EQ(normal.color(QPalette::Window), QColor(192, 192, 192));
    EXPECT_EQ(normal.color(QPalette::WindowText), QColor(0, 0, 0));
}

TEST_F(EntryTest, FixedRunFourWithOneImageShowsIt) {
    CopyExample(1);
    QString graphTitle;
    WhenModalOpens([&](QWidget* modal) {
        auto* dialog = qobject_cast<CParamDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "New");
        dialog->Controls().listFileEdit->setText("p.lst");
        dialog->OnRun(4);  // nothing is bound here: the fields are only taken
        // Queued while the first dialog is still open. Passing that dialog keeps the callback from
        // taking it for the graph.
        WhenOtherModalOpens(modal, [&](QWidget* graph) {
            graphTitle = graph->windowTitle();
            // The graph is modal, so launchIDA4 would not return while it stays open.
            graph->close();
        });
        QTest::keyClick(modal, Qt::Key_Return, Qt::ControlModifier);
    });
    Popups().AnswerMessage(Answer::Discard);  // the new set is modified: OK asks first
    EXPECT_EQ(launchIDA4(), 0);
    // The image name, then what the map display writes while it shows it.
    const std::string out = TraceOut();
    // "d01.img" and its newline are eight characters, so this compares the whole first line.
    EXPECT_EQ(out.substr(0, 8), "d01.img\n");
    EXPECT_NE(out.find("256"), std::string::npos);
    EXPECT_FALSE(graphTitle.isEmpty());
    EXPECT_EQ(CurrentProgressWindow(), nullptr);
}

TEST_F(EntryTest, FixedRunFourWarnsWithItsOwnTextsAndRunsTheWholeMap) {
    CopyExample(3);
    // An image that fails to load (a date declared "missing" is no format difference).
    WriteFile("p.lst", "Files, A\n1, d01.img\n2, absent.img\n3, d02.img\n4, d03.img\n");
    WhenModalOpens([&](QWidget* modal) {
        auto* dialog = qobject_cast<CParamDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        // The list is only typed into the new set and never saved, so the run has to use the
        // values of the dialog.
        dialog->Controls().listFileEdit->setText("p.lst");
        dialog->Controls().genericNameEdit->setText("results/f_");
        dialog->OnRun(2);  // unbound here: the fields are only taken
        QTest::keyClick(modal, Qt::Key_Return, Qt::ControlModifier);
    });
    Popups().AnswerMessage(Answer::Discard);  // the new set is modified: OK asks first
    EXPECT_EQ(launchIDA4(), 0);
    // One question from the dialog about the changed set, then one warning about the series.
    ASSERT_EQ(Popups().MessageCalls().size(), 2u);
    EXPECT_EQ(Popups().MessageCalls()[0].buttons, orvi::platform::Buttons::SaveDiscardCancel);
    EXPECT_EQ(Popups().MessageCalls()[1].text, "Some of images in the serie have different format");
    EXPECT_EQ(Popups().MessageCalls()[1].title, "IDA serie error...");
    // No answer is queued for this warning, and the results below show that the run goes on.
    EXPECT_EQ(Popups().MessageCalls()[1].buttons, orvi::platform::Buttons::OkCancel);
    EXPECT_EQ(ResultImages(), 8);
}

TEST_F(EntryTest, FixedRunFourCancelledWhileLoadingRunsNothing) {
    CopyExample(3);
    WhenModalOpens([&](QWidget* modal) {
        auto* dialog = qobject_cast<CParamDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->Controls().listFileEdit->setText("p.lst");
        dialog->OnRun(2);
        QTest::keyClick(modal, Qt::Key_Return, Qt::ControlModifier);
    });
    Popups().AnswerMessage(Answer::Discard);
    // Outside the callback this time: loading starts only after the dialog has closed, so the
    // timer has to outlive it. While the dialog is open it finds no progress window and does
    // nothing.
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [] {
        if (CProgWindow* window = CurrentProgressWindow()) window->Controls().cancelButton->click();
    });
    press.start(0);
    EXPECT_EQ(launchIDA4(), 0);
    press.stop();
    EXPECT_EQ(ResultImages(), 0);
    // Cancelled during loading, the run has not yet left a working file.
    EXPECT_FALSE(fs::exists("tmp"));
    EXPECT_EQ(CurrentProgressWindow(), nullptr);
}

TEST_F(EntryTest, TestHarnessButtonsAndTexts) {
    CTestOrviDlg harness;
    // The button is found by its object name. findChild gives null for an unknown name and the
    // result is used at once, so the names here must match the form.
    auto& ui = *harness.findChild<QPushButton*>("orviCamIniNoPromptButton");
    EXPECT_EQ(harness.windowTitle(), "TestOrvi");
    EXPECT_EQ(harness.findChild<QPushButton*>("orviCamIniButton")->text(), "Orvi(\"cam.ini\")");
    EXPECT_EQ(harness.findChild<QPushButton*>("cancelButton")->text(), "Annuler");
    EXPECT_NE(harness.findChild<QLabel*>("labelIntro")->text().indexOf(
                  "Orvi ( char * filename=NULL, int promt=1 )"),
              -1);
    // No Cam.ini here: only the not-found message, no dialog.
    ui.click();
    EXPECT_EQ(TraceErr(), "Error on parameter file : Cam.ini not found program exit ...");
    // The name is remembered even though the file was not found.
    EXPECT_EQ(Recent(), (folder_ / "Cam.ini").string());
    QString aboutTitle;
    // Has to be queued before the trigger, which returns only when the About box is closed.
    WhenModalOpens([&](QWidget* modal) {
        aboutTitle = modal->windowTitle();
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    harness.findChild<QAction*>("actionAbout")->trigger();
    EXPECT_EQ(aboutTitle, "A propos de TestOrvi");
}
