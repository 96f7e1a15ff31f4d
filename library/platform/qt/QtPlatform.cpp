/*
 * Puts Qt behind the platform layer's popups and UI hooks. InstallQtPlatform makes sure an
 * application object exists and registers one static object for the popups and one for the hooks;
 * from then on calls arrive as QtPopups and QtUi methods. Window handles become QWidget pointers
 * at the edge, and what the user picks in a Qt dialog goes back as the layer's own Answer and
 * FileChoice values. The dialog, font and cursor calls need a QApplication, which is why
 * installing starts with EnsureApplication.
 */
#include "platform/qt/QtPlatform.h"

#include "platform/qt/QtWindow.h"

#include <clocale>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>
#include <algorithm>

namespace orvi::platform::qt {

namespace {

// Set only when EnsureApplication has to create the application itself; it stays null when the
// host program already has one.
QApplication* own_application = nullptr;

}  // namespace

void EnsureApplication() {
    if (QCoreApplication::instance()) return;
    // QApplication keeps a reference to argc and uses argv as long as it lives, so both are
    // static; locals would dangle once this function returns.
    static int argc = 1;
    static char name[] = "Orvi";
    static char* argv[] = {name, nullptr};
    own_application = new QApplication(argc, argv);  // lives as long as the process
}

void InstallQtPlatform() {
    // The installers get plain pointers to these two objects, so they are static and stay valid
    // after the function returns.
    static QtPopups popups;
    static QtUi ui;
    static bool installed = false;
    // Must come before setlocale, since a newly created application would change the locale again.
    // Both steps stand ahead of the installed check, so a later call sets the numeric locale once
    // more.
    EnsureApplication();
    // A Qt application switches the C library to the user's locale; the
    // numbers of the parameter files, trace files and text tables keep their
    // "." whatever it is.
    std::setlocale(LC_NUMERIC, "C");
    if (installed) return;
    installed = true;
    // Backends installed before (the scripted ones of a test) stay in place.
    if (!HasInstalledPopups()) InstallPopups(&popups);
    if (!HasInstalledUiHooks()) InstallUiHooks(&ui);
}

QStringList QtNameFilters(const std::string& filter) {
    QStringList result;
    for (const FileFilter& entry : ParseFilter(filter)) {
        QStringList patterns;
        for (const std::string& pattern : entry.patterns) {
            QString text = ToQString(pattern);
            // "*.INI" gives "*.INI *.ini", because its upper-case variant is already listed;
            // "*.Ini" gives all three forms.
            for (const QString& variant : {text, text.toLower(), text.toUpper()}) {
                if (!patterns.contains(variant)) patterns << variant;
            }
        }
        result << ToQString(entry.description) + " (" + patterns.join(' ') + ")";
    }
    return result;
}

QWidget* PopupOwner(WindowHandle owner) {
    if (QWidget* widget = ToWidget(owner)) return widget;
    QWidget* window = QApplication::activeModalWidget();
    if (!window) window = QApplication::activeWindow();
    return window;
}

int TitleBarWidth(const QString& title) {
    // Window managers draw titles in a bold face of about the application's
    // size; the icon and the three title bar buttons take about 160 pixels.
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + 160;
}

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* owner, const std::string& text,
                                            const std::string& title, Buttons buttons, Icon chosen) {
    QMessageBox::StandardButtons standard = QMessageBox::Ok;
    // Warning serves the Ok and OkCancel sets, while the sets that ask a question switch to
    // Question. Icon::Default keeps that choice; an explicit icon overrides it after the switch.
    QMessageBox::Icon icon = QMessageBox::Warning;
    switch (buttons) {
    case Buttons::Ok: standard = QMessageBox::Ok; break;
    case Buttons::OkCancel: standard = QMessageBox::Ok | QMessageBox::Cancel; break;
    case Buttons::YesNo:
        standard = QMessageBox::Yes | QMessageBox::No;
        icon = QMessageBox::Question;
        break;
    case Buttons::YesNoCancel:
        standard = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        icon = QMessageBox::Question;
        break;
    case Buttons::SaveDiscardCancel:
        standard = QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
        icon = QMessageBox::Question;
        break;
    }
    if (chosen == Icon::Information) icon = QMessageBox::Information;
    if (chosen == Icon::Warning) icon = QMessageBox::Warning;
    auto box = std::make_unique<QMessageBox>(icon, ToQString(title), ToQString(text), standard,
                                             owner);
    if (buttons == Buttons::SaveDiscardCancel) box->setDefaultButton(QMessageBox::Save);
    // The box sizes itself from its layout's minimum width: a spacer as wide
    // as the title (within the screen) keeps the title from being cut.
    int width = TitleBarWidth(box->windowTitle());
    // The cap leaves 40 pixels free: on a screen with 1920 usable pixels a long title can ask for
    // 1880 at most. Without a screen the width stays uncapped.
    if (QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen())
        width = std::min(width, screen->availableGeometry().width() - 40);
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        // The spacer takes a new row below the existing ones and spans all columns, so it widens
        // the box without moving its contents. The layout owns it from here on.
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    return box;
}

Answer QtPopups::ShowMessage(WindowHandle owner, const std::string& text,
                             const std::string& title, Buttons buttons) {
    return ShowMessageWithIcon(owner, text, title, buttons, Icon::Default);
}

Answer QtPopups::ShowMessageWithIcon(WindowHandle owner, const std::string& text,
                                     const std::string& title, Buttons buttons, Icon icon) {
    // The owner is used as given: a null handle makes a box without a parent, whereas the file
    // dialogs fall back on the active window through PopupOwner.
    std::unique_ptr<QMessageBox> box = MakeMessageBox(ToWidget(owner), text, title, buttons, icon);
    switch (box->exec()) {
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Save: return Answer::Save;
    case QMessageBox::Discard: return Answer::Discard;
    // Takes in the Cancel button and every result not listed above.
    default: return Answer::Cancel;
    }
}

FileChoice QtPopups::ChooseFiles(WindowHandle owner, const FileRequest& request) {
    const bool save = request.kind == FileRequest::Kind::Save;
    // Parented, the dialog opens centred on its owner.
    QFileDialog dialog(PopupOwner(owner));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowTitle(request.title.empty() ? (save ? "Save As" : "Open")
                                                : ToQString(request.title));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (save) {
        dialog.setFileMode(QFileDialog::AnyFile);
    } else if (request.multiSelect) {
        dialog.setFileMode(QFileDialog::ExistingFiles);
    } else {
        dialog.setFileMode(request.fileMustExist ? QFileDialog::ExistingFile
                                                 : QFileDialog::AnyFile);
    }
    QStringList filters = QtNameFilters(request.filter);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!request.defaultExtension.empty())
        dialog.setDefaultSuffix(ToQString(request.defaultExtension));
    // The folder is set before the name, so that an initial name with an absolute path can still
    // move the dialog to its own folder.
    dialog.setDirectory(QDir::currentPath());
    if (!request.initialName.empty()) dialog.selectFile(ToQString(request.initialName));
    FileChoice choice;
    if (dialog.exec() != QDialog::Accepted) return choice;
    for (const QString& path : dialog.selectedFiles()) choice.paths.push_back(ToStd(path));
    choice.ok = !choice.paths.empty();
    return choice;
}

bool QtPopups::BrowseFolder(const std::string& title, const std::string& preselect,
                            std::string& chosen) {
    QFileDialog dialog(PopupOwner(nullptr), ToQString(title));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::LookIn, ToQString(title));
    if (!preselect.empty()) {
        QDir folder(ToQString(preselect));
        // Opens the parent with the folder selected in it: "/data/runs" shows "/data" with "runs"
        // marked. When there is no parent to go up to, as for a root, the folder itself is opened.
        if (folder.cdUp()) {
            dialog.setDirectory(folder);
            dialog.selectFile(ToQString(preselect));
        } else {
            dialog.setDirectory(ToQString(preselect));
        }
    } else {
        dialog.setDirectory(QDir::rootPath());
    }
    // chosen is written only after an accepted choice, so the caller's value survives a cancelled
    // dialog.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    chosen = ToStd(QDir::toNativeSeparators(dialog.selectedFiles().first()));
    return true;
}

// Handles the events that are pending, user input included, and returns without waiting for more.
// Event handlers can therefore run inside the caller's work.
void QtUi::PumpMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// Qt stacks override cursors, so each call needs its own EndWaitCursor; nested waits show the
// normal cursor again only after the last one ends.
void QtUi::BeginWaitCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }

void QtUi::EndWaitCursor() { QGuiApplication::restoreOverrideCursor(); }

WindowHandle QtUi::ActiveWindow() {
    QWidget* window = QApplication::activeModalWidget();
    if (!window) window = QApplication::activeWindow();
    return ToHandle(window);
}

// A null handle counts as enabled, and EnableWindow ignores it, so callers without a window need
// no test of their own.
bool QtUi::IsWindowEnabled(WindowHandle window) {
    QWidget* widget = ToWidget(window);
    return widget == nullptr || widget->isEnabled();
}

void QtUi::EnableWindow(WindowHandle window, bool enable) {
    if (QWidget* widget = ToWidget(window)) widget->setEnabled(enable);
}

}  // namespace orvi::platform::qt
