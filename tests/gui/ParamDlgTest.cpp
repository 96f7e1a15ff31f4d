/*
 * Drives the parameter dialog through Qt key, mouse and action events and checks three things: the
 * parameter set it edits, the files it writes and the questions it asks. The fixture builds a
 * fresh dialog for each test. Answers to message boxes and file dialogs are queued before the
 * action that raises them, because such a box blocks until it is answered; the recorded calls are
 * read afterwards. Run commands are replaced by recorders that copy the set they receive into two
 * globals, which is how a test sees what a run was given. Two of those commands are static members
 * of the dialog class, so they outlive a dialog and are cleared after each test.
 */
#include "GuiTestSupport.h"
#include "gui/DlgFile.h"
#include "gui/ParamDlg.h"
#include "params/SeasonQuantities.h"
#include "platform/Settings.h"
#include "platform/qt/QtWindow.h"
#include "ui_ParamDlg3001.h"

#include <QComboBox>
#include <QDate>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

namespace fs = std::filesystem;
using orvi::platform::Answer;
using orvi::platform::CurrentSettings;
using orvi::platform::FileRequest;
using orvi::platform::headless::PopupCall;
using orvi::testing::GuiTest;
using orvi::testing::ReadFile;
using orvi::testing::WhenModalOpens;
using orvi::testing::WriteFile;

namespace {

// The recorders below are free functions with no state of their own, so what they receive goes
// here. The fixture resets only the slot number; the set keeps its former content until a command
// runs, so check the slot first.
ParamSet last_run_set;
int last_run_slot = 0;
// One function per slot number, so a test can tell which command ran: RecordRun<4> leaves 4 in
// last_run_slot, and 0 means that none ran since the last reset.
template <int Slot>
int RecordRun(ParamSet* set) {
    // A copy, so later edits in the dialog do not change what the run is seen to have received.
    last_run_set = *set;
    last_run_slot = Slot;
    return 0;
}

// Returns the text from the first occurrence of the key up to the end of that line, or an empty
// string when the key is absent. The search is a plain substring search: a key that also occurs
// inside an earlier line finds that line instead. On a last line without a newline, substr cuts
// the oversized count at the end of the text.
std::string Line(const std::string& file, const std::string& key) {
    std::string text = ReadFile(file);
    auto at = text.find(key);
    if (at == std::string::npos) return "";
    return text.substr(at, text.find('\n', at) - at);
}

}  // namespace

// The dialog is held by pointer so that a test can replace it midway, either to start a case
// afresh or to see what a newly built dialog picks up from settings and static commands.
class ParamDlgTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        dlg_ = std::make_unique<CParamDlg>();
        last_run_slot = 0;
    }
    void TearDown() override {
        // The dialog goes first, while the support set up by the base class still exists. The
        // static commands are cleared after it; left in place, they would reach the next test's
        // dialog, and the check that Show results starts disabled would fail.
        dlg_.reset();
        CParamDlg::SetPointTestCommand(nullptr);
        CParamDlg::SetShowResultsCommand(nullptr);
        GuiTest::TearDown();
    }
    Ui::ParamDlg3001& C() { return dlg_->Controls(); }
    // Opens the dialog as an active window, so that focus changes happen.
    void OpenActive() {
        dlg_->Open();
        dlg_->show();
        dlg_->activateWindow();
        // ASSERT_TRUE returns from this helper only; the calling test is marked as failed but goes
        // on with its next statement.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg_.get()));
    }
    // Focus moves to the widget first, so whichever field had it before is left and handles that.
    // Ctrl+A selects the present text and the typed keys replace it; without it they would be
    // added to the old value.
    void Type(QWidget* widget, const QString& text) {
        widget->setFocus();
        QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(widget, text);
    }
    // Result item `item`: the eight in "Processing", the others in "More quantities".
    void ClickCheck(int item) {
        // Item numbers run on across the two lists. With eight main results, item 7 is the last
        // row of the first list and item 9 is row 1 of the second.
        const bool more = item >= CParamDlg::kMainResultCount;
        QTreeWidget* list = more ? C().moreList : C().resultList;
        QTreeWidgetItem* target = list->topLevelItem(more ? item - CParamDlg::kMainResultCount : item);
        // Scroll before asking for the rectangle: it is given in viewport coordinates, and a row
        // out of view would put the click outside the visible area.
        list->scrollToItem(target);
        QRect rect = list->visualItemRect(target);
        // Six pixels from the left edge falls on the check box. Further right, a click only
        // selects the row, as PlateauItemsEnableTheCutOff shows with 60.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(6, rect.center().y()));
    }
    std::unique_ptr<CParamDlg> dlg_;
};

TEST_F(ParamDlgTest, AnEmptyFileNameOpensANewSetAndExitAsksToSaveIt) {
    dlg_->Open();
    EXPECT_EQ(dlg_->windowTitle(), "New");
    EXPECT_EQ(dlg_->Params().FileName, "New");
    // Two separate states: a new set counts as modified because no file holds it, while
    // FieldsChanged stays false until a control is edited.
    EXPECT_EQ(dlg_->Params().Modified, 1);
    EXPECT_FALSE(dlg_->FieldsChanged());
    EXPECT_EQ(C().sampleRateSpin->value(), 10);
    EXPECT_EQ(C().dayOfImageSpin->value(), 5);
    // The set itself still holds 365 here. The clamped 360 reaches it when the fields are taken,
    // as the saved file in TypedThresholdsLandInTheSavedFile shows.
    EXPECT_EQ(C().seasonEndSpin->value(), 360);  // 365 is shown clamped to the range
    EXPECT_EQ(C().thresholdBeginEdit->text(), "0.12");
    EXPECT_EQ(C().thresholdEndEdit->text(), "0.25");
    EXPECT_EQ(C().humpampMinEdit->text(), "0.3");
    // The eight checked; the opt-in quantities and the quality band not.
    for (int i = 0; i < CParamDlg::kResultCount; ++i)
        EXPECT_EQ(dlg_->IsResultChecked(i), i < CParamDlg::kMainResultCount) << i;
    EXPECT_EQ(C().resultList->headerItem()->text(0), "Processing");
    EXPECT_EQ(C().resultList->topLevelItem(6)->text(0), "Date of start plateau");
    // The real fields take the single-precision range, the hidden missing value
    // its own.
    for (CRangeEdit* edit : {C().humpampMinEdit, C().thresholdBeginEdit, C().thresholdEndEdit}) {
        EXPECT_EQ(edit->Minimum(), -3.4028234663852886e38);
        EXPECT_EQ(edit->Maximum(), 3.4028234663852886e38);
    }
    EXPECT_EQ(C().missingValueEdit->Maximum(), 10000);

    // Save, then a cancelled Save As: the dialog stays.
    QSignalSpy finished(dlg_.get(), &QDialog::finished);
    // The answers are used in the order queued: Save for the question, then a cancel for the file
    // dialog that Save brings up because the set has no file yet.
    Popups().AnswerMessage(Answer::Save);
    Popups().CancelFileDialog();
    dlg_->OnExit();
    ASSERT_EQ(Popups().Calls().size(), 2u);
    EXPECT_EQ(Popups().Calls()[0].text,
              "Save the changes to the parameter set New before closing?");
    EXPECT_EQ(Popups().Calls()[0].title, "Unsaved changes");
    EXPECT_EQ(Popups().Calls()[0].buttons, orvi::platform::Buttons::SaveDiscardCancel);
    const FileRequest& request = Popups().Calls()[1].request;
    EXPECT_EQ(request.kind, FileRequest::Kind::Save);
    EXPECT_EQ(request.defaultExtension, "ini");
    // The placeholder name New is not offered as a file name.
    EXPECT_EQ(request.initialName, "");
    EXPECT_EQ(request.filter, "Text(*.ini)|*.INI|All Files (*.*)|*.*||");
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(dlg_->Params().Modified, 1);
}

// Every way of leaving a modified set asks first; only Discard or a save that
// happened ends the dialog.
TEST_F(ParamDlgTest, LeavingAModifiedSetAsksSaveDiscardOrCancel) {
    // Four ways of leaving and four outcomes. SaveCancelled and SaveChosen both answer Save to the
    // question and differ in what the file dialog then returns.
    enum class Leave { Exit, CtrlQ, CloseBox, CtrlEnter };
    enum class Reply { Cancel, SaveCancelled, SaveChosen, Discard };
    struct Case {
        Leave leave;
        Reply reply;
    };
    // Fourteen of the sixteen pairs; Ctrl+Q with a cancelled save and the close box with a
    // completed save are left out.
    const Case cases[] = {
        {Leave::Exit, Reply::Cancel},         {Leave::Exit, Reply::SaveCancelled},
        {Leave::Exit, Reply::SaveChosen},     {Leave::Exit, Reply::Discard},
        {Leave::CtrlQ, Reply::Cancel},        {Leave::CtrlQ, Reply::SaveChosen},
        {Leave::CtrlQ, Reply::Discard},       {Leave::CloseBox, Reply::Cancel},
        {Leave::CloseBox, Reply::SaveCancelled}, {Leave::CloseBox, Reply::Discard},
        {Leave::CtrlEnter, Reply::Cancel},    {Leave::CtrlEnter, Reply::SaveCancelled},
        {Leave::CtrlEnter, Reply::SaveChosen}, {Leave::CtrlEnter, Reply::Discard},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // A new file name per case, so the existence check further down cannot be satisfied by a
        // file that an earlier case saved.
        const std::string name = "set" + std::to_string(n++) + ".ini";
        // Each case has its own recorder, so the counts of calls and of unused answers start from
        // zero.
        orvi::platform::headless::ScriptedPopups popups;
        dlg_ = std::make_unique<CParamDlg>();
        OpenActive();  // a new set: modified
        Type(C().thresholdBeginEdit, "0.75");
        QSignalSpy finished(dlg_.get(), &QDialog::finished);
        popups.AnswerMessage(c.reply == Reply::Cancel    ? Answer::Cancel
                             : c.reply == Reply::Discard ? Answer::Discard
                                                         : Answer::Save);
        if (c.reply == Reply::SaveCancelled) popups.CancelFileDialog();
        if (c.reply == Reply::SaveChosen) popups.ChooseFiles({name});
        switch (c.leave) {
        case Leave::Exit: C().actionExit->trigger(); break;
        case Leave::CtrlQ: QTest::keyClick(C().genericNameEdit, Qt::Key_Q, Qt::ControlModifier); break;
        case Leave::CloseBox: dlg_->close(); break;
        case Leave::CtrlEnter:
            QTest::keyClick(C().genericNameEdit, Qt::Key_Return, Qt::ControlModifier);
            break;
        }
        ASSERT_EQ(popups.MessageCalls().size(), 1u);
        EXPECT_EQ(popups.MessageCalls()[0].buttons, orvi::platform::Buttons::SaveDiscardCancel);
        EXPECT_TRUE(popups.AllAnswersUsed());
        const bool ends = c.reply == Reply::SaveChosen || c.reply == Reply::Discard;
        // An assertion rather than an expectation, because the signal's arguments are read next
        // and exist only if it was emitted.
        ASSERT_EQ(finished.count(), ends ? 1 : 0);
        EXPECT_EQ(dlg_->isVisible(), !ends);
        if (ends) {
            // The result depends on the way out, not on the answer: Ctrl+Enter ends with Accepted
            // even after Discard, and the other three end with Rejected even after a save.
            EXPECT_EQ(finished[0][0].toInt(),
                      c.leave == Leave::CtrlEnter ? QDialog::Accepted : QDialog::Rejected);
        }
        // The typed value is kept in the set whatever the answer, and written
        // only by a save.
        EXPECT_EQ(dlg_->Params().ThresholdBegin, 0.75);
        EXPECT_EQ(fs::exists(name), c.reply == Reply::SaveChosen);
        if (c.reply == Reply::SaveChosen) {
            // Keys are padded to 17 characters before the equals sign in a saved file:
            // ThresholdBegin has 14 and gets three spaces, FirstDaysForLower has 17 and gets none.
            // Text written by a test as "key = value" therefore stays distinguishable from a saved
            // line.
            EXPECT_EQ(Line(name, "ThresholdBegin"), "ThresholdBegin   = 0.75");
        }
        // hide() sends no close event, so a dialog that Cancel kept open disappears without asking
        // again.
        dlg_->hide();
    }
}

TEST_F(ParamDlgTest, LeavingAnUnmodifiedSetAsksNothing) {
    // A set loaded from a file starts unmodified, unlike a new one; that is what makes the silent
    // exit possible here.
    WriteFile("cam.ini", "SampleRate = 16\n");
    dlg_->LoadParamFile("cam.ini");
    OpenActive();
    QSignalSpy finished(dlg_.get(), &QDialog::finished);
    QTest::keyClick(C().sampleRateSpin, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(Popups().Calls().empty());
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished[0][0].toInt(), QDialog::Rejected);
}

TEST_F(ParamDlgTest, ASaveThatFailsWhenLeavingKeepsTheDialogOpen) {
    // The folder does not exist, so the write must fail while the set still has a name. Save then
    // goes straight to the file instead of opening a file dialog.
    dlg_->Params().FileName = (folder_ / "missing-folder" / "p.ini").string();
    OpenActive();
    Type(C().genericNameEdit, "x");
    QSignalSpy finished(dlg_.get(), &QDialog::finished);
    Popups().AnswerMessage(Answer::Save);
    dlg_->OnExit();
    // Two boxes but one queued answer: the failure is only reported and asks for no decision.
    ASSERT_EQ(Popups().MessageCalls().size(), 2u);  // the question, then the failure
    // The question shows the bare file name, although FileName holds the full path.
    EXPECT_EQ(Popups().MessageCalls()[0].text,
              "Save the changes to the parameter set p.ini before closing?");
    EXPECT_NE(Popups().MessageCalls()[1].text.find("No such file or directory"), std::string::npos);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(dlg_->isVisible());
}

TEST_F(ParamDlgTest, TypedThresholdsLandInTheSavedFile) {
    OpenActive();
    Type(C().thresholdBeginEdit, "0.5");
    // A decimal comma is accepted while typing. The file below holds 0.7, so the value was read as
    // seven tenths and not cut off at the comma.
    Type(C().thresholdEndEdit, "0,7");
    Type(C().lowerDaysSpin, "40");
    C().genericNameEdit->setFocus();  // leaving normalises the comma
    EXPECT_TRUE(dlg_->FieldsChanged());
    // The name is given without an extension; the saved path below ends in .ini.
    Popups().ChooseFiles({"typed"});
    EXPECT_TRUE(dlg_->OnFileSaveAs());
    const std::string saved = (folder_ / "typed.ini").string();
    EXPECT_EQ(dlg_->Params().FileName, saved);
    EXPECT_EQ(dlg_->windowTitle(), QString::fromStdString(saved));
    EXPECT_EQ(Line(saved, "ThresholdBegin"), "ThresholdBegin   = 0.5");
    EXPECT_EQ(Line(saved, "ThresholdEnd"), "ThresholdEnd     = 0.7");
    EXPECT_EQ(Line(saved, "FirstDaysForLower"), "FirstDaysForLower= 40");
    EXPECT_EQ(Line(saved, "SeasonEndMax"), "SeasonEndMax     = 360");  // taken as shown
    EXPECT_EQ(dlg_->Params().Modified, 0);
    // Save writes again to the same file without asking.
    Type(C().thresholdBeginEdit, "0.2");
    dlg_->OnFileSave();
    EXPECT_EQ(Line(saved, "ThresholdBegin"), "ThresholdBegin   = 0.2");
    // Still the one file dialog from Save As: once the set has a name, Save writes without asking.
    EXPECT_EQ(Popups().Calls().size(), 1u);
}

TEST_F(ParamDlgTest, SamplingPeriodLimitsAndLowersTheOffset) {
    dlg_->Open();
    C().dayOfImageSpin->setValue(9);
    EXPECT_EQ(C().dayOfImageSpin->value(), 9);
    // The offset cannot exceed the sampling period. With the offset at 9, a period of 5 lowers
    // both the offset's maximum and its value to 5.
    Type(C().sampleRateSpin, "5");
    EXPECT_EQ(C().dayOfImageSpin->maximum(), 5);
    EXPECT_EQ(C().dayOfImageSpin->value(), 5);
    C().sampleRateSpin->setValue(20);
    EXPECT_EQ(C().dayOfImageSpin->maximum(), 20);
    // A longer period raises the maximum again, but the offset stays at 5; the earlier 9 is not
    // brought back.
    EXPECT_EQ(C().dayOfImageSpin->value(), 5);
}

// One item per row of the quantity table: the eight in "Processing", the
// opt-in rows and the quality band in "More quantities"; its label, and a
// click on its box edits its flag and no other; the rows measured on the
// plateau, and only they, keep the plateau cut-off enabled.
TEST_F(ParamDlgTest, ResultItemsFollowTheQuantityTable) {
    OpenActive();
    // The two extra items are the quality band and the second season, which have no row in the
    // quantity table. A row added without raising the dialog's count stops the build here.
    static_assert(CParamDlg::kResultCount == orvi::kSeasonQuantityCount + 2);
    ASSERT_EQ(CParamDlg::kMainResultCount, 8);
    ASSERT_EQ(C().resultList->topLevelItemCount(), CParamDlg::kMainResultCount);
    ASSERT_EQ(C().moreList->topLevelItemCount(), CParamDlg::kResultCount - CParamDlg::kMainResultCount);
    EXPECT_EQ(C().moreList->headerItem()->text(0).toStdString(), "More quantities");
    auto defaultFlag = [](const orvi::SeasonQuantity& row) { return row.optIn ? 0 : 1; };
    for (int i = 0; i < orvi::kSeasonQuantityCount; ++i) {
        const orvi::SeasonQuantity& row = orvi::kSeasonQuantityTable[i];
        SCOPED_TRACE(row.name);
        QTreeWidget* list = row.optIn ? C().moreList : C().resultList;
        // This index holds only while the opt-in rows follow the eight main ones in the table: row
        // 8 is then item 0 of the second list.
        const int at = row.optIn ? i - CParamDlg::kMainResultCount : i;
        EXPECT_EQ(list->topLevelItem(at)->text(0).toStdString(), row.label);
        ClickCheck(i);
        // Rows are told apart by address. The clicked row must show the opposite of its starting
        // flag and every other row its own starting flag, so a click wired to the wrong flag fails
        // for two rows at once.
        for (const orvi::SeasonQuantity& other : orvi::kSeasonQuantityTable)
            EXPECT_EQ(dlg_->Params().*other.flag, &other == &row ? 1 - defaultFlag(row) : defaultFlag(other))
                << other.name;
        EXPECT_EQ(dlg_->Params().ProcQualityBand, 0);
        EXPECT_EQ(dlg_->Params().Season2, 0);
        // The second click puts the flag back, so the next row is again tested against untouched
        // defaults.
        ClickCheck(i);
        EXPECT_EQ(dlg_->Params().*row.flag, defaultFlag(row));
    }
    // The quality band and the second season, last, each its own switch.
    const int count = C().moreList->topLevelItemCount();
    EXPECT_EQ(C().moreList->topLevelItem(count - 2)->text(0).toStdString(), "Quality band");
    EXPECT_EQ(C().moreList->topLevelItem(count - 1)->text(0).toStdString(), "Second season");
    // Pointers to members let both switches go through the same checks, each with the other's flag
    // as the one that must not move.
    const struct {
        int item;
        int32_t ParamSet::*flag;
        int32_t ParamSet::*other;
    } switches[] = {{CParamDlg::kQualityItem, &ParamSet::ProcQualityBand, &ParamSet::Season2},
                    {CParamDlg::kQualityItem + 1, &ParamSet::Season2, &ParamSet::ProcQualityBand}};
    for (const auto& s : switches) {
        ClickCheck(s.item);
        EXPECT_EQ(dlg_->Params().*s.flag, 1);
        EXPECT_EQ(dlg_->Params().*s.other, 0);
        ClickCheck(s.item);
        EXPECT_EQ(dlg_->Params().*s.flag, 0);
    }
    // Only the rows that do not use the cut-off checked: disabled.
    for (int i = 0; i < orvi::kSeasonQuantityCount; ++i)
        if (orvi::kSeasonQuantityTable[i].usesPlateauCutOff) ClickCheck(i);
    // The loop above toggled each plateau row once, which switches them off provided they start
    // checked. An opt-in row that used the cut-off would be switched on instead, and this check
    // would fail.
    EXPECT_FALSE(C().plateauCutOffSpin->isEnabled());
    for (int i = 0; i < orvi::kSeasonQuantityCount; ++i) {
        if (!orvi::kSeasonQuantityTable[i].usesPlateauCutOff) continue;
        ClickCheck(i);
        // With every other plateau row off, a single checked one must be enough to enable the
        // field, and unchecking it must disable it again.
        EXPECT_TRUE(C().plateauCutOffSpin->isEnabled()) << orvi::kSeasonQuantityTable[i].name;
        ClickCheck(i);
        EXPECT_FALSE(C().plateauCutOffSpin->isEnabled()) << orvi::kSeasonQuantityTable[i].name;
    }
}

// The two threshold fields say what they act on.
TEST_F(ParamDlgTest, ThresholdTooltipsSpeakOfTheAmplitude) {
    dlg_->Open();
    for (QWidget* edit : {static_cast<QWidget*>(C().thresholdBeginEdit), static_cast<QWidget*>(C().thresholdEndEdit)})
        EXPECT_NE(edit->toolTip().toStdString().find("fraction of the season's amplitude"), std::string::npos);
}

TEST_F(ParamDlgTest, PlateauItemsEnableTheCutOff) {
    OpenActive();
    EXPECT_TRUE(C().plateauCutOffSpin->isEnabled());
    // These are the three rows measured on the plateau. Checking item 6 alone afterwards enables
    // the cut-off again, so it depends on any of them rather than on all.
    for (int item : {5, 6, 7}) ClickCheck(item);
    EXPECT_FALSE(dlg_->IsResultChecked(5));
    EXPECT_EQ(dlg_->Params().ProcPlateauLevel, 0);
    EXPECT_EQ(dlg_->Params().ProcPlateauEndTime, 0);
    EXPECT_FALSE(C().plateauCutOffSpin->isEnabled());
    EXPECT_TRUE(dlg_->FieldsChanged());
    ClickCheck(6);
    EXPECT_TRUE(C().plateauCutOffSpin->isEnabled());
    EXPECT_EQ(dlg_->Params().ProcPlateauStartTime, 1);
    // A click right of the box selects without toggling; Space toggles.
    QTreeWidget* list = C().resultList;
    QRect rect = list->visualItemRect(list->topLevelItem(0));
    // The click also makes the row current, which the Space key needs: it toggles the current row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(60, rect.center().y()));
    EXPECT_TRUE(dlg_->IsResultChecked(0));
    EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_FALSE(dlg_->IsResultChecked(0));
    EXPECT_EQ(dlg_->Params().ProcBaseLine, 0);
}

TEST_F(ParamDlgTest, EnterTakesTheFieldAndMovesOnWithoutEndingTheDialog) {
    OpenActive();
    // By default a QDialog hands Enter to its default button, which could end the dialog. Each
    // kind of control is therefore tried, and the signal count at the end must still be zero.
    QSignalSpy finished(dlg_.get(), &QDialog::finished);
    // A range edit: leaving it normalises the text.
    Type(C().thresholdBeginEdit, "1,5");
    QTest::keyClick(C().thresholdBeginEdit, Qt::Key_Return);
    EXPECT_EQ(C().thresholdBeginEdit->text(), "1.5");
    EXPECT_FALSE(C().thresholdBeginEdit->hasFocus());
    // A spin box: its typed text is interpreted.
    Type(C().lowerDaysSpin, "42");
    // Key_Enter is the key of the numeric pad and Key_Return the main one; both have to move on.
    QTest::keyClick(C().lowerDaysSpin, Qt::Key_Enter);
    EXPECT_EQ(C().lowerDaysSpin->value(), 42);
    EXPECT_FALSE(C().lowerDaysSpin->hasFocus());
    // A text edit and the result list.
    Type(C().genericNameEdit, "out_");
    QTest::keyClick(C().genericNameEdit, Qt::Key_Return);
    QTest::keyClick(C().resultList, Qt::Key_Return);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(dlg_->isVisible());
    EXPECT_TRUE(Popups().Calls().empty());
    EXPECT_TRUE(dlg_->FieldsChanged());
}

TEST_F(ParamDlgTest, CtrlEnterEndsWithOkAndKeepsTheEdits) {
    WriteFile("kept.ini", "ThresholdBegin = 0.12\n");
    dlg_->LoadParamFile("kept.ini");
    // Set up before DoModal, which does not return until the dialog ends; the typing therefore
    // happens in this callback while DoModal is waiting.
    WhenModalOpens([&](QWidget* modal) {
        ASSERT_EQ(modal, dlg_.get());
        Type(C().thresholdBeginEdit, "0.9");
        QTest::keyClick(C().thresholdBeginEdit, Qt::Key_Return);  // moves on
        EXPECT_TRUE(dlg_->isVisible());
        QTest::keyClick(C().genericNameEdit, Qt::Key_Return, Qt::ControlModifier);
    });
    Popups().AnswerMessage(Answer::Discard);
    // Discard refuses the write to the file, not the edits: the dialog still ends with OK and the
    // caller finds 0.9 in the set.
    EXPECT_EQ(dlg_->DoModal(), IDOK);
    EXPECT_EQ(dlg_->Params().ThresholdBegin, 0.9);
    EXPECT_EQ(Popups().MessageCalls().size(), 1u);
    // The single space before the equals sign is the test's own text; a save would have padded the
    // key.
    EXPECT_EQ(Line("kept.ini", "ThresholdBegin"), "ThresholdBegin = 0.12");  // not saved
}

// The folder fields are typed into like any other: the runs take them, Save
// writes them, and leaving asks first.
TEST_F(ParamDlgTest, TypedFoldersAreTakenSavedAndAskedAbout) {
    // The command for slot 3 is set on the class, the one for slot 4 on this dialog. Slot 1 is
    // left without a command for the check further down.
    CParamDlg::SetPointTestCommand(&RecordRun<3>);
    dlg_->SetRunCommand4(&RecordRun<4>);
    WriteFile("p.ini", "ImageDir = \"/old/images\"\n");
    dlg_->LoadParamFile("p.ini");
    OpenActive();
    Type(C().imageDirEdit, "/typed/images");
    Type(C().workDirEdit, "work");
    EXPECT_TRUE(dlg_->FieldsChanged());
    // The run receives the typed folders although nothing was saved: the fields are taken into the
    // set before the command is called.
    dlg_->OnRun(4);
    EXPECT_EQ(last_run_slot, 4);
    EXPECT_EQ(last_run_set.ImageDir, "/typed/images");
    EXPECT_EQ(last_run_set.WorkDir, "work");
    // Back to 0, so that a command called by the next line would show.
    last_run_slot = 0;
    dlg_->OnRun(1);  // unbound: nothing happens
    EXPECT_EQ(last_run_slot, 0);

    // Leaving asks; Cancel stays.
    QSignalSpy finished(dlg_.get(), &QDialog::finished);
    Popups().AnswerMessage(Answer::Cancel);
    dlg_->close();
    EXPECT_EQ(finished.count(), 0);
    ASSERT_EQ(Popups().MessageCalls().size(), 1u);
    EXPECT_EQ(Popups().MessageCalls()[0].title, "Unsaved changes");

    // The set was loaded from p.ini, so Ctrl+S writes there directly. A file dialog would find no
    // queued answer.
    QTest::keyClick(C().workDirEdit, Qt::Key_S, Qt::ControlModifier);  // File > Save
    EXPECT_EQ(Line("p.ini", "ImageDir"), "ImageDir         = \"/typed/images\"");
    EXPECT_EQ(Line("p.ini", "WorkDir"), "WorkDir          = \"work\"");
    EXPECT_EQ(dlg_->Params().Modified, 0);
    // Once saved, Ctrl+Q leaves without a question.
    QTest::keyClick(C().workDirEdit, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(finished.count(), 1);
    // The one question is the earlier one that was cancelled; leaving after the save added none.
    EXPECT_EQ(Popups().MessageCalls().size(), 1u);
}

TEST_F(ParamDlgTest, WatchedControlsSetTheFieldsChangedFlag) {
    dlg_->Params().FileName = "p.ini";
    dlg_->Open();
    struct Case {
        const char* name;
        std::function<void()> change;
        bool watched;
    };
    // The numbers in the names are resource numbers. For a spin box it is that of its edit part:
    // sampleRateSpin appears as 1016, while its own number is 1027. Each change has to differ from
    // the value shown, because Qt controls signal nothing when they are set to the value they
    // already have.
    const Case cases[] = {
        {"list 1020", [&] { C().listFileEdit->setText("l.lst"); }, true},
        {"generic 1021", [&] { C().genericNameEdit->setText("g_"); }, true},
        {"humpamp 1019", [&] { C().humpampMinEdit->setText("0.4"); }, true},
        {"threshold 1011", [&] { C().thresholdBeginEdit->setText("0.4"); }, true},
        {"threshold 1012", [&] { C().thresholdEndEdit->setText("0.4"); }, true},
        {"missing 1009", [&] { C().missingValueEdit->setText("-1"); }, true},
        {"sampling 1016", [&] { C().sampleRateSpin->setValue(7); }, true},
        {"offset 1028", [&] { C().dayOfImageSpin->setValue(2); }, true},
        {"season 1013", [&] { C().seasonBeginSpin->setValue(20); }, true},
        {"season 1014", [&] { C().seasonEndSpin->setValue(300); }, true},
        {"growth 1017", [&] { C().growthTimeMinSpin->setValue(20); }, true},
        {"growth 1018", [&] { C().growthTimeMaxSpin->setValue(150); }, true},
        {"lower 1030", [&] { C().lowerDaysSpin->setValue(12); }, true},
        {"plateau 1032", [&] { C().plateauCutOffSpin->setValue(30); }, true},
        {"smoothing 1010", [&] { C().smoothWinSpin->setValue(7); }, true},
        {"date 3000", [&] { C().initialDateEdit->setDate(QDate(2001, 2, 3)); }, true},
        {"check 3001", [&] { dlg_->ApplyCheck(2); }, true},
        {"images 1035", [&] { C().imageDirEdit->setText("/i"); }, true},
        {"work 1036", [&] { C().workDirEdit->setText("/w"); }, true},
    };
    for (const Case& c : cases) {
        // Writes the set back into the controls and clears the flag, so each case starts unedited
        // and its result comes from its own change alone.
        dlg_->PutFields();
        ASSERT_FALSE(dlg_->FieldsChanged()) << c.name;
        c.change();
        EXPECT_EQ(dlg_->FieldsChanged(), c.watched) << c.name;
    }
}

TEST_F(ParamDlgTest, TakeFieldsReadsEveryControl) {
    dlg_->Params().FileName = "p.ini";
    dlg_->Open();
    C().listFileEdit->setText("l.lst");
    C().imageDirEdit->setText("/i");
    C().workDirEdit->setText("/w");
    C().genericNameEdit->setText("g_");
    C().humpampMinEdit->setText("0.4");
    C().missingValueEdit->setText("-5");
    C().sampleRateSpin->setValue(8);
    C().dayOfImageSpin->setValue(3);
    C().growthTimeMinSpin->setValue(20);
    C().growthTimeMaxSpin->setValue(150);
    C().smoothWinSpin->setValue(7);
    C().initialDateEdit->setDate(QDate(2001, 2, 3));
    // The values were set without moving the focus, so this shows that taking the fields does not
    // depend on a control having been left first.
    dlg_->TakeFields();
    const ParamSet& p = dlg_->Params();
    EXPECT_EQ(p.ListFileName, "l.lst");
    EXPECT_EQ(p.ImageDir, "/i");
    EXPECT_EQ(p.WorkDir, "/w");
    EXPECT_EQ(p.GenericFileName, "g_");
    EXPECT_EQ(p.HumpampMin, 0.4);
    EXPECT_EQ(p.MissingValue, -5.0);
    EXPECT_EQ(p.SampleRate, 8);
    EXPECT_EQ(p.DayOfImage, 3);
    EXPECT_EQ(p.GrowthTimeMin, 20);
    EXPECT_EQ(p.GrowthTimeMax, 150);
    EXPECT_EQ(p.SmoothWin, 7);
    EXPECT_EQ(p.InitialDate, CalendarDate(std::chrono::year(2001), std::chrono::month(2),
                                          std::chrono::day(3)));
    EXPECT_EQ(p.Modified, 1);
    // PutFields clears this flag; taking the fields marks the set as modified and leaves the flag
    // as it was.
    EXPECT_TRUE(dlg_->FieldsChanged());  // not cleared by taking
}

TEST_F(ParamDlgTest, OpenLoadsTheChosenFileAndNewResets) {
    WriteFile("cam.ini", "SmoothWin = 7\nSampleRate = 16\nDayOfImage = 8\nThresholdBegin = 0.3\n"
                         "ProcMaxTime = no\nListFileName = \"list.lst\"\n");
    dlg_->Params().FileName = "first.ini";
    dlg_->Open();
    // The title is the full path of the parameter file.
    EXPECT_EQ(dlg_->windowTitle(), QString::fromStdString((folder_ / "first.ini").string()));
    EXPECT_EQ(dlg_->Params().FileName, (folder_ / "first.ini").string());
    Popups().ChooseFiles({"cam.ini"});
    dlg_->OnFileOpen();  // nothing was edited: no question
    ASSERT_EQ(Popups().Calls().size(), 1u);
    EXPECT_EQ(Popups().Calls()[0].request.fileMustExist, true);
    EXPECT_EQ(dlg_->windowTitle(), QString::fromStdString((folder_ / "cam.ini").string()));
    EXPECT_EQ(dlg_->Params().FileName, (folder_ / "cam.ini").string());
    EXPECT_EQ(C().sampleRateSpin->value(), 16);
    EXPECT_EQ(C().dayOfImageSpin->value(), 8);
    EXPECT_EQ(C().smoothWinSpin->value(), 7);
    EXPECT_EQ(C().thresholdBeginEdit->text(), "0.3");
    EXPECT_EQ(C().listFileEdit->text(), "list.lst");
    // Item 4 is the one that "ProcMaxTime = no" switches off. New checks it again further down, so
    // the opened file's flags do not carry over.
    EXPECT_FALSE(dlg_->IsResultChecked(4));
    EXPECT_FALSE(dlg_->FieldsChanged());
    dlg_->OnFileNew();
    // The opened file was not edited, so New asks nothing; the one call is still the file dialog
    // of Open.
    EXPECT_EQ(Popups().Calls().size(), 1u);
    EXPECT_EQ(dlg_->windowTitle(), "New");
    EXPECT_EQ(C().sampleRateSpin->value(), 10);
    EXPECT_TRUE(dlg_->IsResultChecked(4));
    // The fresh set counts as modified again, so leaving it now would bring up the question.
    EXPECT_EQ(dlg_->Params().Modified, 1);
}

// New, Open and Close drop the set shown only after Save or Discard; Cancel
// keeps it with its edits.
TEST_F(ParamDlgTest, NewOpenAndCloseAskBeforeDroppingEdits) {
    enum class Command { New, Open, Close };
    const Command commands[] = {Command::New, Command::Open, Command::Close};
    const Answer replies[] = {Answer::Cancel, Answer::Discard, Answer::Save};
    WriteFile("other.ini", "SampleRate = 16\n");
    for (Command command : commands) {
        for (Answer reply : replies) {
            SCOPED_TRACE(static_cast<int>(command) * 10 + static_cast<int>(reply));
            // Written anew for each of the nine cases, because the Save cases overwrite it.
            WriteFile("p.ini", "SmoothWin = 5\n");
            orvi::platform::headless::ScriptedPopups popups;
            dlg_ = std::make_unique<CParamDlg>();
            dlg_->LoadParamFile("p.ini");
            OpenActive();
            C().smoothWinSpin->setValue(9);
            ASSERT_TRUE(dlg_->FieldsChanged());
            popups.AnswerMessage(reply);
            // Queued for Cancel too, where it must stay unused: the call count below allows one
            // box in that case.
            if (command == Command::Open) popups.ChooseFiles({"other.ini"});
            switch (command) {
            case Command::New: C().actionNew->trigger(); break;
            case Command::Open: C().actionOpen->trigger(); break;
            case Command::Close: C().actionClose->trigger(); break;
            }
            ASSERT_GE(popups.Calls().size(), 1u);
            EXPECT_EQ(popups.Calls()[0].text, "Save the changes to the parameter set p.ini before closing?");
            const bool left = reply != Answer::Cancel;
            // Cancel: the set and its edit stay, no file dialog.
            EXPECT_EQ(popups.Calls().size(), command == Command::Open && left ? 2u : 1u);
            if (command != Command::Open || !left) {  // (an opened file sets what it names)
                // 9 is the edit. After New or Close the field shows the default 5, and after
                // Cancel it still shows 9.
                EXPECT_EQ(C().smoothWinSpin->value(), left ? 5 : 9);
            }
            // The spacing tells who wrote the line: padded after Save, the test's own text after
            // Cancel or Discard.
            EXPECT_EQ(Line("p.ini", "SmoothWin"),
                      reply == Answer::Save ? "SmoothWin        = 9" : "SmoothWin = 5");
            // Close ends like New, on an empty set with the dialog still open; it does not leave
            // the dialog.
            const std::string shownFile = !left ? (folder_ / "p.ini").string()
                                          : command == Command::Open ? (folder_ / "other.ini").string()
                                                                     : std::string("New");
            EXPECT_EQ(dlg_->Params().FileName, shownFile);
            EXPECT_EQ(dlg_->windowTitle(), QString::fromStdString(shownFile));
            if (command == Command::Open && left) {
                EXPECT_EQ(C().sampleRateSpin->value(), 16);
            }
            // Checked only where the old set was dropped. After Cancel the expression is false
            // whatever the flag says.
            EXPECT_FALSE(dlg_->FieldsChanged() && left);
            dlg_->hide();
        }
    }
}

// Esc closes only what is on top: on the dialog itself it neither asks nor
// leaves, edited or not.
TEST_F(ParamDlgTest, EscapeNeverLeavesTheDialog) {
    WriteFile("cam.ini", "SampleRate = 16\n");
    dlg_->LoadParamFile("cam.ini");
    OpenActive();
    QSignalSpy finished(dlg_.get(), &QDialog::finished);
    // A QDialog rejects on Escape by default. The first press meets an unmodified set, where
    // leaving would happen without a question, so the signal count is what would reveal it.
    QTest::keyClick(C().sampleRateSpin, Qt::Key_Escape);
    Type(C().genericNameEdit, "g_");
    QTest::keyClick(C().genericNameEdit, Qt::Key_Escape);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(dlg_->isVisible());
    EXPECT_TRUE(Popups().Calls().empty());
}

// The Run menu's pixel trace item is remembered for the next dialogs.
TEST_F(ParamDlgTest, PixelTraceItemIsRemembered) {
    EXPECT_TRUE(dlg_->PixelTraceAction()->isCheckable());
    EXPECT_TRUE(dlg_->PixelTraceAction()->isChecked());  // on, as always, until turned off
    EXPECT_TRUE(CParamDlg::PixelTraceSetting());
    // The item starts checked, so the first trigger turns it off and the second turns it on again.
    // The order also leaves the setting on, as it was found.
    for (bool on : {false, true}) {
        dlg_->PixelTraceAction()->trigger();
        EXPECT_EQ(CParamDlg::PixelTraceSetting(), on);
        // Built while the first dialog still exists, so the setting must be stored when the item
        // is triggered and not when its dialog closes.
        CParamDlg next;
        EXPECT_EQ(next.PixelTraceAction()->isChecked(), on);
        dlg_ = std::make_unique<CParamDlg>();
        EXPECT_EQ(dlg_->PixelTraceAction()->isChecked(), on);
    }
}

// "Show results" sits in the Run menu under its key, disabled until a
// command is given, and runs it on the set with every typed field taken.
TEST_F(ParamDlgTest, ShowResultsIsARunMenuCommand) {
    QAction* show = dlg_->ShowResultsAction();
    ASSERT_NE(show, nullptr);
    EXPECT_TRUE(C().menuRun->actions().contains(show));
    EXPECT_EQ(show->shortcut().toString(), "F9");
    EXPECT_EQ(show->text(), CParamDlg::kShowResultsText);
    EXPECT_FALSE(show->isEnabled());  // no command given

    // Given before the next dialog is built; that dialog must come up with the item enabled.
    CParamDlg::SetShowResultsCommand(&RecordRun<5>);
    dlg_ = std::make_unique<CParamDlg>();
    EXPECT_TRUE(dlg_->ShowResultsAction()->isEnabled());
    WriteFile("p.ini", "GenericFileName = \"results/a_\"\n");
    dlg_->LoadParamFile("p.ini");
    OpenActive();
    Type(C().genericNameEdit, "results/typed_");
    // Focus is still in the edited field, so the key must take the typed text without waiting for
    // the field to be left.
    QTest::keyClick(C().genericNameEdit, Qt::Key_F9);
    EXPECT_EQ(last_run_slot, 5);
    EXPECT_EQ(last_run_set.GenericFileName, "results/typed_");
    last_run_slot = 0;
    dlg_->ShowResultsAction()->trigger();
    EXPECT_EQ(last_run_slot, 5);
    // Cleared here as well as in TearDown, because it belongs to the class and not to this dialog.
    CParamDlg::SetShowResultsCommand(nullptr);
}

// The menus show their keys, and the keys run their commands.
TEST_F(ParamDlgTest, MenuKeysAreShownAndWork) {
    const std::pair<QAction*, QString> keys[] = {
        {C().actionNew, "Ctrl+N"},        {C().actionOpen, "Ctrl+O"},
        {C().actionSave, "Ctrl+S"},       {C().actionSaveAs, "Ctrl+Shift+S"},
        {C().actionExit, "Ctrl+Q"},       {C().actionTestFromFile, "F5"},
        {C().actionTestOnMean, "F6"},     {C().actionTestOnXY, "F7"},
        {C().actionProcessAllPoints, "F8"}, {C().actionHelp, "F1"},
    };
    for (const auto& [action, key] : keys)
        EXPECT_EQ(action->shortcut().toString(), key) << action->text().toStdString();

    CParamDlg::SetPointTestCommand(&RecordRun<3>);
    dlg_->SetRunCommand1(&RecordRun<1>);
    dlg_->SetRunCommand2(&RecordRun<2>);
    dlg_->SetRunCommand4(&RecordRun<4>);
    WriteFile("p.ini", "SampleRate = 16\n");
    dlg_->LoadParamFile("p.ini");
    OpenActive();
    // Each key with the slot its command records. F7 reaches the command set on the class, the
    // other three those set on this dialog.
    const std::pair<Qt::Key, int> runs[] = {{Qt::Key_F5, 1}, {Qt::Key_F6, 2}, {Qt::Key_F7, 3}, {Qt::Key_F8, 4}};
    for (const auto& [key, slot] : runs) {
        // Without this reset, a key that did nothing could pass on the slot left by an earlier
        // command.
        last_run_slot = 0;
        QTest::keyClick(C().genericNameEdit, key);
        EXPECT_EQ(last_run_slot, slot);
    }
    QTest::keyClick(C().genericNameEdit, Qt::Key_F1);
    ASSERT_EQ(Popups().MessageCalls().size(), 1u);
    EXPECT_EQ(Popups().MessageCalls()[0].title, "Help");
    // The help text has to name the key as well, so changing the shortcut means changing the text
    // with it.
    EXPECT_NE(std::string(CParamDlg::kHelpText).find("Show results (F9)"), std::string::npos);
    EXPECT_EQ(Popups().MessageCalls()[0].text, CParamDlg::kHelpText);
    EXPECT_EQ(Popups().MessageCalls()[0].icon, orvi::platform::Icon::Information);
}

TEST_F(ParamDlgTest, AParameterFileThatCannotBeWrittenIsReported) {
    dlg_->Params().FileName = (folder_ / "missing-folder" / "p.ini").string();
    dlg_->Open();
    Type(C().genericNameEdit, "x");
    dlg_->OnFileSave();
    ASSERT_EQ(Popups().MessageCalls().size(), 1u);
    EXPECT_NE(Popups().MessageCalls()[0].text.find("No such file or directory"), std::string::npos);
    // A failed write must not mark the set as saved, or the edit could later be dropped without a
    // question.
    EXPECT_EQ(dlg_->Params().Modified, 1);
}

TEST_F(ParamDlgTest, PositionIsStoredOnClosingAndRestoredFromLeftAndTop) {
    // Stored before Open, which reads them. Left and top are enough to place the window; right and
    // bottom are first written on closing.
    CurrentSettings().WriteInt("Settings", "left", 40);
    CurrentSettings().WriteInt("Settings", "top", 30);
    dlg_->Params().FileName = "p.ini";
    dlg_->Open();
    EXPECT_EQ(dlg_->pos(), QPoint(40, 30));
    dlg_->move(70, 50);
    dlg_->OnOK();
    const QRect frame = dlg_->frameGeometry();
    EXPECT_EQ(CurrentSettings().ReadInt("Settings", "left", -1), frame.left());
    EXPECT_EQ(CurrentSettings().ReadInt("Settings", "top", -1), frame.top());
    // The stored right edge is left plus width, one more than QRect::right() gives: a left of 70
    // and a width of 500 store 570, not 569. The bottom edge follows the same rule.
    EXPECT_EQ(CurrentSettings().ReadInt("Settings", "right", -1), frame.left() + frame.width());
    EXPECT_EQ(CurrentSettings().ReadInt("Settings", "bottom", -1), frame.top() + frame.height());
}

TEST_F(ParamDlgTest, APositionOffEveryScreenIsNotUsed) {
    CurrentSettings().WriteInt("Settings", "left", -50000);
    CurrentSettings().WriteInt("Settings", "top", -50000);
    dlg_->Params().FileName = "p.ini";
    // Read before Open, so the comparison shows that the stored position was ignored and the
    // window was not moved elsewhere either.
    const QPoint before = dlg_->pos();
    dlg_->Open();
    EXPECT_EQ(dlg_->pos(), before);
}

TEST_F(ParamDlgTest, FolderButtonsShareTheLastFolder) {
    dlg_->Params().FileName = "p.ini";
    dlg_->Params().ImageDir = "/start/images";
    dlg_->Params().WorkDir = "/start/work";
    dlg_->Open();
    Popups().ChooseFolder("/chosen/images");
    dlg_->OnBrowseImageDir();
    EXPECT_EQ(C().imageDirEdit->text(), "/chosen/images");
    EXPECT_TRUE(dlg_->FieldsChanged());
    // The cancelled choice leaves the field as it was, while the call is still recorded with the
    // folder it started from.
    Popups().CancelFolder();
    dlg_->OnBrowseWorkDir();
    EXPECT_EQ(C().workDirEdit->text(), "/start/work");
    ASSERT_EQ(Popups().Calls().size(), 2u);
    EXPECT_EQ(Popups().Calls()[0].text, "Image directory");
    EXPECT_EQ(Popups().Calls()[0].title, "/start/images");
    EXPECT_EQ(Popups().Calls()[1].text, "Working directory");
    // For a folder call the recorded title holds the starting folder. The second browse starts
    // from the folder chosen in the first one, although its own field says /start/work.
    EXPECT_EQ(Popups().Calls()[1].title, "/chosen/images");  // not its own edit's text
}

TEST_F(ParamDlgTest, ListButtonShowsTheListDialogAndTakesItsNewName) {
    WriteFile("a.img", "x");
    WriteFile("old.lst", "Files, A\n1, a.img\n");
    dlg_->Params().FileName = "p.ini";
    dlg_->Params().ListFileName = "old.lst";
    dlg_->Open();
    EXPECT_FALSE(dlg_->FieldsChanged());
    // In the list dialog: add a missing entry, then close; Save As gets a new name.
    WhenModalOpens([&](QWidget* modal) {
        auto* list = qobject_cast<CDlgFile*>(modal);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->windowTitle(), "old.lst");
        EXPECT_EQ(list->Items(), QStringList({"a.img"}));
        list->OnMissing();
        EXPECT_TRUE(list->OnSaveAs());
        list->OnExit();
    });
    // Both this answer and the callback above must be in place before OnBrowseList, which does not
    // return until the list dialog is closed.
    Popups().ChooseFiles({"new.lst"});
    dlg_->OnBrowseList();
    const std::string written = (folder_ / "new.lst").string();
    // The added entry gets the next number, 2, and the word missing in place of a file name.
    EXPECT_EQ(ReadFile(written), "Files, A\n1, a.img\n2, missing\n");
    EXPECT_EQ(C().listFileEdit->text().toStdString(), written);
    EXPECT_EQ(C().imageDirEdit->text().toStdString(), folder_.string());
    // The new list name counts as an edit of the parameter set, just like a typed one.
    EXPECT_TRUE(dlg_->FieldsChanged());
    EXPECT_EQ(TraceOut(), "|old.lst|\n|" + written + "|\n");
}

// Controls are named by meaning; each keeps its resource number as the
// property "resourceId" (spin boxes also keep their edit's as "editResourceId",
// the menu bar its menu's as "menuResourceId").
TEST_F(ParamDlgTest, ControlsKeepTheirResourceNumbers) {
    const std::pair<int, const char*> controls[] = {
        {1020, "listFileEdit"},       {1015, "listFileButton"},    {1035, "imageDirEdit"},
        {1034, "imageDirButton"},     {1036, "workDirEdit"},       {1037, "workDirButton"},
        {1021, "genericNameEdit"},    {1027, "sampleRateSpin"},    {1029, "dayOfImageSpin"},
        {1023, "seasonBeginSpin"},    {1024, "seasonEndSpin"},     {1031, "lowerDaysSpin"},
        {1019, "humpampMinEdit"},     {1025, "growthTimeMinSpin"}, {1026, "growthTimeMaxSpin"},
        {1011, "thresholdBeginEdit"}, {1012, "thresholdEndEdit"},  {1033, "plateauCutOffSpin"},
        {1022, "smoothWinSpin"},      {1009, "missingValueEdit"},  {3000, "initialDateEdit"},
        {3001, "resultList"},         {32790, "actionTestFromFile"}, {32793, "actionProcessAllPoints"},
        {57603, "actionSave"},        {32772, "actionExit"},
    };
    for (const auto& [id, name] : controls) {
        QObject* found = nullptr;
        for (QObject* child : dlg_->findChildren<QObject*>()) {
            // An object without the property yields 0, which is not among the numbers looked for.
            // The search goes on after a match so that a second control with the same number is
            // noticed.
            if (child->property("resourceId").toInt() == id) {
                EXPECT_EQ(found, nullptr) << "two controls with resource number " << id;
                found = child;
            }
        }
        ASSERT_NE(found, nullptr) << id;
        EXPECT_EQ(found->objectName(), name);
    }
    // A spin box keeps two numbers, its own (1027 in the table above) and that of its edit part.
    EXPECT_EQ(C().sampleRateSpin->property("editResourceId").toInt(), 1016);
    EXPECT_EQ(C().growthTimeMaxSpin->property("editResourceId").toInt(), 1018);
    EXPECT_EQ(C().menuBar->property("menuResourceId").toInt(), 3000);
}

TEST_F(ParamDlgTest, MenusHoldTheirItemsInOrder) {
    auto texts = [](QMenu* menu) {
        QStringList items;
        // Separators become a dash, so their place in the menu is compared along with the items.
        // The ampersands mark the access keys and belong to the compared text.
        for (QAction* action : menu->actions()) items << (action->isSeparator() ? "-" : action->text());
        return items;
    };
    QStringList titles;
    for (QAction* action : C().menuBar->actions()) titles << action->text();
    EXPECT_EQ(titles, QStringList({"&File", "&Run", "Help"}));
    EXPECT_EQ(texts(C().menuFile),
              QStringList({"&New", "&Open", "&Close", "&Save", "Save &As...", "-", "E&xit"}));
    EXPECT_EQ(texts(C().menuRun), QStringList({"Test from &File", "Test on &Mean", "Test on &X,Y",
                                               "Process &All points", CParamDlg::kShowResultsText,
                                               "-", CParamDlg::kPixelTraceText}));
    EXPECT_EQ(texts(C().menuHelp), QStringList({"Help", "About"}));
}

TEST_F(ParamDlgTest, CloseBoxActsAsExitAndAboutShowsTheBox) {
    dlg_->Open();
    dlg_->show();
    QString aboutTitle;
    // Triggering About blocks until its box is closed, so the callback is set first. Escape closes
    // this box, although the parameter dialog itself ignores that key.
    WhenModalOpens([&](QWidget* modal) {
        aboutTitle = modal->windowTitle();
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    C().actionAbout->trigger();
    EXPECT_EQ(aboutTitle, "About Orvi");
    // The new set is modified: closing asks; Cancel stays, Discard leaves.
    Popups().AnswerMessage(Answer::Cancel);
    dlg_->close();
    EXPECT_TRUE(dlg_->isVisible());
    Popups().AnswerMessage(Answer::Discard);
    dlg_->close();
    EXPECT_EQ(Popups().MessageCalls().size(), 2u);
    EXPECT_FALSE(dlg_->isVisible());
    EXPECT_EQ(dlg_->result(), QDialog::Rejected);
}

// The result format: "not set" for a file without it (which is saved without
// it), the chosen format given to Process All points and saved, and a file's
// format shown when it is opened.
TEST_F(ParamDlgTest, ResultFormatIsGivenToTheRunAndSavedOnlyWhenSet) {
    dlg_->SetRunCommand4(&RecordRun<4>);
    OpenActive();
    auto* box = dlg_->findChild<QComboBox*>("resultFormatBox");
    ASSERT_NE(box, nullptr);
    // The format is stored as the item's data. Reading it there keeps the test independent of the
    // order of the entries and of their labels.
    EXPECT_EQ(box->currentData().toInt(), kResultFormatDefault);
    Popups().ChooseFiles({"plain"});
    ASSERT_TRUE(dlg_->OnFileSaveAs());
    const std::string saved = (folder_ / "plain.ini").string();
    EXPECT_EQ(ReadFile(saved).find("ResultFormat"), std::string::npos);

    const struct {
        int32_t value;
        const char* line;
    } formats[] = {
        {kResultFormatNetCdf, "ResultFormat     = NetCDF"},
        {kResultFormatCog, "ResultFormat     = COG"},
        {kResultFormatIda, "ResultFormat     = IDA"},
        {kResultFormatGTiff, "ResultFormat     = GTiff"},
    };
    for (const auto& format : formats) {
        SCOPED_TRACE(format.line);
        const int index = box->findData(format.value);
        // findData returns -1 for a value without an entry, and selecting that index would clear
        // the box.
        ASSERT_GE(index, 0);
        box->setCurrentIndex(index);
        EXPECT_TRUE(dlg_->FieldsChanged());
        // The run comes before the save, so it must receive the format chosen in the box and not
        // the one still in the file.
        dlg_->OnRun(4);
        EXPECT_EQ(last_run_slot, 4);
        EXPECT_EQ(last_run_set.ResultFormat, format.value);
        dlg_->OnFileSave();
        EXPECT_EQ(Line(saved, "ResultFormat"), format.line);

        // A second dialog, given a set read back from the saved file, shows that the format
        // survives writing, reading and display.
        CParamDlg other;
        other.SetParams(ParamSet(saved.c_str()));
        other.Open();
        auto* shown = other.findChild<QComboBox*>("resultFormatBox");
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->currentData().toInt(), format.value);
    }
    // Back to "not set": the key leaves the file.
    box->setCurrentIndex(box->findData(kResultFormatDefault));
    dlg_->OnFileSave();
    // Choosing "not set" must remove the line that the last format wrote, not merely skip writing
    // a new one.
    EXPECT_EQ(ReadFile(saved).find("ResultFormat"), std::string::npos);
}
