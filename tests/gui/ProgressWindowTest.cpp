/*
 * Drives a progress dialog through CProgDlg and inspects the Qt window that CurrentProgressWindow
 * returns for it. The fixture installs the progress windows before a test calls Create and clears
 * the view factory afterwards. Create disables the owner, later calls change the window's texts
 * and bar, and closing or destroying the dialog enables the owner again. The time text is also
 * tested alone, as a plain function of elapsed time and steps.
 */
#include "GuiTestSupport.h"
#include "gui/ProgressWindow.h"
#include "platform/qt/QtWindow.h"
#include "ui_ProgDlg3002.h"

#include <QLabel>
#include <QScreen>
#include <QTest>

using orvi::testing::GuiTest;

class ProgressWindowTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        InstallProgressWindows();
        owner_ = std::make_unique<QWidget>();
        owner_->show();
    }
    void TearDown() override {
        // The factory is set through a free function and so outlives the fixture object; it is
        // cleared here so that it does not carry over into later tests.
        SetProgressViewFactory(nullptr);
        owner_.reset();
        GuiTest::TearDown();
    }
    std::unique_ptr<QWidget> owner_;
};

TEST_F(ProgressWindowTest, ShowsTitleCounterStatusAndDisablesItsOwner) {
    {
        CProgDlg progress("Loading IDAmap", 1, 37, "Map");
        EXPECT_EQ(progress.Create(orvi::platform::qt::ToHandle(owner_.get())), 1);
        CProgWindow* window = CurrentProgressWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(owner_->isEnabled());
        EXPECT_EQ(window->windowTitle(), "Loading IDAmap");
        EXPECT_EQ(window->Controls().statusText->text(), "Computing...");
        progress.SetPos(3);
        EXPECT_EQ(window->Controls().counterText->text(), " Map 3 of 37");
        EXPECT_EQ(window->Controls().progressBar->value(), 3);
        EXPECT_EQ(window->Controls().progressBar->maximum(), 37);
        // Enter does not close it.
        QTest::keyClick(window, Qt::Key_Return);
        EXPECT_TRUE(window->isVisible());
    }
    // The dialog was never closed explicitly, so leaving the block shows that its destruction
    // alone removes the window and frees the owner.
    EXPECT_EQ(CurrentProgressWindow(), nullptr);
    EXPECT_TRUE(owner_->isEnabled());
}

TEST_F(ProgressWindowTest, TheTextAreaShowsTheTail) {
    CProgDlg progress("Run", 0, 10, "Line");
    progress.Create(orvi::platform::qt::ToHandle(owner_.get()));
    // Of the 20 lines, 4 to 20 remain, which is 17 lines: the oldest are dropped from the top.
    for (int i = 1; i <= 20; ++i) progress.AppendText(("line " + std::to_string(i) + "\n").c_str());
    QString shown = CurrentProgressWindow()->Controls().traceText->text();
    EXPECT_TRUE(shown.startsWith("line 4\n"));
    EXPECT_TRUE(shown.endsWith("line 20\n"));
    // The carriage return ends no line: the next text overwrites "counting 1", so a counter can
    // update in place.
    progress.AppendText("counting 1\r");
    progress.AppendText("counting 2");
    EXPECT_TRUE(CurrentProgressWindow()->Controls().traceText->text().endsWith("line 20\ncounting 2"));
}

TEST_F(ProgressWindowTest, CancelButtonEscAndCloseBoxAreNoticedAtTheNextPump) {
    CProgDlg progress("Run", 0, 10, "Line");
    progress.Create(orvi::platform::qt::ToHandle(owner_.get()));
    CProgWindow* window = CurrentProgressWindow();
    QTest::mouseClick(window->Controls().cancelButton, Qt::LeftButton);
    EXPECT_EQ(progress.CheckCancelButton(), 1);
    // A request is reported once and then used up, while cancelled() keeps the value 1.
    EXPECT_EQ(progress.CheckCancelButton(), 0);
    EXPECT_EQ(progress.cancelled(), 1);
    EXPECT_EQ(window->Controls().statusText->text(), "Terminate  !! Please Wait...");
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(progress.CheckCancelButton(), 1);
    // close() is only taken as another cancel request, so the window must still be visible after
    // the pump.
    window->close();
    EXPECT_EQ(progress.CheckCancelButton(), 1);
    EXPECT_TRUE(window->isVisible());  // the caller decides when it goes
    progress.Close();
    EXPECT_TRUE(owner_->isEnabled());
}

TEST_F(ProgressWindowTest, WithoutOwnerTheActiveWindowIsDisabled) {
    owner_->activateWindow();
    // Activation is asynchronous, and Create(nullptr) looks for the active window, so the test
    // must wait before creating the dialog.
    ASSERT_TRUE(QTest::qWaitForWindowActive(owner_.get()));
    auto progress = std::make_unique<CProgDlg>("Run", 0, 2, "Map");
    progress->Create(nullptr);
    EXPECT_FALSE(owner_->isEnabled());
    progress.reset();
    EXPECT_TRUE(owner_->isEnabled());
}

// The time line: the elapsed time always, the estimate of the time left only
// once a few steps are done, at the pace of the steps so far.
TEST(ProgressTimeTextTest, ElapsedAlwaysEstimateOnceAFewStepsAreDone) {
    struct Case {
        long long elapsedMs;
        int done, total;
        const char* text;
    };
    // In the third case 3 steps took 30 s, so 10 s a step; the 9 steps left give 90 s, shown as
    // 1:30. Hours appear once the time reaches them: 3723 s is 1:02:03.
    const Case cases[] = {
        {0, 0, 100, "Elapsed 0:00"},
        {65'000, 2, 100, "Elapsed 1:05"},  // too few steps for an estimate
        {30'000, 3, 12, "Elapsed 0:30, about 1:30 left"},
        {10'000, 50, 100, "Elapsed 0:10, about 0:10 left"},
        {3'723'000, 10, 20, "Elapsed 1:02:03, about 1:02:03 left"},
        {40'000, 100, 100, "Elapsed 0:40"},  // done: nothing left to estimate
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressTimeText(c.elapsedMs, c.done, c.total), c.text) << c.elapsedMs << " " << c.done;
}

TEST_F(ProgressWindowTest, TheWindowShowsTheTimeUnderTheCounterAndFitsItsTitle) {
    const std::string title(90, 'T');
    CProgDlg progress(title.c_str(), 0, 10, "Line");
    progress.Create(orvi::platform::qt::ToHandle(owner_.get()));
    CProgWindow* window = CurrentProgressWindow();
    ASSERT_NE(window, nullptr);
    progress.SetPos(1);
    EXPECT_TRUE(window->TimeText()->text().startsWith("Elapsed "));
    EXPECT_FALSE(window->TimeText()->text().contains("left"));
    progress.SetPos(5);
    EXPECT_TRUE(window->TimeText()->text().contains("left")) << window->TimeText()->text().toStdString();
    // The long title must fit, but the required width is capped at the screen's available width
    // less 40, so the check also holds on a small screen.
    EXPECT_GE(window->width(), std::min(orvi::platform::qt::TitleBarWidth(window->windowTitle()),
                                        window->screen()->availableGeometry().width() - 40));
}
