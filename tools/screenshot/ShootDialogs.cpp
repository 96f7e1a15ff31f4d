// Shows the parameter dialog and the image-list dialog as a person sees them
// and saves a picture of each screen: parameter-dialog.png and
// list-dialog.png in the folder given as first argument. Meant to run under
// Xvfb (see tools/screenshot-dialogs.sh). The second argument, when given, is
// a parameter file to show.
//
// With --grab-screen FILE it only saves a picture of the whole screen (of
// another program, such as RunOrvi, running on the same display).
#include "gui/DlgFile.h"
#include "gui/ParamDlg.h"
#include "platform/qt/QtPlatform.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <cstdio>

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
    orvi::platform::qt::InstallQtPlatform();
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

    parameters.hide();
    const std::string list = parameters.Params().ListFileName;
    CDlgFile images(list.empty() ? nullptr : list.c_str());
    images.Open();
    images.move(60, 60);
    ok = Shoot(images, out + "/list-dialog.png") && ok;
    std::printf("%s/parameter-dialog.png\n%s/list-dialog.png\n", qPrintable(out), qPrintable(out));
    return ok ? 0 : 1;
}
