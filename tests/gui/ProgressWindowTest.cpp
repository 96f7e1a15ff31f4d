#include "GuiTestSupport.h"
#include "gui/ProgressWindow.h"
#include "platform/qt/QtWindow.h"
#include "ui_ProgDlg3002.h"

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
    EXPECT_EQ(CurrentProgressWindow(), nullptr);
    EXPECT_TRUE(owner_->isEnabled());
}

TEST_F(ProgressWindowTest, TheTextAreaShowsTheTail) {
    CProgDlg progress("Run", 0, 10, "Line");
    progress.Create(orvi::platform::qt::ToHandle(owner_.get()));
    for (int i = 1; i <= 20; ++i) progress.AppendText(("line " + std::to_string(i) + "\n").c_str());
    QString shown = CurrentProgressWindow()->Controls().traceText->text();
    EXPECT_TRUE(shown.startsWith("line 4\n"));
    EXPECT_TRUE(shown.endsWith("line 20\n"));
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
    EXPECT_EQ(progress.CheckCancelButton(), 0);
    EXPECT_EQ(progress.cancelled(), 1);
    EXPECT_EQ(window->Controls().statusText->text(), "Terminate  !! Please Wait...");
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(progress.CheckCancelButton(), 1);
    window->close();
    EXPECT_EQ(progress.CheckCancelButton(), 1);
    EXPECT_TRUE(window->isVisible());  // the caller decides when it goes
    progress.Close();
    EXPECT_TRUE(owner_->isEnabled());
}

TEST_F(ProgressWindowTest, WithoutOwnerTheActiveWindowIsDisabled) {
    owner_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(owner_.get()));
    auto progress = std::make_unique<CProgDlg>("Run", 0, 2, "Map");
    progress->Create(nullptr);
    EXPECT_FALSE(owner_->isEnabled());
    progress.reset();
    EXPECT_TRUE(owner_->isEnabled());
}
