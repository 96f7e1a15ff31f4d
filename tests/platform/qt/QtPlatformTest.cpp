/*
 * Checks the Qt side of the platform layer against real widgets and against QSettings. Modal boxes
 * and dialogs block their caller, so a test first registers with WhenModalOpens what is to be done
 * to the window, then makes the call; the registered function runs while the call waits and has to
 * close the window. FileDialog reaches QtPopups through InstallPopups, and the tests that install
 * one take it out again before it goes out of scope.
 */
#include "platform/Settings.h"
#include "platform/qt/QtPlatform.h"
#include "platform/qt/QtSettings.h"
#include "platform/qt/QtWindow.h"
#include "support/ModalWindows.h"
#include "support/TestFolder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QScreen>
#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;
using namespace orvi::platform;
using namespace orvi::platform::qt;
using orvi::testing::InTempFolder;
using orvi::testing::ReadFile;
using orvi::testing::WhenModalOpens;

namespace {

// No widget may be made before the application object exists, hence EnsureApplication in SetUp.
class QtPlatformTest : public InTempFolder {
protected:
    void SetUp() override {
        InTempFolder::SetUp();
        EnsureApplication();
    }
};

}  // namespace

TEST_F(QtPlatformTest, QSettingsAndTheFileStoreShareOneFile) {
    const std::string path = (folder_ / "OrviLab/Orvi.conf").string();
    // Apart from the first, these hold what one of the two writers must escape or quote, or could
    // encode differently from the other.
    const std::string values[] = {"/home/u/cam.ini", "a,b;c=d", " spaced ", "C:\\x\\y.ini",
                                  "quote \"q\"", "@at", "d\xc3\xa9j\xc3\xa0", "tab\t1"};
    for (const std::string& value : values) {
        {
            FileSettingsStore file(path);
            ASSERT_TRUE(file.WriteString("Settings", "Recent", value));
            ASSERT_TRUE(file.WriteInt("Settings", "left", -12));
            QtSettingsStore qsettings(path);
            EXPECT_EQ(qsettings.ReadString("Settings", "Recent", "none"), value);
            EXPECT_EQ(qsettings.ReadInt("Settings", "left", 0), -12);
        }
        {
            QtSettingsStore qsettings(path);
            // The added "2" sets this value apart from the one the file store left, so a write
            // that did not arrive shows.
            ASSERT_TRUE(qsettings.WriteString("Settings", "Recent", value + "2"));
            ASSERT_TRUE(qsettings.WriteInt("Settings", "top", 44));
            FileSettingsStore file(path);
            EXPECT_EQ(file.ReadString("Settings", "Recent", "none"), value + "2");
            EXPECT_EQ(file.ReadInt("Settings", "top", 0), 44);
        }
        fs::remove(path);
    }
}

// The first read makes the Qt store look at the file while it is still missing. Values kept in
// memory from then would hide the later write, so the second read must look at the file again.
TEST_F(QtPlatformTest, QtSettingsSeesWritesOfAnotherStoreMadeAfterItOpened) {
    const std::string path = (folder_ / "Orvi.conf").string();
    QtSettingsStore qsettings(path);
    EXPECT_EQ(qsettings.ReadString("Settings", "Recent", "New"), "New");
    FileSettingsStore(path).WriteString("Settings", "Recent", "later.ini");
    EXPECT_EQ(qsettings.ReadString("Settings", "Recent", "New"), "later.ini");
}

// Each pattern is followed by its lower-case form, for file systems that tell the cases apart;
// "*.*" has none and stands once. The description keeps its own brackets, and the patterns go in a
// second pair.
TEST_F(QtPlatformTest, NameFiltersMatchBothCases) {
    EXPECT_EQ(QtNameFilters("Text(*.ini)|*.INI|All Files (*.*)|*.*||"),
              QStringList({"Text(*.ini) (*.INI *.ini)", "All Files (*.*) (*.*)"}));
    EXPECT_EQ(QtNameFilters("IDA(*.pic)|*.PIC|IDA(*.img)|*.IMG||"),
              QStringList({"IDA(*.pic) (*.PIC *.pic)", "IDA(*.img) (*.IMG *.img)"}));
}

TEST_F(QtPlatformTest, MessageBoxShowsTextTitleAndButtons) {
    QtPopups popups;
    QString seen_text, seen_title;
    WhenModalOpens([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        seen_text = box->text();
        seen_title = box->windowTitle();
        // The click ends the box's event loop; ShowMessage returns after it.
        box->button(QMessageBox::Cancel)->click();
    });
    Answer answer = popups.ShowMessage(nullptr, "Enter a correct value",
                                       "This value is Out of Range", Buttons::OkCancel);
    EXPECT_EQ(answer, Answer::Cancel);
    EXPECT_EQ(seen_text, "Enter a correct value");
    EXPECT_EQ(seen_title, "This value is Out of Range");
}

TEST_F(QtPlatformTest, SaveDiscardCancelAnswersWhatWasClicked) {
    QtPopups popups;
    const std::pair<QMessageBox::StandardButton, Answer> cases[] = {
        {QMessageBox::Save, Answer::Save},
        {QMessageBox::Discard, Answer::Discard},
        {QMessageBox::Cancel, Answer::Cancel},
    };
    for (const auto& [button, expected] : cases) {
        // A structured binding cannot be captured by name before C++20, so it is copied under its
        // own name.
        WhenModalOpens([button = button](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            // Save is the default button, so Enter keeps the changes. The cast gives both sides
            // one pointer type.
            EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()),
                      box->button(QMessageBox::Save));
            box->button(button)->click();
        });
        EXPECT_EQ(popups.ShowMessage(nullptr, "Save the changes?", "Unsaved changes",
                                     Buttons::SaveDiscardCancel),
                  expected);
    }
}

// A box is as wide as its text and buttons unless told otherwise; its title
// must still show in full, whatever the text.
TEST_F(QtPlatformTest, MessageBoxesAreWideEnoughForTheirTitles) {
    const std::string titles[] = {"This value is Out of Range",
                                  "Some of images in the serie have different format",
                                  "Unsaved changes", "IDA serie error..."};
    for (const std::string& title : titles) {
        SCOPED_TRACE(title);
        // The text is kept short so that the width has to come from the title.
        std::unique_ptr<QMessageBox> box = MakeMessageBox(nullptr, "OK?", title, Buttons::Ok);
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        const int screen = QGuiApplication::primaryScreen()->availableGeometry().width();
        // A title wider than the screen cannot be shown in full; a box 40 pixels short of the
        // available width is enough then.
        const int needed = std::min(TitleBarWidth(ToQString(title)), screen - 40);
        EXPECT_GE(box->width(), needed);
        // More than the bare text of the title: the title bar's buttons need room.
        EXPECT_GT(TitleBarWidth(ToQString(title)),
                  QFontMetrics(box->font()).horizontalAdvance(ToQString(title)) + 100);
        box->hide();
    }
}

// Every file dialog opens over the window the user works in, also when the
// command that opens it gives no owner.
TEST_F(QtPlatformTest, FileDialogsWithoutOwnerOpenCentredOnTheActiveWindow) {
    QtPopups popups;
    InstallPopups(&popups);
    QWidget window;
    window.setGeometry(100, 80, 700, 500);
    window.show();
    window.activateWindow();
    // Activation is up to the window system and may come late. PopupOwner(nullptr) answers with
    // the active window, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(PopupOwner(nullptr), &window);
    QWidget* parent = nullptr;
    QPoint centre;
    WhenModalOpens([&](QWidget* modal) {
        parent = modal->parentWidget();
        centre = modal->frameGeometry().center();
        QMetaObject::invokeMethod(modal, "reject");
    });
    FileRequest request;
    request.filter = "Text(*.lst)|*.LST||";
    FileDialog(nullptr, request);
    // popups is a local, so it must be taken out before it is destroyed.
    InstallPopups(nullptr);
    EXPECT_EQ(parent, &window);
    const QPoint expected = window.frameGeometry().center();
    // Horizontal and vertical distance together may be 16 pixels, such as 8 and 8, so the two
    // centres need not agree to the pixel.
    EXPECT_LE((centre - expected).manhattanLength(), 16) << centre.x() << "," << centre.y();
}

TEST_F(QtPlatformTest, FileDialogReturnsTheChosenFileAndMakesItsFolderCurrent) {
    fs::create_directory("lists");
    orvi::testing::WriteFile("lists/a.LST", "Files, A\n");
    QtPopups popups;
    InstallPopups(&popups);
    QStringList filters;
    WhenModalOpens([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        // The absolute path keeps the choice independent of the folder the dialog opens in. accept
        // is protected in QFileDialog, so it is invoked by name.
        dialog->selectFile(QString::fromStdString((folder_ / "lists/a.LST").string()));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    FileRequest request;
    request.filter = "Text(*.lst)|*.LST|All Files (*.*)|*.*||";
    request.fileMustExist = true;
    FileChoice choice = FileDialog(nullptr, request);
    InstallPopups(nullptr);
    ASSERT_TRUE(choice.ok);
    ASSERT_EQ(choice.paths.size(), 1u);
    EXPECT_EQ(fs::path(choice.paths[0]).filename(), "a.LST");
    EXPECT_EQ(fs::current_path(), fs::canonical(folder_ / "lists"));
    EXPECT_EQ(filters.size(), 2);
}

// A null handle counts as enabled. BeginWaitCursor sets the application's override cursor, of
// which Qt keeps a stack, so each begin needs its end.
TEST_F(QtPlatformTest, UiHooksEnableAndDisableWidgets) {
    QtUi ui;
    QWidget window;
    EXPECT_TRUE(ui.IsWindowEnabled(ToHandle(&window)));
    ui.EnableWindow(ToHandle(&window), false);
    EXPECT_FALSE(window.isEnabled());
    ui.EnableWindow(ToHandle(&window), true);
    EXPECT_TRUE(ui.IsWindowEnabled(ToHandle(&window)));
    EXPECT_TRUE(ui.IsWindowEnabled(nullptr));
    ui.BeginWaitCursor();
    EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
    ui.EndWaitCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
