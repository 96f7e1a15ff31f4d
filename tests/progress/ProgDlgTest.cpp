/*
 * Drives CProgDlg and ConsoleProgressView through scripted sequences and compares what reaches the
 * view or the output stream. The dialog gets its view from the factory given to
 * SetProgressViewFactory, so the tests that want a window install one before they build a dialog.
 * FakeView copies what the dialog sends into a Screen owned by the fixture and hands back Cancel
 * presses the test has queued there. The AppendTextTest cases never call Create and so check the
 * text buffer alone. The console tests read an in-memory stream, either through a dialog or by
 * calling the view directly.
 */
#include "progress/ConsoleProgressView.h"
#include "progress/ProgDlg.h"
#include "support/TestFolder.h"
#include "trace/TraceStream.h"

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using orvi::testing::InTempFolder;

namespace {

// What a window would have shown, and Cancel presses waiting for the pump.
struct Screen {
    // Holds "open" and "close" alone, in order; the other view calls just overwrite the fields
    // below.
    std::vector<std::string> calls;
    std::string title;
    std::string counter;
    std::string status;
    std::string text;
    std::string added;
    // -1 means that no position has been shown yet, since 0 is a real position.
    int position = -1;
    int lower = 0, upper = 0;
    int pendingPresses = 0;
    int pumps = 0;
    bool open = false;
    bool refuseOpen = false;
};

class FakeView : public ProgressView {
public:
    // Keeps a reference, so what was shown can still be read after the view has been destroyed.
    explicit FakeView(Screen& screen) : s_(screen) {}
    bool Open(const std::string& title) override {
        // Recorded before the refusal is tested, so a refused attempt counts as an "open" too.
        s_.calls.push_back("open");
        if (s_.refuseOpen) return false;
        s_.title = title;
        s_.open = true;
        return true;
    }
    void Close() override {
        s_.calls.push_back("close");
        s_.open = false;
    }
    void ShowRange(int lower, int upper) override {
        s_.lower = lower;
        s_.upper = upper;
    }
    void ShowPosition(int position, const std::string& counter) override {
        s_.position = position;
        s_.counter = counter;
    }
    void ShowStatus(const std::string& status) override { s_.status = status; }
    void ShowText(const std::string& kept, std::string_view added) override {
        s_.text = kept;
        s_.added = std::string(added);
    }
    // Takes the queued presses and zeroes them, so a press is handed to the dialog once and the
    // dialog has to remember it from there.
    int Pump() override {
        ++s_.pumps;
        int presses = s_.pendingPresses;
        s_.pendingPresses = 0;
        return presses;
    }

private:
    Screen& s_;
};

class ProgDlgTest : public InTempFolder {
protected:
    void SetUp() override {
        InTempFolder::SetUp();
        SetProgressViewFactory([this](void*) { return std::make_unique<FakeView>(screen_); });
    }
    void TearDown() override {
        // The installed factory captures this fixture, so it must not stay behind once the test is
        // over.
        SetProgressViewFactory({});
        InTempFolder::TearDown();
    }
    Screen screen_;
};

TEST_F(ProgDlgTest, CounterTextBeforeAndAfterOpening) {
    CProgDlg dlg("Loading IDAmap", 1, 37, "Map");
    // Without a window the counter is a percentage; once Create succeeds it becomes the label with
    // position and upper bound, starting at the lower bound, 1.
    EXPECT_EQ(dlg.GetCounterText(), " 0 %");
    EXPECT_FALSE(dlg.HasWindow());
    ASSERT_EQ(dlg.Create(), 1);
    EXPECT_TRUE(screen_.open);
    EXPECT_EQ(screen_.title, "Loading IDAmap");
    EXPECT_EQ(screen_.lower, 1);
    EXPECT_EQ(screen_.upper, 37);
    EXPECT_EQ(screen_.counter, " Map 1 of 37");
    EXPECT_EQ(screen_.status, "Computing...");
    // A position below the range is shown as it is.
    EXPECT_EQ(dlg.SetPos(0), 1);
    EXPECT_EQ(screen_.counter, " Map 0 of 37");
    // SetPos returns the position it replaces: 0 here, from the call before, and not the 3 just
    // set.
    EXPECT_EQ(dlg.SetPos(3), 0);
    EXPECT_EQ(dlg.GetCounterText(), " Map 3 of 37");
    EXPECT_EQ(screen_.position, 3);
}

// The moves return the old position: 0 to 1 by the default step, 1 to 11 by the offset, 11 to 16
// by the step of 5. The pump count at the end is 4, for two StepIt, one OffsetPos and one SetPos;
// Create, SetStep and SetRange do not pump.
TEST_F(ProgDlgTest, StepsMoveFromThePreviousPosition) {
    CProgDlg dlg("Processing", 0, 36, "Line");
    dlg.Create();
    EXPECT_EQ(dlg.StepIt(), 0);
    EXPECT_EQ(dlg.GetCounterText(), " Line 1 of 36");
    EXPECT_EQ(dlg.OffsetPos(10), 1);
    EXPECT_EQ(dlg.GetCounterText(), " Line 11 of 36");
    dlg.SetStep(5);
    EXPECT_EQ(dlg.StepIt(), 11);
    EXPECT_EQ(dlg.GetPos(), 16);
    dlg.SetRange(0, 40000);  // wider than 16 bits: kept whole
    EXPECT_EQ(screen_.upper, 40000);
    dlg.SetPos(39999);
    EXPECT_EQ(dlg.GetCounterText(), " Line 39999 of 40000");
    // Every step handled the window's events first.
    EXPECT_EQ(screen_.pumps, 4);
}

// Two separate records are checked: cancelled() stays 1 after a press, while CheckCancelButton
// reports a press and uses it up.
TEST_F(ProgDlgTest, CancelIsStickyAndEachPressIsReadOnce) {
    CProgDlg dlg("Processing", 0, 10, "Line");
    dlg.Create();
    EXPECT_EQ(dlg.CheckCancelButton(), 0);
    EXPECT_EQ(dlg.cancelled(), 0);

    screen_.pendingPresses = 1;
    EXPECT_EQ(dlg.CheckCancelButton(), 1);
    EXPECT_EQ(dlg.cancelled(), 1);
    EXPECT_EQ(screen_.status, "Terminate  !! Please Wait...");
    EXPECT_EQ(dlg.CheckCancelButton(), 0);
    EXPECT_EQ(dlg.cancelled(), 1);

    // A press noticed during a step is still there for the next check.
    screen_.pendingPresses = 1;
    // This step pumps and so empties the view's queue; the check that follows can return 1 only
    // because the dialog kept the press.
    dlg.SetPos(4);
    EXPECT_EQ(dlg.CheckCancelButton(), 1);
    EXPECT_EQ(dlg.CheckCancelButton(), 0);
    EXPECT_EQ(dlg.cancelled(), 1);
    EXPECT_TRUE(screen_.open);  // Cancel does not close the window

    // Opening again clears the flag.
    dlg.Close();
    EXPECT_FALSE(screen_.open);
    dlg.Create();
    EXPECT_EQ(dlg.cancelled(), 0);
    EXPECT_EQ(screen_.status, "Computing...");
}

TEST_F(ProgDlgTest, DestroyingClosesTheWindowAndLeavesTheTraceSink) {
    {
        // The inner block ends the dialog's life while CurrentProgDlg still points at it.
        CProgDlg dlg("Loading IDAmap", 0, 2, "Map");
        dlg.Create();
        CurrentProgDlg = &dlg;
        trace_err << "IDA File error: open " << "x.img" << " failure in LoadMap()\n";
        EXPECT_EQ(dlg.GetText(), "IDA File error: open x.img failure in LoadMap()\n");
        // The message arrives as three insertions and the view is told of them one by one, so the
        // last added piece is just the text after the file name.
        EXPECT_EQ(screen_.added, " failure in LoadMap()\n");
        dlg.OnCancel();
    }
    // The destructor must clear the pointer, or later trace output would go to a destroyed dialog.
    EXPECT_EQ(CurrentProgDlg, nullptr);
    // OnCancel ran before the block ended, yet there is a single "close": it comes from the
    // destructor.
    EXPECT_EQ(screen_.calls, (std::vector<std::string>{"open", "close"}));
    EXPECT_FALSE(screen_.open);
    EXPECT_NE(TraceErr().find("failure in LoadMap()"), std::string::npos);
}

TEST_F(ProgDlgTest, WithoutWindowStepsAreHarmless) {
    screen_.refuseOpen = true;
    CProgDlg refused("Processing", 0, 5, "Line");
    EXPECT_EQ(refused.Create(), 0);
    EXPECT_FALSE(refused.HasWindow());
    // The second way to have no window: no factory at all, where the first dialog had a view that
    // refused to open.
    SetProgressViewFactory({});
    CProgDlg none("Processing", 0, 5, "Line");
    EXPECT_EQ(none.Create(), 0);
    for (CProgDlg* dlg : {&refused, &none}) {
        EXPECT_EQ(dlg->SetPos(2), 0);
        EXPECT_EQ(dlg->StepIt(), 2);
        EXPECT_EQ(dlg->GetCounterText(), " Line 3 of 5");
        EXPECT_EQ(dlg->CheckCancelButton(), 0);
        dlg->AppendText("text\n");
        EXPECT_EQ(dlg->GetText(), "text\n");
        dlg->OnCancel();
        EXPECT_EQ(dlg->cancelled(), 1);
    }
    // A view that refused to open must not be pumped afterwards, although steps and cancel checks
    // were made.
    EXPECT_EQ(screen_.pumps, 0);
}

class AppendTextTest : public ::testing::Test {
protected:
    // Create is never called on it, so these tests show that text is kept without a window.
    CProgDlg dlg_{"t", 0, 1, "x"};
};

TEST_F(AppendTextTest, KeepsSeventeenLinesAndTheUnfinishedOne) {
    for (int i = 1; i <= 20; ++i) dlg_.AppendText(("line " + std::to_string(i) + "\n").c_str());
    std::string expected;
    // Of 20 finished lines the newest 17 stay, 4 to 20.
    for (int i = 4; i <= 20; ++i) expected += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(dlg_.GetText(), expected);
    dlg_.AppendText("part");
    EXPECT_EQ(dlg_.GetText(), expected + "part");
    dlg_.AppendText(" two\nend");
    EXPECT_EQ(dlg_.GetText(), expected.substr(expected.find('\n') + 1) + "part two\nend");
}

TEST_F(AppendTextTest, ManyLinesInOneText) {
    std::string text;
    for (int i = 1; i <= 30; ++i) text += std::to_string(i) + "\n";
    dlg_.AppendText(text.c_str());
    std::string expected;
    // The limit of 17 also holds inside a single text: 30 - 17 + 1 = 14 is the first line kept.
    for (int i = 14; i <= 30; ++i) expected += std::to_string(i) + "\n";
    EXPECT_EQ(dlg_.GetText(), expected);
}

TEST_F(AppendTextTest, CarriageReturnRewindsOnceMoreTextFollows) {
    dlg_.AppendText("first\n");
    dlg_.AppendText("Map 1 of 3\r");
    // The carriage return is the last character: kept for now.
    EXPECT_EQ(dlg_.GetText(), "first\nMap 1 of 3\r");
    // The pending carriage return takes effect now: the text goes back to just after "first\n"
    // before "Map 2" is added.
    dlg_.AppendText("Map 2");
    EXPECT_EQ(dlg_.GetText(), "first\nMap 2");
    // A shorter text leaves nothing of the longer one behind.
    dlg_.AppendText(" of 3 done\rok\n");
    EXPECT_EQ(dlg_.GetText(), "first\nok\n");
}

TEST_F(AppendTextTest, CarriageReturnOnTheFirstLineClearsIt) {
    // With no line feed before it, the rewind goes back to the start of the whole text.
    dlg_.AppendText("abcdef\rxy");
    EXPECT_EQ(dlg_.GetText(), "xy");
    dlg_.AppendText("\r\n");  // a rewind right before the line feed empties the line
    EXPECT_EQ(dlg_.GetText(), "\n");
}

TEST_F(AppendTextTest, LongTextsAreCutAndTheNewestTextStaysVisible) {
    std::string big(12000, 'a');
    dlg_.AppendText(big.c_str());
    EXPECT_EQ(dlg_.GetText(), std::string(9999, 'a'));  // only 9999 characters of a text
    dlg_.AppendText("b\n");
    // 9999 + 2 characters are two too many, so two are cut from the front; there is no old line to
    // drop whole.
    EXPECT_EQ(dlg_.GetText(), std::string(9997, 'a') + "b\n");
    dlg_.AppendText(nullptr);
    EXPECT_EQ(dlg_.GetText().size(), 9999u);

    // Long lines: whole old lines go first when the characters run out.
    CProgDlg lines("t", 0, 1, "x");
    // A line is 1001 characters with its line feed: nine make 9009 and fit in 9999, ten would make
    // 10010.
    std::string line = std::string(1000, 'c') + "\n";
    for (int i = 0; i < 25; ++i) lines.AppendText(line.c_str());
    std::string nine;
    for (int i = 0; i < 9; ++i) nine += line;
    EXPECT_EQ(lines.GetText(), nine);
    std::string shorts;
    // Here the line count is the limit: the seventeenth short line pushes out the last of the long
    // ones.
    for (int i = 0; i < 17; ++i) {
        lines.AppendText("short\n");
        shorts += "short\n";
    }
    EXPECT_EQ(lines.GetText(), shorts);
}

// --- Console view -----------------------------------------------------------

class ConsoleViewTest : public ::testing::Test {
protected:
    // The factory refers to out_ and may point at requests_, both members of this fixture, so it
    // is removed before they go.
    void TearDown() override { SetProgressViewFactory({}); }
    std::ostringstream out_;
    std::atomic<int> requests_{0};
};

TEST_F(ConsoleViewTest, LinesAtEveryTenthAndStatusChanges) {
    SetProgressViewFactory(ConsoleProgressView::Factory(out_, ConsoleProgressView::Style::Lines, &requests_));
    CProgDlg dlg("Processing", 0, 20, "Line");
    ASSERT_EQ(dlg.Create(), 1);
    // A tenth of the range 0 to 20 is 2 positions, so odd positions write nothing and the even
    // ones give ten lines.
    for (int line = 1; line <= 20; ++line) dlg.SetPos(line);
    dlg.Close();
    std::string expected = "Processing: Line 0 of 20\nProcessing: Computing...\n";
    for (int line = 2; line <= 20; line += 2)
        expected += "Processing: Line " + std::to_string(line) + " of 20\n";
    EXPECT_EQ(out_.str(), expected);
}

TEST_F(ConsoleViewTest, CtrlCRequestsPressCancelOncePerRequest) {
    SetProgressViewFactory(ConsoleProgressView::Factory(out_, ConsoleProgressView::Style::Lines, &requests_));
    CProgDlg dlg("Save to Temporary file", 0, 4, "Line");
    dlg.Create();
    dlg.SetPos(1);
    EXPECT_EQ(dlg.cancelled(), 0);
    requests_ = 1;
    dlg.SetPos(2);
    EXPECT_EQ(dlg.cancelled(), 1);
    // The view took the request during the step and zeroed the counter, so one Ctrl-C cannot
    // cancel twice.
    EXPECT_EQ(requests_.load(), 0);
    EXPECT_EQ(dlg.CheckCancelButton(), 1);
    EXPECT_EQ(dlg.CheckCancelButton(), 0);
    EXPECT_NE(out_.str().find("Save to Temporary file: Terminate  !! Please Wait...\n"), std::string::npos);
}

TEST_F(ConsoleViewTest, TraceLinesAppearWholeWithCarriageReturnsApplied) {
    ConsoleProgressView view(out_, ConsoleProgressView::Style::Lines);
    view.Open("Loading IDAmap");
    view.ShowText("", "IDA File error: open ");
    // A piece without a line feed is held back until its line is finished.
    EXPECT_EQ(out_.str(), "");
    view.ShowText("", "a.img failure in LoadMap()\nstep 1\rstep 2\n");
    view.ShowText("", "unfinished");
    EXPECT_EQ(out_.str(), "IDA File error: open a.img failure in LoadMap()\nstep 2\n");
    // Closing writes out the held piece and adds the line feed it lacked.
    view.Close();
    EXPECT_EQ(out_.str(), "IDA File error: open a.img failure in LoadMap()\nstep 2\nunfinished\n");
    EXPECT_EQ(view.Pump(), 0);  // no request counter: never cancels
}

TEST_F(ConsoleViewTest, BarIsRewrittenInPlaceAndEndsWithALineFeed) {
    SetProgressViewFactory(ConsoleProgressView::Factory(out_, ConsoleProgressView::Style::Bar));
    {
        CProgDlg dlg("Processing", 0, 10, "Line");
        dlg.Create();
        dlg.SetPos(5);
        // The bar has 30 cells, and 5 of 10 fills 15. The line starts with a carriage return to
        // overwrite the old one and ends by erasing whatever a longer one left.
        std::string half = "\rProcessing [" + std::string(15, '#') + std::string(15, '-') +
                           "] Line 5 of 10  Computing...\033[K";
        EXPECT_EQ(out_.str().substr(out_.str().size() - half.size()), half);
        // Trace text goes above the bar, which is drawn again below it.
        dlg.AppendText("note\n");
        std::string tail = "\r\033[Knote\n" + half;
        EXPECT_EQ(out_.str().substr(out_.str().size() - tail.size()), tail);
        size_t before = out_.str().size();
        dlg.SetPos(5);  // nothing changed: nothing written
        EXPECT_EQ(out_.str().size(), before);
        dlg.SetPos(12);  // beyond the range: a full bar
        EXPECT_NE(out_.str().find("[" + std::string(30, '#') + "] Line 12 of 10"), std::string::npos);
    }
    EXPECT_EQ(out_.str().back(), '\n');
    // The first line feed in the output is the one that ends "note", 4 characters in: drawing the
    // bar never writes one before that.
    EXPECT_EQ(out_.str().find('\n'), out_.str().find("note\n") + 4);
}

TEST_F(ConsoleViewTest, BarNeverWiderThanTheTerminal) {
    ConsoleProgressView view(out_, ConsoleProgressView::Style::Bar, nullptr, 40);
    view.Open("Save to Temporary file");
    view.ShowRange(0, 1000);
    view.ShowPosition(500, " Line 500 of 1000");
    // The title (22), a space, the bracket and 15 filled cells make 39 columns, one less than the
    // terminal's 40. The cut falls right after the filled half, so neither the empty cells nor the
    // counter appear.
    std::string expected = "\rSave to Temporary file [###############";
    EXPECT_EQ(out_.str(), expected + "\033[K");
    EXPECT_EQ(expected.size() - 1, 39u);
}

}  // namespace
