/*
 * Draws figures, the detection's displays and maps into Qt images of a given size and saves them
 * as PNG files. The drawing functions first make sure that a Qt application with fonts exists,
 * then open a drawing context on a black image and let the figure or map draw itself there. For a
 * detection, a renderer is installed for the length of one ProcessSignal call and turns each
 * figure it is handed into a file.
 */
#include "plot/qt/FigureImage.h"

#include "platform/qt/QtDrawContext.h"
#include "plot/MapPicture.h"
#include "plot/SignalDisplay.h"

#include <clocale>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>

#include <algorithm>

namespace orvi::plot::qt {

bool EnsureImageApplication() {
    if (QCoreApplication::instance() == nullptr) {
        // Images need fonts but no display: the off-screen platform works on
        // servers without one. The application lives as long as the process.
        static int argc = 3;
        // Qt keeps referring to argc and argv while the application lives, so they are static, and
        // the strings are writable arrays.
        static char name[] = "orvi";
        static char option[] = "-platform";
        static char platform[] = "offscreen";
        static char* argv[] = {name, option, platform, nullptr};
        static QGuiApplication* application = new QGuiApplication(argc, argv);
        (void)application;
        // Qt takes the user's locale for the C library too; the numbers of the
        // trace files and text tables must keep their "." whatever it is.
        std::setlocale(LC_NUMERIC, "C");
    }
    // The cast fails for a plain QCoreApplication, which has no fonts.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// Without a usable application the image comes back black, with the figure neither laid out nor
// drawn.
QImage RenderFigureImage(Figure& figure, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    if (!EnsureImageApplication()) return image;
    figure.Resize(width, height, 0, 0);
    orvi::platform::qt::QtDrawContext context(&image);
    figure.Draw(context, width, height);
    return image;
}

bool RenderFigurePng(Figure& figure, int width, int height, const std::string& path) {
    const QImage image = RenderFigureImage(figure, width, height);
    return image.save(QString::fromStdString(path), "PNG");
}

namespace {
// The match is case-sensitive and needs a name before the ending: "run.png" gives "run", while
// "run.PNG" and ".png" stay whole.
std::string PngBase(const std::string& out_png) {
    const std::string ending = ".png";
    if (out_png.size() > ending.size() &&
        out_png.compare(out_png.size() - ending.size(), ending.size(), ending) == 0)
        return out_png.substr(0, out_png.size() - ending.size());
    return out_png;
}
}  // namespace

std::string PreparationPngName(const std::string& out_png) { return PngBase(out_png) + "-prep.png"; }
std::string ResultPngName(const std::string& out_png) { return PngBase(out_png) + "-result.png"; }

std::vector<std::string> RenderSignalFigures(matrix& signal, const ParamSet& params,
                                             const std::string& title, const std::string& out_png,
                                             matrix* result) {
    std::vector<std::string> written;
    // The renderer holds references to this call's locals, so it has to be taken out again before
    // they go. A figure that could not be saved is left out of the answer.
    SetSignalFigureRenderer([&](Figure& figure, const SignalDisplay& display) {
        const std::string name = display.figure == SignalDisplay::kPreparation
                                     ? PreparationPngName(out_png)
                                     : ResultPngName(out_png);
        if (RenderFigurePng(figure, kSignalPngWidth, kSignalPngHeight, name))
            written.push_back(name);
    });
    matrix season = ProcessSignal(signal, params, 1, title);
    SetSignalFigureRenderer(nullptr);
    if (result != nullptr) *result = season;
    return written;
}

bool RenderMapPng(const IDAmap& map, const std::string& path) {
    const MapPictureLayout layout = LayOutMapPicture(map);
    QImage image(layout.width, layout.height, QImage::Format_RGB32);
    image.fill(Qt::black);
    if (!EnsureImageApplication()) return false;
    {
        // The inner block closes the context before the image is saved.
        orvi::platform::qt::QtDrawContext context(&image);
        DrawMapPicture(context, map, layout);
    }
    return image.save(QString::fromStdString(path), "PNG");
}

}  // namespace orvi::plot::qt
