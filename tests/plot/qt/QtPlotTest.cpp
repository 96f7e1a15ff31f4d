#include "platform/qt/QtDrawContext.h"
#include "plot/Figure.h"
#include "plot/MapDisplay.h"
#include "plot/MapPicture.h"
#include "plot/SignalDisplay.h"
#include "plot/Ticks.h"
#include "plot/qt/FigureImage.h"
#include "plot/qt/QtWinGraph.h"
#include "../PlotFixtures.h"
#include "support/TestFolder.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPrinter>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>

// fontconfig (under Qt's font database) keeps a cache it never frees; the
// leak checker of the sanitizer build is told so. Nothing calls this otherwise.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using orvi::testing::InTempFolder;
using orvi::testing::ReadFile;
using namespace orvi::plot::qt;

// Widgets need a QApplication: it is made before any test runs (offscreen
// unless the environment chooses another platform).
QApplication* MakeApplication() {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "test_plot_qt";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
}
QApplication* const g_application = MakeApplication();

QRgb Rgb(Colour c) { return qRgb(RedOf(c), GreenOf(c), BlueOf(c)); }

matrix Columns(std::initializer_list<double> xs, std::initializer_list<double> ys) {
    matrix m(static_cast<int>(xs.size()), 2);
    int i = 1;
    for (double x : xs) m(i++, 1) = x;
    i = 1;
    for (double y : ys) m(i++, 2) = y;
    return m;
}

class QtPlotTest : public InTempFolder {
protected:
    void TearDown() override {
        InstallGraphWindowFactory(nullptr);
        SetGraphWindowShownHook(nullptr);
        InTempFolder::TearDown();
    }
};

TEST_F(QtPlotTest, RenderedCurveLeavesTheGapOfAMissingSample) {
    Figure fig(nullptr, 1);
    matrix m = Columns({1, 2, 3, 4}, {1, MISSING_VALUE, 3, 4});
    fig.PlotColumns(m, 1, 2, RGBColour(255, 0, 0), '-');
    const QImage image = RenderFigureImage(fig, 600, 400);
    const Axes& a = fig.current_axes();
    auto at = [&](double x, double y) {
        return QPoint(static_cast<int>(a.PixelX(x)), static_cast<int>(a.PixelY(y)));
    };
    const QPoint p1 = at(1, 1), p3 = at(3, 3), p4 = at(4, 4);
    // Red within a pixel of every point of the segment from point 3 to 4,
    // nowhere near the straight way from point 1 to point 3.
    auto red_near = [&](QPoint q) {
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (image.pixel(q + QPoint(dx, dy)) == qRgb(255, 0, 0)) return true;
        return false;
    };
    for (int k = 1; k < 10; ++k) {
        EXPECT_TRUE(red_near(p3 + (p4 - p3) * k / 10)) << k;
        EXPECT_FALSE(red_near(p1 + (p3 - p1) * k / 10)) << k;
    }
    // The frame in white on black.
    EXPECT_EQ(image.pixel(50, 200), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(300, 350), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(300, 380 + 15), qRgb(0, 0, 0));
}

TEST_F(QtPlotTest, MapColoursOfPlotAndPick) {
    byte_matrix grid(1, 6);
    const int bytes[6] = {0, 1, 128, 253, 254, 255};
    for (int j = 0; j < 6; ++j) grid(1, j + 1) = static_cast<unsigned char>(bytes[j]);
    const Colour plot[6] = {RGBColour(20, 20, 150), RGBColour(40, 1, 10), RGBColour(40, 128, 10),
                            RGBColour(40, 253, 10), RGBColour(40, 254, 10), RGBColour(40, 255, 10)};
    const Colour pick[6] = {RGBColour(255, 255, 255), RGBColour(40, 1, 10), RGBColour(40, 128, 10),
                            RGBColour(40, 253, 10), RGBColour(255, 0, 0), RGBColour(20, 20, 150)};
    for (int variant = 0; variant < 2; ++variant) {
        Figure fig(nullptr, 1);
        fig.ShowImage(grid, variant == 0 ? PlotColourMap() : PickColourMap(1, 254));
        const QImage image = RenderFigureImage(fig, 60, 10);  // ten pixels per byte
        for (int j = 0; j < 6; ++j)
            EXPECT_EQ(image.pixel(10 * j + 5, 5), Rgb(variant == 0 ? plot[j] : pick[j]))
                << variant << " byte " << bytes[j];
    }
}

TEST_F(QtPlotTest, ImageOnlyFigureHasNoFrame) {
    byte_matrix grid(10, 10);
    for (int i = 1; i <= 10; ++i)
        for (int j = 1; j <= 10; ++j) grid(i, j) = 128;
    Figure fig(nullptr, 1);
    fig.ShowImage(grid, PlotColourMap());
    const QImage image = RenderFigureImage(fig, 200, 100);
    EXPECT_EQ(image.pixel(50, 50), qRgb(40, 128, 10));
    EXPECT_EQ(image.pixel(99, 99), qRgb(40, 128, 10));
    for (int y = 0; y < 100; ++y)
        for (int x = 100; x < 200; ++x) ASSERT_EQ(image.pixel(x, y), qRgb(0, 0, 0)) << x << "," << y;
}

int LeftmostOf(const QImage& image, int y0, int y1, int channel) {
    for (int x = 0; x < image.width(); ++x)
        for (int y = y0; y < y1; ++y) {
            const QRgb p = image.pixel(x, y);
            const int c[3] = {qRed(p), qGreen(p), qBlue(p)};
            int others = 0;
            for (int k = 0; k < 3; ++k)
                if (k != channel) others = std::max(others, c[k]);
            if (c[channel] > 150 && others < 60) return x;
        }
    return -1;
}

TEST_F(QtPlotTest, LegendsReadRightToLeft) {
    Figure fig(nullptr, 1);
    fig.AddLegend("AAAA", RGBColour(255, 0, 0));
    fig.AddLegend("BBBB", RGBColour(0, 255, 0));
    fig.AddLegend("CCCC", RGBColour(0, 0, 255));
    const QImage image = RenderFigureImage(fig, 600, 400);
    const int red = LeftmostOf(image, 380, 400, 0);
    const int green = LeftmostOf(image, 380, 400, 1);
    const int blue = LeftmostOf(image, 380, 400, 2);
    ASSERT_GE(blue, 60);
    EXPECT_LT(blue, green);
    EXPECT_LT(green, red);
}

TEST_F(QtPlotTest, TextAlignmentOnTheImage) {
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        orvi::platform::qt::QtDrawContext dc(&image);
        Font font;
        font.height = 20;
        dc.SelectFont(font);
        dc.SetTextColour(kWhite);
        dc.SetTextAlign(TextAlign::Right | TextAlign::Top);
        dc.TextOut(100, 10, "MMMM");
        dc.SetTextAlign(TextAlign::Left | TextAlign::Top | TextAlign::UpdateCP);
        dc.MoveTo(120, 60);
        const int width = dc.GetTextExtent("MM").cx;
        dc.TextOut(0, 0, "MM");
        EXPECT_EQ(dc.current_position().x, 120 + width);
        EXPECT_GT(width, 10);
    }
    int right = -1, top = 1000, left_second = 1000;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 200; ++x)
            if (qRed(image.pixel(x, y)) > 100) {
                right = std::max(right, x);
                top = std::min(top, y);
            }
    for (int y = 50; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            if (qRed(image.pixel(x, y)) > 100) left_second = std::min(left_second, x);
    EXPECT_LE(right, 100);
    EXPECT_GE(right, 95);
    EXPECT_GE(top, 10);
    EXPECT_LE(top, 16);
    EXPECT_GE(left_second, 120);
    EXPECT_LE(left_second, 124);
}

TEST_F(QtPlotTest, SignalFiguresIntoPngFiles) {
    InstallSignalDisplay();  // what the command line's start-up does
    matrix signal = plot_test::SeasonProfile();
    matrix result;
    const auto files = RenderSignalFigures(signal, ParamSet(), "Signal Moyen", "out.png", &result);
    ASSERT_EQ(files, (std::vector<std::string>{"out-prep.png", "out-result.png"}));
    EXPECT_NE(result(1), MISSING_VALUE);
    for (const auto& name : files) {
        QImage image(QString::fromStdString(name));
        ASSERT_FALSE(image.isNull()) << name;
        EXPECT_EQ(image.width(), kSignalPngWidth);
        EXPECT_EQ(image.height(), kSignalPngHeight);
    }
    // The result figure shows the bell curve in yellow and the markers in blue.
    QImage image("out-result.png");
    bool yellow = false, blue = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == qRgb(255, 255, 0)) yellow = true;
            if (image.pixel(x, y) == qRgb(0, 0, 255)) blue = true;
        }
    EXPECT_TRUE(yellow);
    EXPECT_TRUE(blue);
    // No season: only the preparation figure.
    matrix flat(20, 15);
    for (int i = 1; i <= 20; ++i) flat(i, 1) = 10 * i, flat(i, 2) = 0.3;
    EXPECT_EQ(RenderSignalFigures(flat, ParamSet(), "flat", "flat.png"),
              (std::vector<std::string>{"flat-prep.png"}));
}

TEST_F(QtPlotTest, MapIntoPngFile) {
    IDAmap map;
    std::vector<unsigned char> bytes(32, 128);
    bytes[0] = 255;  // missing, not the brightest green
    plot_test::MakeMap(map, 4, 8, bytes, "coded.img");
    ASSERT_TRUE(RenderMapPng(map, "map.png"));
    QImage image("map.png");
    const MapPictureLayout layout = LayOutMapPicture(map);
    EXPECT_EQ(image.width(), layout.width);
    EXPECT_EQ(image.height(), 200);
    EXPECT_EQ(image.pixel(399, 199), qRgb(40, 128, 10));
    EXPECT_EQ(image.pixel(10, 10), Rgb(kMissingPixelColour));
    // The colour bar right of the map shows the green of the values.
    int green = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 400; x < image.width(); ++x)
            if (image.pixel(x, y) == qRgb(40, 128, 10)) ++green;
    EXPECT_GT(green, 50);
    EXPECT_FALSE(RenderMapPng(map, "no/such/folder/map.png"));
}

// ---------------------------------------------------------------------------
TEST_F(QtPlotTest, GraphWindowZoomsAndEndsWithTheCommand) {
    InstallQtGraphWindows();
    Figure fig(nullptr, 1);
    matrix m = Columns({0, 10}, {0, 1});
    fig.PlotColumns(m, 1, 2, RGBColour(255, 0, 0), '-');
    static int width = 0, zoomed = 0;
    static bool drawn = false;
    static std::string title;
    SetGraphWindowShownHook([](QtWinGraph& w) {
        QCoreApplication::processEvents();
        title = w.dialog_widget()->windowTitle().toStdString();
        width = w.figure->maxx;
        const QImage* bitmap = w.bitmap();
        drawn = bitmap != nullptr && bitmap->width() == 2047;
        if (drawn) {
            drawn = false;
            for (int x = 0; x < 600 && !drawn; ++x)
                for (int y = 0; y < 300 && !drawn; ++y)
                    if (bitmap->pixel(x, y) == qRgb(255, 0, 0)) drawn = true;
        }
        w.OnCommand(GraphCommand::ZoomIn);
        zoomed = w.figure->maxx;
        w.OnCommand(GraphCommand::SaveSignal);
    });
    EXPECT_EQ(ShowFigure(fig), GraphCommand::SaveSignal);
    EXPECT_EQ(title, "Graph");
    EXPECT_GT(width, 100);
    EXPECT_EQ(zoomed, 2 * width);
    EXPECT_TRUE(drawn);
    // The window is gone: a later change of the figure reaches nothing.
    fig.PlotColumns(m, 1, 2, RGBColour(0, 255, 0), '-');
    EXPECT_EQ(fig.dirty, 1);
}

TEST_F(QtPlotTest, GraphWindowCloseBoxAndKeys) {
    InstallQtGraphWindows();
    {
        Figure fig(nullptr, 1);
        SetGraphWindowShownHook([](QtWinGraph& w) { w.dialog_widget()->close(); });
        EXPECT_EQ(ShowFigure(fig), IDCANCEL);
    }
    {
        Figure fig(nullptr, 1);
        SetGraphWindowShownHook([](QtWinGraph& w) {
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(w.dialog_widget(), &enter);
        });
        EXPECT_EQ(ShowFigure(fig), IDOK);
    }
    {
        Figure fig(nullptr, 1);
        SetGraphWindowShownHook([](QtWinGraph& w) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(w.dialog_widget(), &escape);
        });
        EXPECT_EQ(ShowFigure(fig), IDCANCEL);
    }
}

TEST_F(QtPlotTest, GraphWindowPicksAClickedPixelAndShowsTheCaption) {
    InstallQtGraphWindows();
    byte_matrix grid(10, 10);
    grid(2, 3) = 9;
    static std::string caption;
    SetGraphWindowShownHook([](QtWinGraph& w) {
        QCoreApplication::processEvents();
        QWidget* canvas = w.canvas();
        // Pixel (3, 2) of a 10 x 10 image drawn over the canvas height.
        const int cell = canvas->height() / 10;
        const QPointF at(2 * cell + cell / 2, cell + cell / 2);
        QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(canvas, &move);
        caption = w.dialog_widget()->windowTitle().toStdString();
        QMouseEvent press(QEvent::MouseButtonPress, at, canvas->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(canvas, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, canvas->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(canvas, &release);
        w.dialog_widget()->close();
    });
    Figure fig(nullptr, 1);
    double x = 0, y = 0;
    EXPECT_EQ(PickImagePoint(fig, grid, PickColourMap(1, 254), &x, &y), 1);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 2);
    EXPECT_NE(caption.find("Values: x=3.000000, y=2.000000, z=9.000000"), std::string::npos)
        << caption;
}

TEST_F(QtPlotTest, GraphWindowShowsTheDraggedRectangle) {
    InstallQtGraphWindows();
    static int dotted = 0, inside = 0;
    SetGraphWindowShownHook([](QtWinGraph& w) {
        QCoreApplication::processEvents();
        w.OnLButtonDown(100, 60);
        w.OnMouseMove(200, 120);
        const QImage shot = w.canvas()->grab().toImage();
        for (int x = 100; x <= 200; ++x)
            if (shot.pixel(x, 60) == qRgb(255, 255, 255)) ++dotted;
        inside = shot.pixel(150, 90) == qRgb(255, 255, 255);
        w.dialog_widget()->close();
    });
    Figure fig(nullptr, 1);
    ShowFigure(fig);
    // A dotted outline on the black background, nothing filled inside.
    EXPECT_GT(dotted, 20);
    EXPECT_LT(dotted, 90);
    EXPECT_EQ(inside, 0);
}

TEST_F(QtPlotTest, PrintingToAPdfFile) {
    Figure fig(nullptr, 1);
    matrix m = Columns({0, 10}, {0, 1});
    fig.PlotColumns(m, 1, 2, RGBColour(255, 0, 0), '-');
    QtWinGraph window(&fig, nullptr);
    window.OnSize(600, 300);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const std::string path = (std::filesystem::current_path() / "figure.pdf").string();
    printer.setOutputFileName(QString::fromStdString(path));
    ASSERT_TRUE(window.PrintTo(printer));
    EXPECT_EQ(ReadFile("figure.pdf").substr(0, 4), "%PDF");
    const std::string trace = TraceOut();
    EXPECT_EQ(trace.rfind("dmOrientation: 1\n", 0), 0u) << trace;
    EXPECT_NE(trace.find("LOGPIXELSX: 1200\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("GETPRINTINGOFFSET: "), std::string::npos);
    EXPECT_NE(trace.find("IMPRESSION EN COURS\n"), std::string::npos);
    EXPECT_EQ(fig.maxx, 600);  // back to the screen layout
}

// Runs a command and answers what it wrote on its standard output.
std::string CommandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// A PDF page read back by poppler's text extraction: the tick labels of the
// screen, each once, at a readable size in points.
TEST_F(QtPlotTest, PrintedPdfShowsTheScreenTicksAtReadableSizes) {
    if (CommandOutput("command -v pdftotext").empty()) GTEST_SKIP() << "pdftotext is not installed";
    Figure fig(nullptr, 1);
    matrix m = Columns({0, 365}, {0.12, 0.83});
    fig.PlotColumns(m, 1, 2, RGBColour(255, 0, 0), '-');
    QtWinGraph window(&fig, nullptr);
    window.OnSize(636, 335);
    const Axes& a = fig.current_axes();
    std::vector<std::string> expected;
    const TickSeries xticks(a.xmin, a.xmax, a.xstep);
    for (int i = 0; i < xticks.count(); ++i) expected.push_back(FormatG(xticks.Value(i)));
    const TickSeries yticks(a.ymin, a.ymax, a.ystep);
    for (int i = 0; i < yticks.count(); ++i) expected.push_back(FormatG(yticks.Value(i)));
    ASSERT_GE(expected.size(), 8u);

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(
        (std::filesystem::current_path() / "ticks.pdf").string()));
    ASSERT_TRUE(window.PrintTo(printer));
    const std::string words = CommandOutput("pdftotext -bbox ticks.pdf -");
    // <word xMin="..." yMin="..." xMax="..." yMax="...">text</word>, in points.
    const std::regex word(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">"
        "([^<]*)</word>");
    std::vector<std::string> numbers;
    for (auto it = std::sregex_iterator(words.begin(), words.end(), word);
         it != std::sregex_iterator(); ++it) {
        const std::string text = (*it)[5];
        if (text.find_first_not_of("-0123456789.") != std::string::npos) continue;
        numbers.push_back(text);
        const double height = std::stod((*it)[4]) - std::stod((*it)[2]);
        EXPECT_GT(height, 6.0) << text;   // points: a readable label
        EXPECT_LT(height, 24.0) << text;
    }
    std::vector<std::string> sorted_expected = expected;
    std::sort(sorted_expected.begin(), sorted_expected.end());
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, sorted_expected) << words.substr(0, 2000);
}

}  // namespace
