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
//
// With --figures OUTPUT_FOLDER PARAMETER_FILE it runs the desktop's commands on
// the parameter file as a person would and saves what they show: Test on X,Y
// with a pixel picked on the map (map-display.png: the colour bar, the mark on
// the picked pixel and the status line) and its result figure with the values
// (point-result.png); Process All points; then Show results on the onset-time
// image with a pixel picked (show-results.png) and the result figure of that
// pixel (show-results-point.png). The parameter file's folder receives the
// results: give a copy of the example.
#include "entry/DesktopServices.h"
#include "gui/DlgFile.h"
#include "gui/ParamDlg.h"
#include "entry/RunCommands.h"
#include "platform/Popups.h"
#include "platform/qt/QtWindow.h"
#include "plot/Figure.h"
#include "entry/ShowResults.h"
#include "plot/qt/QtWinGraph.h"
#include "ui_ParamDlg3001.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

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

// ---------------------------------------------------------------------------
// The figures: each graph window, as it opens, gets the next step of a script.
struct GraphStep {
    std::string shot;      // picture to save ("" for none)
    int pick_column = 0;   // a pixel to left-click first (0: none)
    int pick_line = 0;
};
std::vector<GraphStep> g_steps;
std::size_t g_next_step = 0;
QString g_out;
bool g_shots_ok = true;

// Saves a picture of the screen around a window, its frame included.
bool ShootWindow(QWidget* window, const QString& file) {
    // The window manager may still be placing and framing it.
    if (!QTest::qWaitForWindowExposed(window, 3000)) return false;
    for (int k = 0; k < 30 && window->frameGeometry().width() < 100; ++k) QTest::qWait(100);
    QTest::qWait(800);
    const QRect frame = window->frameGeometry().adjusted(-4, -4, 4, 4);
    QPixmap shot = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    if (shot.isNull()) shot = window->grab();
    return !shot.isNull() && shot.save(file);
}

void DriveGraphWindow(orvi::plot::qt::QtWinGraph& window) {
    const GraphStep step = g_next_step < g_steps.size() ? g_steps[g_next_step] : GraphStep{};
    ++g_next_step;
    orvi::plot::qt::QtWinGraph* w = &window;
    QTimer::singleShot(600, [w, step] {
        QWidget* dialog = w->dialog_widget();
        if (dialog == nullptr) return;
        if (step.pick_column > 0) {
            const Axes& axes = w->figure->current_axes();
            const double f = axes.ImageFactor(axes.images.front());
            const QPoint at(static_cast<int>(std::lround((step.pick_column - 0.5) / f)) - w->spx,
                            static_cast<int>(std::lround((step.pick_line - 0.5) / f)) - w->spy);
            QTest::mouseMove(w->canvas(), at);
            QTest::mouseClick(w->canvas(), Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseMove(w->canvas(), at + QPoint(1, 0));
            QTest::qWait(300);
        }
        if (!step.shot.empty()) {
            const QString file = g_out + "/" + QString::fromStdString(step.shot);
            g_shots_ok = ShootWindow(dialog, file) && g_shots_ok;
            std::printf("%s\n", qPrintable(file));
        }
        dialog->close();
    });
}

// Closes message boxes (the end of Process All points) and accepts file
// dialogs with what they offer (Show results offers the onset-time image).
void AnswerPopups() {
    static QTimer* timer = nullptr;
    if (timer) return;
    timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal->property("answered").toBool()) return;
        if (!modal->inherits("QMessageBox") && !modal->inherits("QFileDialog")) return;
        modal->setProperty("answered", true);
        QTimer::singleShot(500, modal, [modal] { QMetaObject::invokeMethod(modal, "accept", Qt::QueuedConnection); });
    });
    timer->start(200);
}

int ShootFigures(const QString& out, const char* parameterFile) {
    InstallDesktopServices();
    g_out = out;
    orvi::plot::qt::SetGraphWindowShownHook(&DriveGraphWindow);
    AnswerPopups();
    CParamDlg parameters;
    parameters.SetRunCommand4(&ProcessAllPoints);
    parameters.LoadParamFile(parameterFile);
    parameters.Open();
    parameters.move(20, 20);
    parameters.show();
    if (!QTest::qWaitForWindowExposed(&parameters)) return 1;

    // Test on X,Y: the map, a pixel picked; its two figures; the map again.
    g_steps = {{"map-display.png", 100, 100}, {}, {"point-result.png"}, {}};
    g_next_step = 0;
    parameters.OnRun(3);
    // Process All points, then Show results on the onset-time image.
    parameters.OnRun(4);
    g_steps = {{"show-results.png", 40, 200}, {}, {"show-results-point.png"}, {}};
    g_next_step = 0;
    parameters.OnShowResults();
    return g_shots_ok && g_next_step == g_steps.size() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: orvi-shoot-dialogs OUTPUT_FOLDER [PARAMETER_FILE]\n"
                             "       orvi-shoot-dialogs --grab-screen FILE\n"
                             "       orvi-shoot-dialogs --figures OUTPUT_FOLDER PARAMETER_FILE\n");
        return 2;
    }
    if (QString(argv[1]) == "--figures") {
        if (argc < 4) return 2;
        const QString out = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
        QDir().mkpath(out);
        return ShootFigures(out, argv[3]);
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
