/*
 * Draws figures, maps and signal plots through Qt and checks the outcome as pixels, window return
 * values, PNG files and PDF text. Image tests build a figure, render it to a QImage and probe
 * pixels. Window tests install the Qt window factory and a hook before the call that shows the
 * figure; the hook drives the window from inside that call, closes it, and leaves its findings in
 * static variables which are checked afterwards. The fixture's teardown takes the factory and hook
 * away again, since they outlive a single test. Printing tests skip the factory and use a window
 * object directly.
 */
#include "platform/qt/QtDrawContext.h"
#include "plot/Figure.h"
#include "plot/FigurePage.h"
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
    // The platform plugin is chosen while QApplication is constructed, so the variable has to be
    // set before that.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so both must
    // outlast this function; locals on the stack would dangle.
    static int argc = 1;
    static char name[] = "test_plot_qt";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
}
QApplication* const g_application = MakeApplication();

// qRgb sets alpha to 255, the form QImage::pixel gives for an opaque image, so the two compare
// with plain equality.
QRgb Rgb(Colour c) { return qRgb(RedOf(c), GreenOf(c), BlueOf(c)); }

// Builds a two-column matrix with xs in column 1 and ys in column 2. Rows count from 1, hence the
// restart of i before the second loop. The row count comes from xs alone, so ys must have the same
// length: a longer list would write past the last row.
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
    // The factory and the hook are installed through free functions and would carry over into the
    // next test, where a stale hook would act on that test's window. The base teardown runs last.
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
    // The axes are read after rendering, so that PixelX and PixelY answer for the layout the image
    // was drawn with.
    const Axes& a = fig.current_axes();
    // Turns data coordinates into an image pixel, cutting off the fraction. That can miss the
    // drawn line by a pixel, which is why red_near looks at the 3 x 3 block around the point.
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
    // Walks the inner tenths of both segments. The ends are left out because point 3 belongs to
    // the drawn curve and would be red on the forbidden way too. Multiplying by k before dividing
    // by 10 keeps the integer points from losing the fraction early.
    for (int k = 1; k < 10; ++k) {
        EXPECT_TRUE(red_near(p3 + (p4 - p3) * k / 10)) << k;
        EXPECT_FALSE(red_near(p1 + (p3 - p1) * k / 10)) << k;
    }
    // The frame in white on black.
    EXPECT_EQ(image.pixel(50, 200), qRgb(255, 255, 255));
    // In a 600 x 400 image the frame's left edge is expected at x = 50 and its bottom edge at y =
    // 350; these two pixels lie on them.
    EXPECT_EQ(image.pixel(300, 350), qRgb(255, 255, 255));
    // Below the frame, in the strip where legends would be written; this figure has none, so it
    // stays black.
    EXPECT_EQ(image.pixel(300, 380 + 15), qRgb(0, 0, 0));
}

TEST_F(QtPlotTest, MapDisplayColoursOnTheImage) {
    byte_matrix grid(1, 6);
    const int bytes[6] = {0, 1, 128, 253, 254, 255};
    for (int j = 0; j < 6; ++j) grid(1, j + 1) = static_cast<unsigned char>(bytes[j]);
    // Lower 1, Upper 254: bytes 0 and 255 hold no value.
    const Colour expected[6] = {kMissingPixelColour,    RGBColour(40, 1, 10),
                                RGBColour(40, 128, 10), RGBColour(40, 253, 10),
                                RGBColour(40, 254, 10), kMissingPixelColour};
    Figure fig(nullptr, 1);
    fig.ShowImage(grid, MapDisplayColourMap(IDAmap()));
    const QImage image = RenderFigureImage(fig, 60, 10);  // ten pixels per byte
    // Samples the middle of each ten-pixel cell to keep away from its borders: byte 128 is at j =
    // 2, so x = 25, and must show green 128.
    for (int j = 0; j < 6; ++j) EXPECT_EQ(image.pixel(10 * j + 5, 5), Rgb(expected[j])) << bytes[j];
}

// A 10 x 10 image in a 200 x 100 figure is scaled by the height to ten pixels per cell, so it
// covers x from 0 to 99. Pixel (99, 99) is its last one, and everything from x = 100 on must be
// black, without a frame.
TEST_F(QtPlotTest, ImageOnlyFigureHasNoFrame) {
    byte_matrix grid(10, 10);
    for (int i = 1; i <= 10; ++i)
        for (int j = 1; j <= 10; ++j) grid(i, j) = 128;
    Figure fig(nullptr, 1);
    fig.ShowImage(grid, MapDisplayColourMap(IDAmap()));
    const QImage image = RenderFigureImage(fig, 200, 100);
    EXPECT_EQ(image.pixel(50, 50), qRgb(40, 128, 10));
    EXPECT_EQ(image.pixel(99, 99), qRgb(40, 128, 10));
    // ASSERT stops at the first wrong pixel instead of reporting up to 10000 of them.
    for (int y = 0; y < 100; ++y)
        for (int x = 100; x < 200; ++x) ASSERT_EQ(image.pixel(x, y), qRgb(0, 0, 0)) << x << "," << y;
}

// Finds the first column holding a pixel dominated by one channel (0 red, 1 green, 2 blue) in rows
// y0 up to but excluding y1, or -1 if there is none. Columns form the outer loop, so the first hit
// is the leftmost. The thresholds accept the softened edges of text: (200, 40, 30) counts as red,
// while white fails because its other channels are 255.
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

// The legend added first stands furthest right, and later ones go to its left.
TEST_F(QtPlotTest, LegendsReadRightToLeft) {
    Figure fig(nullptr, 1);
    fig.AddLegend("AAAA", RGBColour(255, 0, 0));
    fig.AddLegend("BBBB", RGBColour(0, 255, 0));
    fig.AddLegend("CCCC", RGBColour(0, 0, 255));
    const QImage image = RenderFigureImage(fig, 600, 400);
    const int red = LeftmostOf(image, 380, 400, 0);
    const int green = LeftmostOf(image, 380, 400, 1);
    const int blue = LeftmostOf(image, 380, 400, 2);
    // The lower bound also catches a missing blue text, reported as -1. A missing green or red one
    // fails the comparisons that follow.
    ASSERT_GE(blue, 60);
    EXPECT_LT(blue, green);
    EXPECT_LT(green, red);
}

TEST_F(QtPlotTest, TextAlignmentOnTheImage) {
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        // The enclosing block ends the context's life before the image is scanned below.
        orvi::platform::qt::QtDrawContext dc(&image);
        Font font;
        font.height = 20;
        dc.SelectFont(font);
        dc.SetTextColour(kWhite);
        dc.SetTextAlign(TextAlign::Right | TextAlign::Top);
        dc.TextOut(100, 10, "MMMM");
        // With UpdateCP the text starts at the current position set by MoveTo, not at the (0, 0)
        // given to TextOut, and the position then advances by the text's width.
        dc.SetTextAlign(TextAlign::Left | TextAlign::Top | TextAlign::UpdateCP);
        dc.MoveTo(120, 60);
        const int width = dc.GetTextExtent("MM").cx;
        dc.TextOut(0, 0, "MM");
        EXPECT_EQ(dc.current_position().x, 120 + width);
        EXPECT_GT(width, 10);
    }
    // The start values lie outside the 200 x 100 image and outside the bounds checked below, so
    // text that was not drawn at all fails the test.
    int right = -1, top = 1000, left_second = 1000;
    // The first text is in the upper half and the second, started at y = 60, in the lower, so each
    // half is measured alone.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 200; ++x)
            if (qRed(image.pixel(x, y)) > 100) {
                right = std::max(right, x);
                top = std::min(top, y);
            }
    for (int y = 50; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            if (qRed(image.pixel(x, y)) > 100) left_second = std::min(left_second, x);
    // A few pixels of play allow for the blank space a font leaves beside and above its glyphs.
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
    // The file names are made from the given one by putting the figure's suffix before the
    // extension. An early stop here matters, as the loop below opens what was listed.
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
    // A constant 0.3 over x = 10 to 200 has no rise or fall from which a season could be found.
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
    // Four rows in 200 pixels make cells of 50, so the eight columns take 400 pixels. Pixel (399,
    // 199) is therefore the map's last, and (10, 10) lies in the first cell, whose byte is 255.
    EXPECT_EQ(image.height(), 200);
    EXPECT_EQ(image.pixel(399, 199), qRgb(40, 128, 10));
    EXPECT_EQ(image.pixel(10, 10), Rgb(kMissingPixelColour));
    // The colour bar right of the map shows the green of the values.
    int green = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 400; x < image.width(); ++x)
            if (image.pixel(x, y) == qRgb(40, 128, 10)) ++green;
    EXPECT_GT(green, 50);
    // A target folder that does not exist is reported by the return value.
    EXPECT_FALSE(RenderMapPng(map, "no/such/folder/map.png"));
}

// ---------------------------------------------------------------------------
TEST_F(QtPlotTest, GraphWindowZoomsAndEndsWithTheCommand) {
    InstallQtGraphWindows();
    Figure fig(nullptr, 1);
    matrix m = Columns({0, 10}, {0, 1});
    fig.PlotColumns(m, 1, 2, RGBColour(255, 0, 0), '-');
    // The hook is a lambda without captures, so what it finds has to go through statics to reach
    // the checks after ShowFigure.
    static int width = 0, zoomed = 0;
    static bool drawn = false;
    static std::string title;
    SetGraphWindowShownHook([](QtWinGraph& w) {
        // Lets the pending show, resize and paint events run first; the sizes and the bitmap read
        // below depend on them.
        QCoreApplication::processEvents();
        title = w.dialog_widget()->windowTitle().toStdString();
        width = w.figure->maxx;
        const QImage* bitmap = w.bitmap();
        // Serves first as a guard, so that no pixel is read from a null or unexpectedly sized
        // bitmap, and is then reset to record whether the search found the red curve.
        drawn = bitmap != nullptr && bitmap->width() == 2047;
        if (drawn) {
            drawn = false;
            for (int x = 0; x < 600 && !drawn; ++x)
                for (int y = 0; y < 300 && !drawn; ++y)
                    if (bitmap->pixel(x, y) == qRgb(255, 0, 0)) drawn = true;
        }
        w.OnCommand(GraphCommand::ZoomIn);
        zoomed = w.figure->maxx;
        // Ends the window, and the command itself becomes ShowFigure's return value.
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

// Closing the window and pressing Escape both answer IDCANCEL, Return answers IDOK. One factory
// serves the three windows, while each block replaces the hook before showing its figure.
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
            // sendEvent delivers the event before it returns, so an event on the stack is enough.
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
    // Row 2, column 3. The pick answers x as the column and y as the row, both counted from 1,
    // hence x = 3 and y = 2 below.
    grid(2, 3) = 9;
    static std::string caption;
    static QString hint_before, hint_after;
    static int marked = 0;
    SetGraphWindowShownHook([](QtWinGraph& w) {
        QCoreApplication::processEvents();
        hint_before = w.StatusText();
        QWidget* canvas = w.canvas();
        // Pixel (3, 2) of a 10 x 10 image drawn over the canvas height.
        const int cell = canvas->height() / 10;
        // The middle of the cell. With a canvas 300 pixels high a cell is 30, which gives (75,
        // 45): two whole cells to its left and one above it.
        const QPointF at(2 * cell + cell / 2, cell + cell / 2);
        // Moving without a button puts the pixel's values in the caption, which is read before the
        // click can change anything.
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
        QCoreApplication::processEvents();
        hint_after = w.StatusText();
        // The mark on the screen: its colour around the picked pixel, not on
        // the pixel itself.
        const QImage shot = canvas->grab().toImage();
        // Searches the picked cell and 12 pixels around it, where the mark is drawn. For a cell of
        // 30 that is x from 48 to 102 and y from 18 to 72.
        for (int y = cell - 12; y <= 2 * cell + 12; ++y)
            for (int x = 2 * cell - 12; x <= 3 * cell + 12; ++x)
                if (shot.pixel(x, y) == Rgb(kPixelMarkColour)) ++marked;
        // The point was picked before the close, so PickImagePoint still answers 1.
        w.dialog_widget()->close();
    });
    Figure fig(nullptr, 1);
    double x = 0, y = 0;
    EXPECT_EQ(PickImagePoint(fig, grid, MapDisplayColourMap(IDAmap()), &x, &y), 1);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 2);
    EXPECT_NE(caption.find("Values: x=3.000000, y=2.000000, z=9.000000"), std::string::npos)
        << caption;
    EXPECT_EQ(hint_before.toStdString(), kPickHint);
    EXPECT_EQ(hint_after.toStdString(), PickedHint(3, 2));
    EXPECT_GT(marked, 20);
}

// A maximised (or resized) graph window shows the figure at its new size.
TEST_F(QtPlotTest, GraphWindowFigureFollowsTheWindowSize) {
    InstallQtGraphWindows();
    static int before_w = 0, after_w = 0, after_h = 0, canvas_w = 0, canvas_h = 0;
    static int red_right = -1;
    SetGraphWindowShownHook([](QtWinGraph& w) {
        QCoreApplication::processEvents();
        before_w = w.figure->maxx;
        w.dialog_widget()->resize(1100, 760);
        // The figure takes its new size while the resize event is handled, so events must run
        // again before it is measured.
        QCoreApplication::processEvents();
        after_w = w.figure->maxx;
        after_h = w.figure->maxy;
        canvas_w = w.canvas()->width();
        canvas_h = w.canvas()->height();
        // The curve reaches the right of the larger window.
        const QImage shot = w.canvas()->grab().toImage();
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixel(x, y) == qRgb(255, 0, 0)) red_right = std::max(red_right, x);
        w.dialog_widget()->close();
    });
    Figure fig(nullptr, 1);
    matrix m = Columns({0, 10}, {0, 1});
    fig.PlotColumns(m, 1, 2, RGBColour(255, 0, 0), '-');
    ShowFigure(fig);
    EXPECT_GT(before_w, 100);
    // Shows that the width above 1000 found later comes from the resize and was not there from the
    // start.
    EXPECT_LT(before_w, 700);
    EXPECT_EQ(after_w, canvas_w);
    EXPECT_EQ(after_h, canvas_h);
    EXPECT_GT(canvas_w, 1000);
    EXPECT_GT(red_right, canvas_w - 60);  // the plot ends at the right margin
}

TEST_F(QtPlotTest, GraphWindowShowsTheDraggedRectangle) {
    InstallQtGraphWindows();
    static int dotted = 0, inside = 0;
    SetGraphWindowShownHook([](QtWinGraph& w) {
        QCoreApplication::processEvents();
        // Calls the mouse handlers directly and sends no release, so the drag is still going on
        // when the canvas is grabbed.
        w.OnLButtonDown(100, 60);
        w.OnMouseMove(200, 120);
        const QImage shot = w.canvas()->grab().toImage();
        // Counts white pixels along the rectangle's top edge, 101 in all from x = 100 to 200. A
        // solid line would give 101 and a missing one 0, so the bounds of 20 and 90 accept just a
        // broken line.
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
    // Gives the figure its screen layout before printing, so the last check can tell that PrintTo
    // put the width of 600 back.
    window.OnSize(600, 300);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const std::string path = (std::filesystem::current_path() / "figure.pdf").string();
    printer.setOutputFileName(QString::fromStdString(path));
    ASSERT_TRUE(window.PrintTo(printer));
    EXPECT_EQ(ReadFile("figure.pdf").substr(0, 4), "%PDF");
    const std::string trace = TraceOut();
    // rfind with start position 0 can match only at the very beginning, so this tests for a
    // prefix.
    EXPECT_EQ(trace.rfind("dmOrientation: 1\n", 0), 0u) << trace;
    // HighResolution sets Qt's PDF output to 1200 dots per inch.
    EXPECT_NE(trace.find("LOGPIXELSX: 1200\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("GETPRINTINGOFFSET: "), std::string::npos);
    EXPECT_NE(trace.find("IMPRESSION EN COURS\n"), std::string::npos);
    EXPECT_EQ(fig.maxx, 600);  // back to the screen layout
}

// Runs a command and answers what it wrote on its standard output.
std::string CommandOutput(const std::string& command) {
    std::string out;
    // The command goes through the shell. The answer is empty both when the pipe cannot be opened
    // and when the command prints nothing, and the exit status is not looked at.
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// A PDF page read back by poppler: the figure fills the page in its
// orientation, with the tick labels of a window of the page's shape, each
// once, at a readable size in points.
TEST_F(QtPlotTest, PrintedPdfFillsThePageWithReadableTicks) {
    // The shell's "command -v" prints where a program is found and nothing if it is not there, so
    // empty output means there is nothing to read the PDF with.
    if (CommandOutput("command -v pdftotext").empty()) GTEST_SKIP() << "pdftotext is not installed";
    for (const bool landscape : {false, true}) {
        Figure fig(nullptr, 1);
        matrix m = Columns({0, 365}, {0.12, 0.83});
        fig.PlotColumns(m, 1, 2, RGBColour(255, 0, 0), '-');
        QtWinGraph window(&fig, nullptr);
        window.OnSize(636, 335);

        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        const std::string name = landscape ? "landscape.pdf" : "portrait.pdf";
        printer.setOutputFileName(QString::fromStdString((std::filesystem::current_path() / name).string()));
        // The ticks of the window's figure laid out again as the page: its
        // printable area at 100 pixels per inch.
        const PageFit fit = FitFigureToPage(printer.width(), printer.height(), printer.logicalDpiX());
        Figure shaped(nullptr, 1);
        shaped.PlotColumns(m, 1, 2, RGBColour(255, 0, 0), '-');
        // Repeats the sizes the printed figure goes through, first the window's and then the
        // page's, so that both arrive at the same tick steps.
        shaped.Resize(636, 335, 0, 0);
        shaped.Resize(fit.width, fit.height, 0, 0);
        const Axes& a = shaped.current_axes();
        std::vector<std::string> expected;
        const TickSeries xticks(a.xmin, a.xmax, a.xstep);
        for (int i = 0; i < xticks.count(); ++i) expected.push_back(FormatG(xticks.Value(i)));
        const TickSeries yticks(a.ymin, a.ymax, a.ystep);
        for (int i = 0; i < yticks.count(); ++i) expected.push_back(FormatG(yticks.Value(i)));
        // Guards the comparison below against passing on a nearly empty list.
        ASSERT_GE(expected.size(), 8u);
        EXPECT_EQ(landscape, fit.width > fit.height);

        ASSERT_TRUE(window.PrintTo(printer));
        // The bare name works because the command runs in the current folder, where the PDF was
        // written; the final "-" sends the result to standard output.
        const std::string words = CommandOutput("pdftotext -bbox " + name + " -");
        // <page width="595.276000" height="841.890000">, then
        // <word xMin="..." yMin="..." xMax="..." yMax="...">text</word>, in points.
        const std::regex page("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\">");
        std::smatch size;
        // The match refers into words, which must stay unchanged while size is in use.
        ASSERT_TRUE(std::regex_search(words, size, page)) << words.substr(0, 500);
        const double page_w = std::stod(size[1]), page_h = std::stod(size[2]);
        EXPECT_EQ(landscape, page_w > page_h);
        const std::regex word(
            "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">"
            "([^<]*)</word>");
        std::vector<std::string> numbers;
        // Y grows downwards in these boxes, so the lowest label is the one with the largest yMax.
        double lowest = 0, rightmost = 0;
        for (auto it = std::sregex_iterator(words.begin(), words.end(), word);
             it != std::sregex_iterator(); ++it) {
            const std::string text = (*it)[5];
            // Keeps words made of digits, signs and points, leaving out other text on the page. A
            // label with an exponent would be dropped as well, but the ranges 0 to 365 and 0.12 to
            // 0.83 need none.
            if (text.find_first_not_of("-0123456789.") != std::string::npos) continue;
            numbers.push_back(text);
            // Group 4 is yMax and group 2 yMin: a word from 700.5 to 710.5 is 10 points high and
            // passes both limits.
            const double height = std::stod((*it)[4]) - std::stod((*it)[2]);
            EXPECT_GT(height, 6.0) << text;   // points: a readable label
            EXPECT_LT(height, 24.0) << text;
            lowest = std::max(lowest, std::stod((*it)[4]));
            rightmost = std::max(rightmost, std::stod((*it)[3]));
        }
        std::vector<std::string> sorted_expected = expected;
        // The words come in the order of the page, the expected labels x axis first, so both are
        // sorted. Sorting as text, with "100" before "50", is enough for comparing. Duplicates
        // remain, so a label printed twice or left out fails.
        std::sort(sorted_expected.begin(), sorted_expected.end());
        std::sort(numbers.begin(), numbers.end());
        EXPECT_EQ(numbers, sorted_expected) << words.substr(0, 2000);
        // The x tick labels sit near the page's bottom, the last one near its
        // right: the figure fills the page, not its top.
        EXPECT_GT(lowest, 0.85 * page_h) << landscape;
        // On a portrait page 595.276 points wide the last label must end beyond about 506 points.
        EXPECT_GT(rightmost, 0.85 * page_w) << landscape;
    }
}

}  // namespace
