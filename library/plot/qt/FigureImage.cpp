#include "plot/qt/FigureImage.h"

#include "platform/qt/QtDrawContext.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>

namespace orvi::plot::qt {

bool EnsureImageApplication() {
    if (QCoreApplication::instance() == nullptr) {
        // Images need fonts but no display: the off-screen platform works on
        // servers without one. The application lives as long as the process.
        static int argc = 3;
        static char name[] = "orvi";
        static char option[] = "-platform";
        static char platform[] = "offscreen";
        static char* argv[] = {name, option, platform, nullptr};
        static QGuiApplication* application = new QGuiApplication(argc, argv);
        (void)application;
    }
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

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

}  // namespace orvi::plot::qt
