// Shows the parameter dialog and the image-list dialog as a person sees them
// and saves a picture of each screen: parameter-dialog.png and
// list-dialog.png in the folder given as first argument, then the popups they
// open: the question on leaving a modified set (unsaved-changes.png), a
// message box with a long title (format-warning.png) and the Add dialog of
// the image list on its first filter (add-images.png). Meant to run under
// Xvfb (see tools/screenshot-dialogs.sh). The second argument, when given, is
// a parameter file to show.
//
// With --grab-screen FILE it only saves a picture of the whole screen (of
// another program, such as RunOrvi, running on the same display).
#include "entry/DesktopServices.h"
#include "gui/DlgFile.h"
#include "gui/ParamDlg.h"
#include "entry/RunCommands.h"
#include "platform/Popups.h"
#include "platform/qt/QtWindow.h"
#include "ui_ParamDlg3001.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace {

bool Shoot(QWidget& window, const QString& file) {
    window.show();
    window.raise();
    window.activateWindow();
    if (!QTest::qWaitForWindowExposed(&window)) return false;
    QTest::qWait(300);  // let the window manager settle and paint
    const QRect frame = window.frameGeometry().adjusted(-8, -8, 8, 8);
    QPixmap shot = window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(),
                                               frame.height());
    if (shot.isNull()) shot = window.grab();
    return shot.save(file);
}

// Runs `open`, which shows a modal popup over `owner`; once the popup is up,
// saves a picture of the screen around both and closes the popup.
bool ShootPopup(QWidget& owner, const QString& file, const std::function<void()>& open) {
    bool saved = false;
    QTimer::singleShot(500, [&] {
        QWidget* popup = QApplication::activeModalWidget();
        if (!popup || popup == &owner) return;
        QTest::qWait(300);
        const QRect area =
            owner.frameGeometry().united(popup->frameGeometry()).adjusted(-8, -8, 8, 8);
        QPixmap shot =
            owner.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        saved = !shot.isNull() && shot.save(file);
        QMetaObject::invokeMethod(popup, "reject", Qt::QueuedConnection);
    });
    open();
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: orvi-shoot-dialogs OUTPUT_FOLDER [PARAMETER_FILE]\n"
                             "       orvi-shoot-dialogs --grab-screen FILE\n");
        return 2;
    }
    if (QString(argv[1]) == "--grab-screen") {
        if (argc < 3) return 2;
        QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        return !shot.isNull() && shot.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    }
    InstallDesktopServices();
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(out);

    CParamDlg parameters;
    if (argc > 2) {
        parameters.LoadParamFile(argv[2]);
        QDir::setCurrent(QFileInfo(QString::fromLocal8Bit(argv[2])).absolutePath());
    }
    parameters.Open();
    parameters.move(40, 40);
    bool ok = Shoot(parameters, out + "/parameter-dialog.png");

    // A modified set asks before it is left; Cancel keeps the dialog.
    parameters.Controls().genericNameEdit->setText("changed_");
    ok = ShootPopup(parameters, out + "/unsaved-changes.png", [&] { parameters.OnExit(); }) && ok;
    ok = ShootPopup(parameters, out + "/format-warning.png", [&] {
             orvi::platform::MessageBox(orvi::platform::qt::ToHandle(&parameters),
                                        kFormatWarningText, kFormatWarningTitle,
                                        orvi::platform::Buttons::OkCancel);
         }) && ok;

    parameters.hide();
    const std::string list = parameters.Params().ListFileName;
    CDlgFile images(list.empty() ? nullptr : list.c_str());
    images.Open();
    images.move(60, 60);
    ok = Shoot(images, out + "/list-dialog.png") && ok;
    ok = ShootPopup(images, out + "/add-images.png", [&] { images.OnAdd(); }) && ok;
    for (const char* name : {"parameter-dialog", "unsaved-changes", "format-warning", "list-dialog",
                             "add-images"})
        std::printf("%s/%s.png\n", qPrintable(out), name);
    return ok ? 0 : 1;
}
