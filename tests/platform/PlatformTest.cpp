/*
 * Checks the platform layer as it works without a window system: file filters, message boxes, file
 * dialogs, UI hooks and the settings file. The scripted backends make themselves current when
 * constructed, so free functions such as MessageBox, FileDialog and PumpMessages reach them and
 * use up the queued answers in order. That state is global, so a scripted object has to live just
 * as long as the calls it should answer. The dialog and settings store tests run in a temporary
 * folder.
 */
#include "platform/Popups.h"
#include "platform/Settings.h"
#include "platform/Ui.h"
#include "platform/headless/PrintingPopups.h"
#include "platform/headless/ScriptedPopups.h"
#include "support/TestFolder.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <utility>

namespace fs = std::filesystem;
using namespace orvi::platform;
using orvi::platform::headless::PopupCall;
using orvi::platform::headless::PrintingPopups;
using orvi::platform::headless::ScriptedPopups;
using orvi::platform::headless::ScriptedUi;
using orvi::testing::InTempFolder;
using orvi::testing::ReadFile;
using orvi::testing::WriteFile;

// The filter is a flat run of description and pattern fields between bars, taken in pairs. One
// pattern field may hold several patterns: "*.a; *.b" gives two, without the blank after the
// semicolon. An empty filter gives no entry, and a last pair without its closing bars still
// counts.
TEST(ParseFilter, SplitsDescriptionsAndPatterns) {
    struct Case {
        const char* filter;
        std::vector<FileFilter> expected;
    };
    const Case cases[] = {
        {"Text(*.ini)|*.INI|All Files (*.*)|*.*||",
         {{"Text(*.ini)", {"*.INI"}}, {"All Files (*.*)", {"*.*"}}}},
        {"IDA(*.pic)|*.PIC|IDA(*.img)|*.IMG|All Files (*.*)|*.*||",
         {{"IDA(*.pic)", {"*.PIC"}}, {"IDA(*.img)", {"*.IMG"}}, {"All Files (*.*)", {"*.*"}}}},
        {"Both|*.a; *.b||", {{"Both", {"*.a", "*.b"}}}},
        {"", {}},
        {"Unfinished|*.x", {{"Unfinished", {"*.x"}}}},
    };
    for (const Case& c : cases) {
        std::vector<FileFilter> got = ParseFilter(c.filter);
        ASSERT_EQ(got.size(), c.expected.size()) << c.filter;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].description, c.expected[i].description) << c.filter;
            EXPECT_EQ(got[i].patterns, c.expected[i].patterns) << c.filter;
        }
    }
}

class FileDialogTest : public InTempFolder {};

// FileDialog finishes what the backend answers: "sub/params" has no extension, so "ini" is added,
// and the path comes back absolute, as start/sub/params.ini.
TEST_F(FileDialogTest, OkMakesTheChosenFilesFolderCurrentAndAddsTheDefaultExtension) {
    fs::create_directory("sub");
    const fs::path start = fs::current_path();
    ScriptedPopups popups;
    popups.ChooseFiles({"sub/params"});
    FileRequest request;
    request.kind = FileRequest::Kind::Save;
    request.defaultExtension = "ini";
    FileChoice choice = FileDialog(nullptr, request);
    ASSERT_TRUE(choice.ok);
    ASSERT_EQ(choice.paths.size(), 1u);
    EXPECT_EQ(fs::path(choice.paths[0]), start / "sub" / "params.ini");
    EXPECT_EQ(fs::current_path(), fs::canonical(start / "sub"));
    ASSERT_EQ(popups.Calls().size(), 1u);
    EXPECT_EQ(popups.Calls()[0].request.defaultExtension, "ini");
}

// The default extension is for saving under a name that has none. "a.txt" has one already, and the
// second request, whose kind is left at its default, is an open dialog, where "b" must stay "b".
TEST_F(FileDialogTest, ANameWithAnExtensionAndOpenDialogsKeepTheirName) {
    ScriptedPopups popups;
    popups.ChooseFiles({"a.txt"});
    popups.ChooseFiles({"b", "c"});
    FileRequest save;
    save.kind = FileRequest::Kind::Save;
    save.defaultExtension = "lst";
    EXPECT_EQ(fs::path(FileDialog(nullptr, save).paths[0]).filename(), "a.txt");
    FileRequest open;
    open.defaultExtension = "lst";
    open.multiSelect = true;
    FileChoice choice = FileDialog(nullptr, open);
    ASSERT_EQ(choice.paths.size(), 2u);
    EXPECT_EQ(fs::path(choice.paths[0]).filename(), "b");
    EXPECT_EQ(fs::path(choice.paths[1]).filename(), "c");
}

TEST_F(FileDialogTest, CancelLeavesTheCurrentFolder) {
    fs::create_directory("sub");
    const fs::path start = fs::current_path();
    ScriptedPopups popups;
    // A queued cancel counts as an answer, so Unanswered stays 0 until the second call finds the
    // queue empty.
    popups.CancelFileDialog();
    EXPECT_FALSE(FileDialog(nullptr, FileRequest{}).ok);
    EXPECT_EQ(fs::current_path(), start);
    EXPECT_EQ(popups.Unanswered(), 0);
    // No answer queued: cancelled and counted.
    EXPECT_FALSE(FileDialog(nullptr, FileRequest{}).ok);
    EXPECT_EQ(popups.Unanswered(), 1);
}

// Two answers serve three messages. The third falls back to the first of its buttons, Yes, and is
// the one counted as unanswered; it is recorded and reported to on_call like the others.
TEST(ScriptedPopupsTest, RecordsMessagesAndAnswersInOrder) {
    ScriptedPopups popups;
    popups.AnswerMessage(Answer::Cancel);
    popups.AnswerMessage(Answer::No);
    std::string seen;
    popups.on_call = [&](const PopupCall& call) { seen += call.title + ";"; };
    EXPECT_EQ(MessageBox(nullptr, "text 1", "title 1", Buttons::OkCancel), Answer::Cancel);
    EXPECT_EQ(MessageBox(nullptr, "text 2", "title 2", Buttons::YesNo), Answer::No);
    EXPECT_EQ(MessageBox(nullptr, "text 3", "title 3", Buttons::YesNo), Answer::Yes);
    EXPECT_EQ(seen, "title 1;title 2;title 3;");
    ASSERT_EQ(popups.MessageCalls().size(), 3u);
    EXPECT_EQ(popups.MessageCalls()[1].text, "text 2");
    EXPECT_EQ(popups.MessageCalls()[1].buttons, Buttons::YesNo);
    EXPECT_EQ(popups.Unanswered(), 1);
}

// Backends nest like a stack: each puts back the one it found. They must therefore go in the
// reverse order of their making, which the scopes ensure.
TEST(ScriptedPopupsTest, RestoresThePreviousBackendWhenDestroyed) {
    Popups* before = &CurrentPopups();
    {
        ScriptedPopups outer;
        {
            ScriptedPopups inner;
            EXPECT_EQ(&CurrentPopups(), &inner);
        }
        EXPECT_EQ(&CurrentPopups(), &outer);
    }
    EXPECT_EQ(&CurrentPopups(), before);
    EXPECT_FALSE(HasInstalledPopups());
}

// Whoever answers without a person (the built-in popups, the scripted ones
// with nothing queued, the command line's printed ones) takes the first button.
TEST(FirstButtonTest, EveryBackendWithoutAPersonAnswersTheFirstButton) {
    const std::pair<Buttons, Answer> cases[] = {
        {Buttons::Ok, Answer::Ok},
        {Buttons::OkCancel, Answer::Ok},
        {Buttons::YesNo, Answer::Yes},
        {Buttons::YesNoCancel, Answer::Yes},
        {Buttons::SaveDiscardCancel, Answer::Save},
    };
    std::ostringstream printed;
    PrintingPopups printing(printed, false);
    for (const auto& [buttons, first] : cases) {
        EXPECT_EQ(FirstButton(buttons), first);
        EXPECT_EQ(MessageBox(nullptr, "t", "T", buttons), first);  // the built-in popups
        {
            // Its own scope takes it away before the next pass, whose first MessageBox must reach
            // the built-in popups again, and starts the count anew, hence 1 each time.
            ScriptedPopups scripted;
            EXPECT_EQ(MessageBox(nullptr, "t", "T", buttons), first);
            EXPECT_EQ(scripted.Unanswered(), 1);
        }
        EXPECT_EQ(printing.ShowMessage(nullptr, "t", "T", buttons), first);
    }
}

TEST(PrintingPopupsTest, MessagesBecomeWarningLinesAndDialogsAreCancelled) {
    std::ostringstream plain;
    PrintingPopups popups(plain, false);
    popups.ShowMessage(nullptr, "first line\nsecond line", "IDA serie error...", Buttons::OkCancel);
    EXPECT_EQ(plain.str(), "warning: IDA serie error...: first line\n         second line\n");
    // On a terminal the progress bar's line is cleared first.
    std::ostringstream terminal;
    PrintingPopups onTerminal(terminal, true);
    onTerminal.ShowMessage(nullptr, "text", "Title", Buttons::Ok);
    EXPECT_EQ(terminal.str(), "\r\033[Kwarning: Title: text\n");
    FileRequest request;
    EXPECT_FALSE(popups.ChooseFiles(nullptr, request).ok);
    std::string chosen = "unchanged";
    EXPECT_FALSE(popups.BrowseFolder("Image directory", "/data", chosen));
    EXPECT_EQ(chosen, "unchanged");
}

TEST(ScriptedUiTest, PumpsCountsWaitCursorAndTracksDisabledWindows) {
    ScriptedUi ui;
    int pumped = 0;
    ui.on_pump = [&] { ++pumped; };
    PumpMessages();
    PumpMessages();
    EXPECT_EQ(pumped, 2);
    {
        // Wait cursors are counted, not switched: the end of the inner one must not end the wait
        // of the outer one.
        WaitCursor outer;
        WaitCursor inner;
        EXPECT_EQ(ui.wait_depth, 2);
    }
    EXPECT_EQ(ui.wait_depth, 0);
    // Any address will do as a handle, as no real window stands behind it. A window that was not
    // disabled counts as enabled.
    auto window = reinterpret_cast<WindowHandle>(&pumped);
    EXPECT_TRUE(ui.IsWindowEnabled(window));
    ui.EnableWindow(window, false);
    EXPECT_FALSE(ui.IsWindowEnabled(window));
    ui.EnableWindow(window, true);
    EXPECT_TRUE(ui.IsWindowEnabled(window));
}

// Each row is checked both ways. Commas, semicolons, equals signs and a leading blank put the
// value in quotes; backslashes, quotes and tabs are escaped; a leading @ is doubled; UTF-8 stays
// as it is. After a \x escape a following hex digit is escaped too: byte 1 and then "a" becomes
// \x1\x61, because \x1a would read back as one character.
TEST(SettingsText, EscapesLikeQSettingsAndReadsBack) {
    struct Case {
        std::string value;
        std::string written;
    };
    const Case cases[] = {
        {"/home/u/cam.ini", "/home/u/cam.ini"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"x=1;y", "\"x=1;y\""},
        {" lead", "\" lead\""},
        {"C:\\data\\a.ini", "C:\\\\data\\\\a.ini"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"tab\there", "tab\\there"},
        {"@home", "@@home"},
        {std::string("\x01") + "a", "\\x1\\x61"},
        {"d\xc3\xa9j\xc3\xa0", "d\xc3\xa9j\xc3\xa0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeSettingsValue(c.value), c.written) << c.value;
        EXPECT_EQ(UnescapeSettingsValue(c.written), c.value) << c.written;
    }
    // Reading accepts more than writing produces: an unquoted semicolon starts a comment, with the
    // blank before it kept, and \x263a becomes the three UTF-8 bytes of that character.
    EXPECT_EQ(UnescapeSettingsValue("value ; a comment"), "value ");
    EXPECT_EQ(UnescapeSettingsValue("\\x263a"), "\xe2\x98\xba");
}

// Points XDG_CONFIG_HOME into the temporary folder for one test, so that the stores do not write
// to the user's own settings, and puts the old value back afterwards.
class SettingsStoreTest : public InTempFolder {
protected:
    void SetUp() override {
        InTempFolder::SetUp();
        const char* old = std::getenv("XDG_CONFIG_HOME");
        had_ = old != nullptr;
        // Copied at once, as the pointer from getenv may not outlive the setenv below.
        if (old) old_ = old;
        setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    }
    void TearDown() override {
        if (had_) setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
        InTempFolder::TearDown();
    }
    bool had_ = false;
    std::string old_;
};

TEST_F(SettingsStoreTest, PathsFollowTheConfigFolder) {
    EXPECT_EQ(SettingsFilePath("OrviLab", "Orvi"), (folder_ / "config/OrviLab/Orvi.conf").string());
    EXPECT_EQ(SettingsFilePath("", "Orvi"), (folder_ / "config/Orvi.conf").string());
    setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
    EXPECT_EQ(ConfigFolder(), std::string(std::getenv("HOME")) + "/.config");
}

// A write changes the file in place: left keeps its line, Recent is appended to its section, and
// Other becomes a new section at the end after a blank line. Missing keys, and text that is no
// number, give the caller's default.
TEST_F(SettingsStoreTest, WritesReadsAndKeepsOtherEntries) {
    WriteFile("other.conf", "[General]\nkeep=1\n\n[Settings]\nleft=3\n");
    FileSettingsStore store("other.conf");
    EXPECT_EQ(store.ReadInt("Settings", "left", -1), 3);
    EXPECT_EQ(store.ReadInt("Settings", "top", -1), -1);
    EXPECT_EQ(store.ReadString("Settings", "Recent", "New"), "New");
    ASSERT_TRUE(store.WriteString("Settings", "Recent", "/data/a,b.ini"));
    ASSERT_TRUE(store.WriteInt("Settings", "left", -20));
    ASSERT_TRUE(store.WriteInt("Other", "x", 7));
    EXPECT_EQ(ReadFile("other.conf"),
              "[General]\nkeep=1\n\n[Settings]\nleft=-20\nRecent=\"/data/a,b.ini\"\n\n[Other]\nx=7\n");
    EXPECT_EQ(store.ReadString("Settings", "Recent", ""), "/data/a,b.ini");
    EXPECT_EQ(store.ReadInt("Settings", "left", 0), -20);
    EXPECT_EQ(store.ReadInt("General", "keep", 0), 1);
    EXPECT_EQ(store.ReadInt("Settings", "Recent", 99), 99);  // not a number
}

// The company store and the default store are different files, config/OrviLab/Orvi.conf and
// config/Orvi.conf, so the Recent written to the first reads as "New" from the second.
TEST_F(SettingsStoreTest, CompanyStoreCreatesItsFolderAndTheDefaultStoreIsPerApplication) {
    FileSettingsStore company("OrviLab", "Orvi");
    ASSERT_TRUE(company.WriteString("Settings", "Recent", "cam.ini"));
    EXPECT_TRUE(fs::exists(folder_ / "config/OrviLab/Orvi.conf"));
    EXPECT_EQ(CurrentSettings().ReadString("Settings", "Recent", "New"), "New");
    ASSERT_TRUE(CurrentSettings().WriteInt("Settings", "top", 5));
    EXPECT_EQ(ReadFile(folder_ / "config/Orvi.conf"), "[Settings]\ntop=5\n");
}

TEST_F(SettingsStoreTest, TheCompanyStoreCanBeInstalledWithoutQt) {
    InstallCompanySettings();
    ASSERT_TRUE(CurrentSettings().WriteString("Settings", "Recent", "x.ini"));
    EXPECT_EQ(ReadFile(folder_ / "config/OrviLab/Orvi.conf"), "[Settings]\nRecent=x.ini\n");
    // Null brings the default store back, which has no such entry; without this the company store
    // would stay current for later tests.
    InstallSettings(nullptr);
    EXPECT_EQ(CurrentSettings().ReadString("Settings", "Recent", "New"), "New");
}

TEST_F(SettingsStoreTest, AnUnwritableStoreReportsFailure) {
    // A regular file in the place of a folder makes the path impossible to create whatever the
    // user's rights, so the test also holds for root.
    WriteFile("blocker", "");
    FileSettingsStore store("blocker/inside.conf");
    EXPECT_FALSE(store.WriteInt("Settings", "left", 1));
    EXPECT_EQ(store.ReadInt("Settings", "left", 42), 42);
}
