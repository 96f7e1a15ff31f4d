/*
 * Drives the image list dialog through its handlers, menu actions, keys and drag events, and
 * checks the list box, the status line, the list behind them and the files written. Message boxes
 * and file dialogs are scripted: a test queues the answers before the call that opens them, then
 * reads the recorded calls, where an empty record proves that nothing was asked. Tests work in a
 * temporary folder, but choosing a file moves the current folder, so checks made after that use
 * paths built on folder_. Most tests call the handlers without a modal loop and watch finished or
 * result() to see whether the dialog ended.
 */
#include "GuiTestSupport.h"
#include "gui/DlgFile.h"
#include "ui_DlgFile3000.h"

#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <filesystem>

namespace fs = std::filesystem;
using orvi::platform::Answer;
using orvi::platform::FileRequest;
using orvi::testing::GuiTest;
using orvi::testing::ReadFile;
using orvi::testing::WhenModalOpens;
using orvi::testing::WriteFile;

class DlgFileTest : public GuiTest {
protected:
    // Gives a dialog that is opened but neither shown nor run modally; a test that needs a visible
    // window calls show() itself. A null name starts a new list, titled New.
    std::unique_ptr<CDlgFile> Make(const char* name) {
        auto dialog = std::make_unique<CDlgFile>(name);
        dialog->Open();
        return dialog;
    }
    // Found by its object name, so the name in the form and the one here must stay the same.
    QListWidget* Box(CDlgFile& dialog) { return dialog.findChild<QListWidget*>("entryList"); }
};

TEST_F(DlgFileTest, StatusLineCountsAndNamesTheSelection) {
    WriteFile("three.lst", "Files, A\n1, a.img\n2, b.img\n3, c.img\n");
    auto dialog = Make("three.lst");
    EXPECT_EQ(dialog->windowTitle(), "three.lst");
    // With entries but no selection the arrow stays and the name after it is empty; with no
    // entries, as at the end of this test, the arrow goes as well.
    EXPECT_EQ(dialog->StatusLine(), " 0 of  3 -> ");
    dialog->SelectRow(1);
    // Rows count from 0 but the line counts from 1, padded to two places: row 1 of three reads " 2
    // of  3".
    EXPECT_EQ(dialog->StatusLine(), " 2 of  3 -> b.img");
    Box(*dialog)->setCurrentRow(2);  // as a click in the list does
    EXPECT_EQ(dialog->StatusLine(), " 3 of  3 -> c.img");
    auto empty = Make(nullptr);
    EXPECT_EQ(empty->windowTitle(), "New");
    EXPECT_EQ(empty->StatusLine(), " 0 of  0");
}

TEST_F(DlgFileTest, SortIsByteOrderAndDoesNotModify) {
    WriteFile("l.lst", "Files, A\n1, b.img\n2, A.img\n3, a.img\n");
    auto dialog = Make("l.lst");
    dialog->SelectRow(0);
    dialog->OnSort();
    // Byte order puts capitals first: 'A' is 65 and 'a' is 97, so A.img comes before a.img.
    EXPECT_EQ(dialog->Items(), QStringList({"A.img", "a.img", "b.img"}));
    // The entry selected before the sort may have moved to another row, so the selection is
    // dropped rather than left on a different file.
    EXPECT_EQ(dialog->SelectedRow(), -1);
    EXPECT_EQ(dialog->List().IsModified(), 0);
    // Esc on the unmodified list ends with OK and asks nothing.
    WhenModalOpens([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_EQ(dialog->DoModal(), IDOK);
    EXPECT_TRUE(Popups().Calls().empty());
}

TEST_F(DlgFileTest, AddMissDeleteAndSaveOnExit) {
    fs::create_directory("img");
    WriteFile("img/x.img", "1");
    WriteFile("img/y.img", "2");
    auto dialog = Make(nullptr);
    // Queued before OnAdd, which opens the file dialog and needs its answer at once.
    Popups().ChooseFiles({"img/x.img", "img/y.img"});
    dialog->OnAdd();
    const FileRequest& request = Popups().Calls()[0].request;
    EXPECT_TRUE(request.multiSelect);
    EXPECT_EQ(request.filter, CDlgFile::kImageFilter);
    EXPECT_EQ(dialog->Items(), QStringList({"x.img", "y.img"}));
    // The chosen paths are split: the entries keep the bare file names, and the folder is held
    // once for the whole list.
    EXPECT_EQ(dialog->GetImageFolder(), (folder_ / "img").string());
    FlushTraces();  // the file dialog made img/ the current folder
    EXPECT_EQ(ReadFile(folder_ / "stdout.txt"), "OnButtonAdd\n");
    dialog->SelectRow(1);
    dialog->OnMissing();
    // The new entry goes in at the selected row and pushes y.img from row 1 to row 2, which is why
    // row 2 is the one deleted next.
    EXPECT_EQ(dialog->Items(), QStringList({"x.img", "missing", "y.img"}));
    dialog->SelectRow(2);
    dialog->OnDelete();
    EXPECT_EQ(dialog->Items(), QStringList({"x.img", "missing"}));
    // Row 2 was the last one, so the selection falls back to the new last row, 1.
    EXPECT_EQ(dialog->SelectedRow(), 1);
    EXPECT_EQ(dialog->StatusLine(), " 2 of  2 -> missing");
    // Exit on the modified list asks; Save on a new list is a Save As, and a
    // cancelled one keeps the dialog open.
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    // Two answers are needed for one exit: Save for the question, then a cancel for the file
    // dialog that follows because the list has no file yet.
    Popups().AnswerMessage(Answer::Save);
    Popups().CancelFileDialog();
    dialog->OnExit();
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(Popups().Calls().back().request.defaultExtension, "lst");
    EXPECT_EQ(Popups().MessageCalls().back().text,
              "Save the changes to the image list New before closing?");
    // Chosen -> written, OK, title and name follow.
    Popups().AnswerMessage(Answer::Save);
    // The name is given without folder or extension: the default extension makes it out.lst, and
    // it lands in img, the current folder since the Add.
    Popups().ChooseFiles({"out"});
    dialog->OnExit();
    // The spy also covers the first exit, so a count of 1 means that the cancelled attempt sent
    // nothing and this one ended the dialog once.
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished[0][0].toInt(), QDialog::Accepted);
    const std::string written = (folder_ / "img" / "out.lst").string();
    EXPECT_EQ(ReadFile(written), "Files, A\n1, x.img\n2, missing\n");
    std::string name;
    dialog->GetListFileName(name);
    EXPECT_EQ(name, written);
    EXPECT_EQ(dialog->windowTitle(), "out.lst");
}

// The Add dialog opens on its first filter: it must show the example's .img
// images as well as .pic ones and the common raster formats.
TEST_F(DlgFileTest, TheFirstImageFilterShowsIdaImagesAndRasters) {
    const QStringList filters = orvi::platform::qt::QtNameFilters(CDlgFile::kImageFilter);
    ASSERT_EQ(filters.size(), 4);
    EXPECT_TRUE(filters[1].startsWith("IDA(*.pic)"));
    EXPECT_TRUE(filters[2].startsWith("IDA(*.img)"));
    EXPECT_TRUE(filters[3].startsWith("All Files (*.*)"));
    const QString first = filters[0];
    const qsizetype open = first.lastIndexOf('(');
    // Takes the text between the last pair of parentheses; the 2 drops both of them. For "X (*.a
    // *.b)" the size is 11 and open is 2, so 7 characters from index 3 give "*.a *.b".
    const QStringList patterns = first.mid(open + 1, first.size() - open - 2).split(' ');
    auto shown = [&](const QString& name) {
        for (const QString& pattern : patterns) {
            // The converted pattern must match the whole name, and case counts: D01.IMG is shown
            // only if the patterns themselves cover capitals.
            QRegularExpression wildcard(QRegularExpression::wildcardToRegularExpression(pattern));
            if (wildcard.match(name).hasMatch()) return true;
        }
        return false;
    };
    for (const char* name : {"d01.img", "D01.IMG", "a.pic", "ndvi.tif", "NDVI.TIFF", "s.nc",
                             "m.hdf", "m.h5", "stack.vrt", "j.jp2", "e.envi"}) {
        EXPECT_TRUE(shown(name)) << name;
    }
    // The last name, img without a dot, checks that the extension is matched and not just the
    // letters.
    for (const char* name : {"notes.txt", "p.lst", "p.ini", "img"}) EXPECT_FALSE(shown(name)) << name;
}

TEST_F(DlgFileTest, DraggingReordersWithoutModifying) {
    WriteFile("l.lst", "Files, A\n1, a.img\n2, b.img\n3, c.img\n");
    auto dialog = Make("l.lst");
    QListWidget* box = Box(*dialog);
    // The target is the row before which the entry lands, counted before it is taken out, so 3
    // means behind the last of three entries.
    ASSERT_TRUE(box->model()->moveRow(QModelIndex(), 0, QModelIndex(), 3));
    EXPECT_EQ(dialog->Items(), QStringList({"b.img", "c.img", "a.img"}));
    // The list behind the box must follow the move, since it is what gets saved.
    EXPECT_EQ(dialog->List().Entries(), (std::vector<std::string>{"b.img", "c.img", "a.img"}));
    // A new order alone does not raise the flag, so leaving would not ask; an explicit save still
    // writes the order, as the next step shows.
    EXPECT_EQ(dialog->List().IsModified(), 0);
    dialog->OnSave();  // a named list is written without asking
    EXPECT_EQ(ReadFile("l.lst"), "Files, A\n1, b.img\n2, c.img\n3, a.img\n");
    EXPECT_TRUE(Popups().Calls().empty());
}

TEST_F(DlgFileTest, DroppedFilesAreAdded) {
    WriteFile("d1.img", "1");
    auto dialog = Make(nullptr);
    dialog->show();
    QMimeData data;
    // The second file does not exist and is still added below: a drop takes the names without
    // looking for the files. The image folder comes from the first file, not from /nowhere.
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString((folder_ / "d1.img").string())),
                  QUrl::fromLocalFile("/nowhere/d2.pic")});
    // An item view receives its drag events on the viewport, so they are sent there and not to the
    // list box itself.
    QWidget* viewport = Box(*dialog)->viewport();
    const QPoint at(10, 10);
    // Enter comes before drop, as in a real drag. Both events keep a pointer to the same data,
    // which must live until the second is handled.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    EXPECT_EQ(dialog->Items(), QStringList({"d1.img", "d2.pic"}));
    EXPECT_EQ(dialog->List().IsModified(), 1);
    EXPECT_EQ(dialog->GetImageFolder(), folder_.string());
}

TEST_F(DlgFileTest, AMissingFileGivesAnEmptyListThatSavesUnderItsName) {
    auto dialog = Make("absent.lst");
    EXPECT_EQ(dialog->windowTitle(), "absent.lst");
    EXPECT_EQ(dialog->GetCount(), 0);
    // Puts in one entry, so that the save has something to write and creates the file that was
    // absent.
    dialog->OnMissing();
    dialog->OnSave();
    EXPECT_EQ(ReadFile("absent.lst"), "Files, A\n1, missing\n");
    EXPECT_TRUE(Popups().Calls().empty());
}

TEST_F(DlgFileTest, OpenResetAndNew) {
    fs::create_directory("lists");
    WriteFile("lists/o.lst", "Files, A\n1, p.img\n2, q.img\n");
    auto dialog = Make(nullptr);
    Popups().ChooseFiles({"lists/o.lst"});
    dialog->OnOpen();
    EXPECT_EQ(dialog->windowTitle(), "o.lst");
    EXPECT_EQ(dialog->Items(), QStringList({"p.img", "q.img"}));
    // Descriptions and patterns alternate between single bars, and a double bar ends the string.
    EXPECT_EQ(Popups().Calls()[0].request.filter, "Text(*.lst)|*.LST|All Files (*.*)|*.*||");
    dialog->OnReset();
    EXPECT_TRUE(dialog->Items().isEmpty());
    EXPECT_EQ(dialog->StatusLine(), " 0 of  0");
    std::string name;
    dialog->GetListFileName(name);
    // Reset empties the entries but keeps the file name, so a later save would go to o.lst; OnNew
    // below drops the name too.
    EXPECT_EQ(name, (folder_ / "lists/o.lst").string());
    dialog->OnNew();
    dialog->GetListFileName(name);
    EXPECT_EQ(name, "New");
    EXPECT_EQ(dialog->windowTitle(), "New");
}

TEST_F(DlgFileTest, AListThatCannotBeWrittenIsReportedAndTheDialogStays) {
    auto dialog = Make(nullptr);
    // Makes the list modified; without a change the exit would ask nothing and the write would not
    // be tried.
    dialog->OnMissing();
    Popups().AnswerMessage(Answer::Save);
    Popups().ChooseFiles({(folder_ / "no-such-folder" / "l.lst").string()});
    dialog->OnExit();
    ASSERT_EQ(Popups().MessageCalls().size(), 2u);  // the question, then the failure
    EXPECT_NE(Popups().MessageCalls()[1].text.find("no-such-folder"), std::string::npos);
    EXPECT_EQ(dialog->result(), 0);  // not ended
    EXPECT_EQ(dialog->List().IsModified(), 1);
}

TEST_F(DlgFileTest, MenuItemsAndTheCloseBox) {
    auto dialog = Make(nullptr);
    auto* menus = dialog->findChild<QMenuBar*>("menuBar");
    ASSERT_NE(menus, nullptr);
    QStringList items;
    // Flattens the bar into one list, each menu title followed by its items, so that a moved,
    // renamed or missing item fails the single comparison below.
    for (QAction* menu : menus->actions()) {
        items << menu->text();
        for (QAction* action : menu->menu()->actions())
            items << (action->isSeparator() ? "-" : action->text());
    }
    EXPECT_EQ(items, QStringList({"&File", "&New", "&Open", "&Close", "&Save", "Save &As...", "-",
                                  "E&xit", "Edit", "Add Files", "Sort", "Delete", "Reset",
                                  "Add Missing"}));
    dialog->show();
    dialog->close();  // unmodified: ends with OK
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(Popups().Calls().empty());
}

// Every way of leaving a modified list asks first: Save writes it to its own
// file, Discard ends with Cancel and writes nothing, Cancel stays.
TEST_F(DlgFileTest, LeavingAModifiedListAsksSaveDiscardOrCancel) {
    enum class Leave { Exit, OkButton, Enter, Escape, CloseBox };
    const Leave leaves[] = {Leave::Exit, Leave::OkButton, Leave::Enter, Leave::Escape,
                            Leave::CloseBox};
    const Answer replies[] = {Answer::Cancel, Answer::Save, Answer::Discard};
    // Numbers the rounds, 5 ways by 3 replies, and gives each its own file, l0.lst to l14.lst, so
    // that no round sees what another wrote.
    int n = 0;
    for (Leave leave : leaves) {
        for (Answer reply : replies) {
            SCOPED_TRACE(n);
            const std::string name = "l" + std::to_string(n++) + ".lst";
            WriteFile(name, "Files, A\n1, a.img\n");
            // A fresh script for each round, so the call counts below start from nothing. It is
            // declared before the dialog and therefore outlives it.
            orvi::platform::headless::ScriptedPopups popups;
            auto dialog = Make(name.c_str());
            dialog->show();
            dialog->activateWindow();
            // Key presses need a window that has the focus, so the round waits until the dialog is
            // active.
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
            dialog->OnMissing();
            QSignalSpy finished(dialog.get(), &QDialog::finished);
            popups.AnswerMessage(reply);
            switch (leave) {
            case Leave::Exit: dialog->findChild<QAction*>("actionExit")->trigger(); break;
            case Leave::OkButton:
                dialog->findChild<QPushButton*>("okButton")->click();
                break;
            // The keys go to the list box, where the focus is in normal use, and must still reach
            // the dialog.
            case Leave::Enter: QTest::keyClick(Box(*dialog), Qt::Key_Return); break;
            case Leave::Escape: QTest::keyClick(Box(*dialog), Qt::Key_Escape); break;
            case Leave::CloseBox: dialog->close(); break;
            }
            ASSERT_EQ(popups.MessageCalls().size(), 1u);
            EXPECT_EQ(popups.MessageCalls()[0].text,
                      "Save the changes to the image list " + name + " before closing?");
            EXPECT_TRUE(popups.Calls().size() == 1u);  // no file dialog: it has a name
            // The file changes with Save alone; after Discard and Cancel it must still hold the
            // one original entry.
            const std::string expected = reply == Answer::Save
                                             ? "Files, A\n1, a.img\n2, missing\n"
                                             : "Files, A\n1, a.img\n";
            EXPECT_EQ(ReadFile(name), expected);
            if (reply == Answer::Cancel) {
                EXPECT_EQ(finished.count(), 0);
                EXPECT_TRUE(dialog->isVisible());
                EXPECT_EQ(dialog->List().IsModified(), 1);
            } else {
                ASSERT_EQ(finished.count(), 1);
                // Discard ends the dialog too, but as rejected, so the caller can tell it from a
                // saved list.
                EXPECT_EQ(finished[0][0].toInt(),
                          reply == Answer::Save ? QDialog::Accepted : QDialog::Rejected);
            }
            // After Cancel the dialog is still open and modified; hiding takes it off the screen
            // without going through the close question again.
            dialog->hide();
        }
    }
}

TEST_F(DlgFileTest, DeleteWithoutSelectionKeepsSeveralEntriesAndEmptiesOne) {
    WriteFile("l.lst", "Files, A\n1, a.img\n2, b.img\n");
    auto dialog = Make("l.lst");
    dialog->OnDelete();
    // With two entries and no selection there is no telling which one is meant, so nothing is
    // deleted.
    EXPECT_EQ(dialog->Items(), QStringList({"a.img", "b.img"}));
    EXPECT_EQ(dialog->GetCount(), 2);
    dialog->SelectRow(1);
    dialog->OnDelete();
    EXPECT_EQ(dialog->Items(), QStringList({"a.img"}));
    EXPECT_EQ(dialog->SelectedRow(), 0);
    // Row -1 clears the selection that the last delete left on row 0, so that the next one really
    // runs without any.
    dialog->SelectRow(-1);
    dialog->OnDelete();  // one entry: emptied whatever is selected
    EXPECT_TRUE(dialog->Items().isEmpty());
    EXPECT_EQ(dialog->StatusLine(), " 0 of  0");
    EXPECT_EQ(dialog->List().IsModified(), 1);
}
