/*
 * Tests two small dialogs: the about box, whose labels are found by object name, and the folder
 * dialog, whose popup is answered by a prepared reply. The folder dialogs share one last folder
 * across objects, so the order in which they are built and browsed decides the expected values.
 */
#include "GuiTestSupport.h"
#include "gui/DirDialog.h"
#include "gui/DlgAbout.h"
#include "version/Version.h"

#include <QLabel>
#include <QPushButton>

using orvi::platform::headless::PopupCall;
using orvi::testing::GuiTest;

TEST_F(GuiTest, AboutBoxShowsTheVersionAndClosesWithOk) {
    CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), "About Orvi");
    EXPECT_EQ(about.findChild<QLabel*>("labelVersion")->text(), "Orvi Dll version 1.0  (September)");
    EXPECT_EQ(about.findChild<QLabel*>("labelPurpose")->text(),
              "Growing season detection in time series of vegetation-index images");
    EXPECT_EQ(about.findChild<QLabel*>("labelCopyright")->text(), "Copyright (C) OrviLab");
    // The build's version, as `orvi --version` prints it.
    const QString build = about.findChild<QLabel*>("labelBuild")->text();
    EXPECT_EQ(build.toStdString(), "Version " + orvi::VersionText());
    EXPECT_TRUE(build.startsWith("Version 1.0.0.1")) << build.toStdString();
    EXPECT_FALSE(about.findChild<QLabel*>("appIcon")->pixmap().isNull());
    about.show();
    // The box is shown without a modal loop, so the click can be made from the test and the result
    // read afterwards.
    about.findChild<QPushButton*>("buttonOk")->click();
    EXPECT_EQ(about.result(), QDialog::Accepted);
    EXPECT_FALSE(about.isVisible());
}

TEST_F(GuiTest, DirDialogTitleKeepFlagAndSharedLastFolder) {
    CDirDialog plain;
    EXPECT_EQ(plain.GetTitle(), "Select Directory");
    EXPECT_EQ(CDirDialog::LastFolder(), "");
    CDirDialog first("Image directory", "/a", true);  // nothing chosen yet: taken
    EXPECT_EQ(CDirDialog::LastFolder(), "/a");
    CDirDialog kept("Working directory", "/b", true);  // keep: /a stays
    EXPECT_EQ(CDirDialog::LastFolder(), "/a");
    CDirDialog replaced("Working directory", "/c", false);
    EXPECT_EQ(CDirDialog::LastFolder(), "/c");

    // The answer must be set before DoBrowse, which takes it instead of waiting for a user.
    Popups().ChooseFolder("/chosen");
    EXPECT_EQ(first.DoBrowse(), 1);
    EXPECT_EQ(first.GetPath(), "/chosen");
    EXPECT_EQ(CDirDialog::LastFolder(), "/chosen");
    Popups().CancelFolder();
    EXPECT_EQ(kept.DoBrowse(), 0);
    EXPECT_EQ(kept.GetPath(), "");
    EXPECT_EQ(CDirDialog::LastFolder(), "/chosen");
    ASSERT_EQ(Popups().Calls().size(), 2u);
    EXPECT_EQ(Popups().Calls()[0].kind, PopupCall::Kind::Folder);
    EXPECT_EQ(Popups().Calls()[0].text, "Image directory");
    // The recorded title is the start folder: "/c", the shared one at that moment, not the "/a"
    // that this dialog was built with.
    EXPECT_EQ(Popups().Calls()[0].title, "/c");
    EXPECT_EQ(Popups().Calls()[1].title, "/chosen");
}
