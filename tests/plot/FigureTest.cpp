/*
 * Drives a Figure without a window: tests fill it with curves, marks, marker lines, legends or an
 * image, size it with Resize, and let Draw write into a RecordingContext whose recorded lines,
 * texts, shapes and pixels are compared with expected values. Order matters. A new curve resets
 * the limits until a screen Draw freezes them, and Resize recomputes the tick steps, so tests that
 * force limits or steps write them after Resize and before Draw. WindowToPixel and WindowToData
 * are checked as the way back from drawing coordinates to grid or data values.
 */
#include "plot/Figure.h"
#include "plot/Ticks.h"
#include "RecordingContext.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using orvi::testing::InTempFolder;

// None of these is the white foreground, so LinesOf can pick a curve's lines out of a drawing that
// also holds the white frame.
constexpr Colour kRed = RGBColour(255, 0, 0);
constexpr Colour kGreen = RGBColour(0, 255, 0);
constexpr Colour kBlue = RGBColour(0, 0, 255);

// Matrix indices start at 1, hence the reset of i to 1 before each column. The row count comes
// from xs alone, so ys must have the same length: a longer one would write past the last row.
matrix Columns(std::initializer_list<double> xs, std::initializer_list<double> ys) {
    matrix m(static_cast<int>(xs.size()), 2);
    int i = 1;
    for (double x : xs) m(i++, 1) = x;
    i = 1;
    for (double y : ys) m(i++, 2) = y;
    return m;
}

// Cuts towards zero, as the drawn coordinates do. With x limits 1..4 on a 520-pixel plot area, x =
// 2 lies at 50 + 520 / 3 = 223.33 and is expected at 223; comparing the raw double would fail.
int P(double v) { return static_cast<int>(v); }

class FigureTest : public InTempFolder {};

// Red sits in the lowest byte and blue in the third: (255, 128, 0) gives 255 + 128 x 256 =
// 0x0080FF, the reverse of the usual RRGGBB notation.
TEST_F(FigureTest, ColourNumberIsBlueGreenRed) {
    EXPECT_EQ(RGBColour(255, 128, 0), 0x0080FFu);
    EXPECT_EQ(RGBColour(20, 20, 150), 150u * 65536 + 20 * 256 + 20);
    EXPECT_EQ(RedOf(RGBColour(1, 2, 3)), 1);
    EXPECT_EQ(GreenOf(RGBColour(1, 2, 3)), 2);
    EXPECT_EQ(BlueOf(RGBColour(1, 2, 3)), 3);
}

// Margins of 50 left, 30 right, 30 top and 50 bottom leave 520 x 320. PixelX(2.5) is 50 + 520 x
// 2.5 / 10 = 180. Pixel rows grow downwards, so ymin lands on the lower edge, 350, and ymax on 30.
TEST_F(FigureTest, DataToPixelMapping) {
    Figure fig(nullptr, 1);
    Axes& a = fig.current_axes();
    fig.Resize(600, 400, 0, 0);
    a.xmin = 0, a.xmax = 10, a.ymin = -5, a.ymax = 5;
    // Plot area 520 x 320 from (50, 30).
    EXPECT_DOUBLE_EQ(a.PixelX(0), 50);
    EXPECT_DOUBLE_EQ(a.PixelX(10), 570);
    EXPECT_DOUBLE_EQ(a.PixelX(2.5), 180);
    EXPECT_DOUBLE_EQ(a.PixelY(-5), 350);
    EXPECT_DOUBLE_EQ(a.PixelY(5), 30);
    EXPECT_DOUBLE_EQ(a.PixelY(0), 190);
    // The bitmap offset moves the cell.
    fig.Resize(600, 400, 100, 40);
    // The offsets are subtracted from all four edges, so the cell keeps its 600 x 400 size: right
    // is 600 - 100 and bottom 400 - 40.
    EXPECT_EQ(a.left, -100);
    EXPECT_EQ(a.top, -40);
    EXPECT_EQ(a.right, 500);
    EXPECT_EQ(a.bottom, 360);
}

// While the axes are not frozen, each PlotColumns call sets the limits from its own columns alone.
// The 0..1000 of the first curve and the -50..50 of the second therefore leave no trace, although
// all three curves stay stored.
TEST_F(FigureTest, LimitsFollowTheLastCurveAddedBeforeDrawing) {
    Figure fig(nullptr, 1);
    matrix a = Columns({0, 100}, {0, 1000});
    matrix b = Columns({-50, 50}, {-1, 1});
    matrix c = Columns({1, 4}, {2, MISSING_VALUE});
    fig.PlotColumns(a, 1, 2, kRed, '-');
    fig.PlotColumns(b, 1, 2, kRed, '-');
    fig.PlotColumns(c, 1, 2, kRed, '-');
    const Axes& ax = fig.current_axes();
    // x: 1..4 with target 6 gives step 0.5; y: the single value 2 (missing
    // skipped) is widened to 1..3.
    EXPECT_DOUBLE_EQ(ax.xmin, 1);
    EXPECT_DOUBLE_EQ(ax.xmax, 4);
    EXPECT_DOUBLE_EQ(ax.xstep, 0.5);
    EXPECT_DOUBLE_EQ(ax.ymin, 1);
    EXPECT_DOUBLE_EQ(ax.ymax, 3);
    EXPECT_EQ(ax.curves.size(), 3u);
    EXPECT_EQ(fig.dirty, 1);
}

// The first Draw sets frozen and clears dirty. From then on a new curve is stored and marks the
// figure dirty, but no longer moves the limits.
TEST_F(FigureTest, FrozenAxesKeepTheirLimits) {
    Figure fig(nullptr, 1);
    matrix a = Columns({0, 10}, {0, 10});
    fig.PlotColumns(a, 1, 2, kRed, '-');
    fig.Resize(600, 400, 0, 0);
    RecordingContext rc;
    fig.Draw(rc, 600, 400);
    EXPECT_EQ(fig.current_axes().frozen, 1);
    EXPECT_EQ(fig.dirty, 0);
    const double xmax = fig.current_axes().xmax;
    // Reaches 1000 on both axes, so xmax would have to change if the limits still followed the
    // last curve.
    matrix b = Columns({0, 1000}, {0, 1000});
    fig.PlotColumns(b, 1, 2, kRed, '-');
    EXPECT_EQ(fig.current_axes().xmax, xmax);
    EXPECT_EQ(fig.dirty, 1);
}

// A segment needs both of its ends. With sample 2 missing, 1-2 and 2-3 are dropped and only 3-4 is
// left.
TEST_F(FigureTest, LineBreaksAtMissingSample) {
    Figure fig(nullptr, 1);
    matrix m = Columns({1, 2, 3, 4}, {1, MISSING_VALUE, 3, 4});
    fig.PlotColumns(m, 1, 2, kRed, '-');
    fig.Resize(600, 400, 0, 0);
    RecordingContext rc;
    fig.Draw(rc, 600, 400);
    const Axes& a = fig.current_axes();
    auto red = rc.LinesOf(kRed);
    ASSERT_EQ(red.size(), 1u);
    EXPECT_EQ(red[0].x0, P(a.PixelX(3)));
    EXPECT_EQ(red[0].y0, P(a.PixelY(3)));
    EXPECT_EQ(red[0].x1, P(a.PixelX(4)));
    EXPECT_EQ(red[0].y1, P(a.PixelY(4)));
}

TEST_F(FigureTest, SamplesThatAreNotFiniteBreakTheLineLikeMissingOnes) {
    Figure fig(nullptr, 1);
    // Gives the axes finite limits before the bad samples arrive. Without this curve the limits
    // would have to be taken from a column holding NaN and infinity.
    matrix frame = Columns({1, 4}, {1, 4});
    fig.PlotColumns(frame, 1, 2, kGreen, '-');
    fig.Resize(600, 400, 0, 0);
    RecordingContext rc;
    fig.Draw(rc, 600, 400);  // freezes the limits on the finite frame
    const double nan = std::nan("");
    // The finite samples 2 and 4 have no finite neighbour, so there is no pair to join.
    matrix m = Columns({1, 2, 3, 4}, {nan, 2, HUGE_VAL, 4});
    fig.PlotColumns(m, 1, 2, kRed, '-');
    RecordingContext again;
    fig.Draw(again, 600, 400);
    // No line reaches a sample that is not finite: nothing is left to join.
    EXPECT_TRUE(again.LinesOf(kRed).empty());
    // Three finite samples in a row give two segments, 2-3 and 3-4. This shows that a NaN costs
    // only the segments touching it, not the whole curve.
    matrix joined = Columns({1, 2, 3, 4}, {nan, 2, 3, 4});
    fig.PlotColumns(joined, 1, 2, kBlue, '-');
    RecordingContext third;
    fig.Draw(third, 600, 400);
    const Axes& a = fig.current_axes();
    auto blue = third.LinesOf(kBlue);
    ASSERT_EQ(blue.size(), 2u);
    EXPECT_EQ(blue[0].x0, P(a.PixelX(2)));
    EXPECT_EQ(blue[1].x1, P(a.PixelX(4)));
}

// Marks differ from lines here: a missing sample 2 also suppresses the mark of the valid sample 3,
// while a line would still start at 3. Only points 1 and 4 get a cross.
TEST_F(FigureTest, MarksSkipThePointAfterAMissingSample) {
    Figure fig(nullptr, 1);
    matrix m = Columns({1, 2, 3, 4}, {1, MISSING_VALUE, 3, 4});
    fig.PlotColumns(m, 1, 2, kRed, '+');
    fig.Resize(600, 400, 0, 0);
    RecordingContext rc;
    fig.Draw(rc, 600, 400);
    const Axes& a = fig.current_axes();
    auto red = rc.LinesOf(kRed);
    ASSERT_EQ(red.size(), 4u);  // two crosses of two lines each
    const int points[2] = {1, 4};
    // Each cross is recorded as its horizontal arm at index 2k, then its vertical arm at 2k + 1,
    // both reaching 10 pixels either side of the point. Swapping the drawing order would break
    // these indices.
    for (int k = 0; k < 2; ++k) {
        const int x = P(a.PixelX(points[k])), y = P(a.PixelY(points[k] == 1 ? 1 : 4));
        EXPECT_EQ(red[2 * k].x0, x - 10);
        EXPECT_EQ(red[2 * k].x1, x + 10);
        EXPECT_EQ(red[2 * k].y0, y);
        EXPECT_EQ(red[2 * k + 1].x0, x);
        EXPECT_EQ(red[2 * k + 1].y0, y - 10);
        EXPECT_EQ(red[2 * k + 1].y1, y + 10);
    }
    // The vertical arm is drawn last and downwards, so the pen rests at its lower end.
    EXPECT_EQ(rc.current_position(), (DrawPoint{P(a.PixelX(4)), P(a.PixelY(4)) + 10}));
}

TEST_F(FigureTest, CircleAndDotMarks) {
    Figure fig(nullptr, 1);
    matrix m = Columns({1, 2}, {1, 2});
    fig.PlotColumns(m, 1, 2, kBlue, 'o');
    fig.PlotColumns(m, 1, 2, kGreen, '.');
    fig.Resize(600, 400, 0, 0);
    RecordingContext rc;
    fig.Draw(rc, 600, 400);
    const Axes& a = fig.current_axes();
    const int x2 = P(a.PixelX(2)), y2 = P(a.PixelY(2));
    int ellipses = 0;
    // The background fill is recorded in shapes too, so the circles have to be picked out by kind.
    for (const auto& s : rc.shapes)
        if (s.kind == 'e') {
            ++ellipses;
            if (s.left == x2 - 10) {
                EXPECT_EQ(s.bottom, y2 + 10);
            }
        }
    EXPECT_EQ(ellipses, 2);
    // A dot is a single pixel at the point itself, so the circles of radius 10 around the same
    // points do not cover it.
    EXPECT_EQ((rc.pixels[{x2, y2}]), kGreen);
    EXPECT_EQ((rc.pixels[{P(a.PixelX(1)), P(a.PixelY(1))}]), kGreen);
}

// Draw has to read the matrix again: with the middle of three samples missing, no pair is left to
// join. Values copied when the curve was added would give two red lines.
TEST_F(FigureTest, CurveDrawsTheMatrixContentAtDrawingTime) {
    Figure fig(nullptr, 1);
    {
        matrix m = Columns({1, 2, 3}, {1, 2, 3});
        fig.PlotColumns(m, 1, 2, kRed, '-');
        m(2, 2) = MISSING_VALUE;  // the curve sees the change
    }  // and keeps the table after the matrix is gone
    fig.Resize(600, 400, 0, 0);
    RecordingContext rc;
    fig.Draw(rc, 600, 400);
    EXPECT_TRUE(rc.LinesOf(kRed).empty());
}

TEST_F(FigureTest, MarkerLinesSpanThePlotArea) {
    Figure fig(nullptr, 1);
    matrix m = Columns({0, 10}, {0, 10});
    fig.PlotColumns(m, 1, 2, kRed, '-');
    // A coordinate of 0 means no line in that direction: (4, 0) gives one vertical line at x = 4
    // and (0, 6) one horizontal line at y = 6. Each runs from edge to edge of the plot area,
    // whatever the data covers.
    fig.AddMarkerLine(4, 0, kBlue, 0);
    fig.AddMarkerLine(0, 6, kGreen, 0);
    fig.AddMarkerLine(0, 0, kWhite, 1);  // no line at all
    fig.Resize(600, 400, 0, 0);
    RecordingContext rc;
    fig.Draw(rc, 600, 400);
    const Axes& a = fig.current_axes();
    auto blue = rc.LinesOf(kBlue);
    ASSERT_EQ(blue.size(), 1u);
    EXPECT_EQ(blue[0].x0, P(a.PixelX(4)));
    EXPECT_EQ(blue[0].y0, 30);
    EXPECT_EQ(blue[0].y1, 350);
    auto green = rc.LinesOf(kGreen);
    ASSERT_EQ(green.size(), 1u);
    EXPECT_EQ(green[0].y0, P(a.PixelY(6)));
    EXPECT_EQ(green[0].x0, 50);
    EXPECT_EQ(green[0].x1, 570);
}

// The newest legend is placed first, from the left, so reading right to left gives the adding
// order. The recorded widths are 6 pixels per character, which puts the texts at 60, 60 + 18 + 30
// = 108 and 108 + 12 + 30 = 150.
TEST_F(FigureTest, LegendsAppearRightToLeftInAddingOrder) {
    Figure fig(nullptr, 1);
    fig.AddLegend("A", kRed);
    fig.AddLegend("BB", kGreen);
    fig.AddLegend("CCC", kBlue);
    fig.Resize(600, 400, 0, 0);
    RecordingContext rc;
    fig.Draw(rc, 600, 400);
    ASSERT_EQ(rc.texts.size(), 3u);  // no frame without a curve
    // Newest first at cell width / 10, then each text's width plus 30.
    EXPECT_EQ(rc.texts[0].text, "CCC");
    EXPECT_EQ(rc.texts[0].x, 60);
    EXPECT_EQ(rc.texts[1].text, "BB");
    EXPECT_EQ(rc.texts[1].x, 60 + 18 + 30);
    EXPECT_EQ(rc.texts[2].text, "A");
    EXPECT_EQ(rc.texts[2].x, 60 + 18 + 30 + 12 + 30);
    for (const auto& t : rc.texts) {
        // Integer division: 50 / 4 is 12, so the row is 388.
        EXPECT_EQ(t.y, 400 - 50 / 4);
        EXPECT_EQ(t.align, TextAlign::Left | TextAlign::Top);
        EXPECT_EQ(t.font.weight, 700);
        EXPECT_EQ(t.font.escapement, 1);
        EXPECT_EQ(t.font.height, 12);
    }
    EXPECT_EQ(rc.texts[0].colour, kBlue);
    EXPECT_EQ(rc.texts[2].colour, kRed);
    EXPECT_EQ(rc.text_colour(), kWhite);  // back to the foreground
}

// One scale serves both directions, the larger of 1000 / 500 = 2 and 500 / 400 = 1.25. The grid is
// thus drawn 500 x 250 and leaves the lower part of the cell empty. Without a curve there is no
// frame, and the title is not drawn either.
TEST_F(FigureTest, ImageOnlyAxesDrawNoFrameAndSampleNearestPixel) {
    byte_matrix grid(500, 1000);
    grid(500, 1000) = 7;
    grid(1, 1) = 1;
    matrix map(256, 1);
    // Map rows start at 1, so grid value v takes its colour from row v + 1: value 7 uses row 8 and
    // value 1 uses row 2.
    map(8, 1) = RGBColour(40, 7, 10);
    map(2, 1) = RGBColour(40, 1, 10);
    Figure fig(nullptr, 1);
    fig.SetPlotTitle("never drawn");
    fig.ShowImage(grid, map);
    fig.Resize(500, 400, 0, 0);
    RecordingContext rc;
    fig.Draw(rc, 500, 400);
    EXPECT_TRUE(rc.texts.empty());
    EXPECT_TRUE(rc.lines.empty());
    ASSERT_EQ(rc.bitmaps.size(), 1u);
    EXPECT_EQ(rc.bitmaps[0].left, 0);
    EXPECT_EQ(rc.bitmaps[0].top, 0);
    EXPECT_EQ(rc.bitmaps[0].right, 500);   // width
    EXPECT_EQ(rc.bitmaps[0].bottom, 250);  // height
    EXPECT_EQ((rc.pixels[{0, 0}]), RGBColour(40, 1, 10));
    // Drawing pixel (499, 249) samples line 499, column 999.
    EXPECT_EQ((rc.pixels[{499, 249}]), 0u);
    EXPECT_EQ(TraceOut(), "hauteur: 500 largeur: 1000\n");
}

// Coordinates go in as drawing pixels and come back, through the same pointers, as a column and
// line counted from 1, with the grid value in z. At scale 2, x = 499 becomes 999 and y = 249
// becomes 499.
TEST_F(FigureTest, WindowToPixelOfA1000By500GridInA500By400Cell) {
    byte_matrix grid(500, 1000);
    grid(499, 999) = 42;
    Figure fig(nullptr, 1);
    fig.ShowImage(grid, matrix(256, 1));
    fig.Resize(500, 400, 0, 0);
    double x = 499, y = 249, z = 0;
    EXPECT_EQ(fig.WindowToPixel(&x, &y, &z), 1);
    EXPECT_EQ(x, 999);
    EXPECT_EQ(y, 499);
    EXPECT_EQ(z, 42);
    x = 0, y = 0;
    EXPECT_EQ(fig.WindowToPixel(&x, &y, &z), 1);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 1);
    x = 501, y = 10;  // beyond the drawn width: unchanged
    EXPECT_EQ(fig.WindowToPixel(&x, &y, &z), 0);
    EXPECT_EQ(x, 501);
    // Inside the 400-pixel cell but below the 250 rows the image covers, so the call returns 0 and
    // leaves y alone.
    x = 10, y = 260;
    EXPECT_EQ(fig.WindowToPixel(&x, &y, &z), 0);
    EXPECT_EQ(y, 260);
    // WindowToData gives the same column and line for an image.
    x = 499, y = 249;
    EXPECT_EQ(fig.WindowToData(&x, &y), 1);
    EXPECT_EQ(x, 999);
    EXPECT_EQ(y, 499);
}

TEST_F(FigureTest, ScrolledImageIsDrawnUnderItsBitmapWindow) {
    byte_matrix grid(10, 10);
    // 10 x i + j is different for each grid pixel, so a sampled value tells its line and column.
    // The largest, 110, fits an unsigned char.
    for (int i = 1; i <= 10; ++i)
        for (int j = 1; j <= 10; ++j) grid(i, j) = static_cast<unsigned char>(10 * i + j);
    matrix map(256, 1);
    // Maps each value to itself, so a recorded pixel colour can be read directly as a grid value.
    for (int b = 0; b < 256; ++b) map(b + 1, 1) = b;
    Figure fig(nullptr, 1);
    fig.ShowImage(grid, map);
    fig.Resize(1000, 1000, 300, 200);  // f = 0.01: 100 drawing pixels per grid pixel
    RecordingContext rc;
    fig.Draw(rc, 400, 400);
    ASSERT_EQ(rc.bitmaps.size(), 1u);
    // The image is cut to the 400-pixel bitmap, not drawn over the full 1000-pixel cell.
    EXPECT_EQ(rc.bitmaps[0].right, 400);
    // Bitmap (0, 0) is drawing (300, 200): line 3, column 4.
    EXPECT_EQ((rc.pixels[{0, 0}]), 34u);
    double x = 300, y = 200, z = 0;
    EXPECT_EQ(fig.WindowToPixel(&x, &y, &z), 1);
    EXPECT_EQ(z, 34);
}

TEST_F(FigureTest, WindowToDataInvertsTheMapping) {
    Figure fig(nullptr, 1);
    matrix m = Columns({0, 10}, {-5, 5});
    fig.PlotColumns(m, 1, 2, kRed, '-');
    fig.Resize(600, 400, 0, 0);
    Axes& a = fig.current_axes();
    // Replaces the limits chosen from the data, so that the results are exact: (180 - 50) x 10 /
    // 520 = 2.5, and row 190 is halfway down the plot area, y = 0.
    a.xmin = 0, a.xmax = 10, a.ymin = -5, a.ymax = 5;
    double x = 180, y = 190;
    EXPECT_EQ(fig.WindowToData(&x, &y), 1);
    EXPECT_DOUBLE_EQ(x, 2.5);
    EXPECT_DOUBLE_EQ(y, 0);
    x = 10, y = 190;  // left of the plot area
    EXPECT_EQ(fig.WindowToData(&x, &y), 0);
    // With neither a curve nor an image there is nothing to convert to, and the call reports 0.
    Figure empty(nullptr, 1);
    x = 1, y = 1;
    EXPECT_EQ(empty.WindowToData(&x, &y), 0);
}

TEST_F(FigureTest, FrameTitleAndLabelsUseTheFontTable) {
    Figure fig(nullptr, 1);
    fig.SetPlotTitle("Signal Moyen");
    matrix m = Columns({0, 10}, {0, 1});
    fig.PlotColumns(m, 1, 2, kRed, '-');
    fig.Resize(600, 400, 0, 0);
    RecordingContext rc;
    fig.Draw(rc, 600, 400);
    auto title = rc.TextsNamed("Signal Moyen");
    ASSERT_EQ(title.size(), 1u);
    // Centred on the cell, 600 / 2, not on the plot area, whose middle is 310. The Y label is
    // likewise at half the cell height.
    EXPECT_EQ(title[0].x, 300);
    EXPECT_EQ(title[0].y, 10);
    EXPECT_EQ(title[0].font.height, 15);
    EXPECT_EQ(title[0].font.weight, 700);
    EXPECT_EQ(title[0].font.escapement, 0);
    EXPECT_EQ(title[0].font.face, "Arial");
    // The test never sets axis labels, so "X" and "Y" are what axes with a curve show by default.
    auto xl = rc.TextsNamed("X");
    ASSERT_EQ(xl.size(), 1u);
    EXPECT_EQ(xl[0].y, 375);
    EXPECT_EQ(xl[0].font.escapement, 1);
    auto yl = rc.TextsNamed("Y");
    ASSERT_EQ(yl.size(), 1u);
    EXPECT_EQ(yl[0].x, 12);
    EXPECT_EQ(yl[0].y, 200);
    // Windows fonts count angles in tenths of a degree, so 900 is a quarter turn and the text
    // reads upwards.
    EXPECT_EQ(yl[0].font.escapement, 900);
    EXPECT_EQ(yl[0].font.orientation, 900);
    EXPECT_EQ(yl[0].align, TextAlign::Right | TextAlign::Baseline);
    auto zero = rc.TextsNamed("0");
    ASSERT_FALSE(zero.empty());
    EXPECT_EQ(zero[0].font.weight, 400);
    EXPECT_EQ(zero[0].colour, kWhite);
    // Two axis lines in the foreground colour.
    auto white = rc.LinesOf(kWhite);
    ASSERT_GE(white.size(), 2u);
    // The horizontal axis is recorded first, along the bottom edge, then the vertical one along
    // the left edge.
    EXPECT_EQ(white[0].x0, 50);
    EXPECT_EQ(white[0].y0, 350);
    EXPECT_EQ(white[0].x1, 570);
    EXPECT_EQ(white[1].x0, 50);
    EXPECT_EQ(white[1].y0, 30);
    EXPECT_EQ(white[1].y1, 350);
}

TEST_F(FigureTest, ThousandsAxisGetsShortLabelsAndAFactorLabel) {
    Figure fig(nullptr, 1);
    matrix m = Columns({0, 30000}, {0, 1});
    fig.PlotColumns(m, 1, 2, kRed, '-');
    fig.Resize(600, 400, 0, 0);
    // A reference, not a copy: the forced limits must reach the figure, and xfactor, which Draw
    // works out, is read back through it.
    Axes& a = fig.current_axes();
    a.xmin = 0, a.xmax = 30000, a.xstep = 5000;
    RecordingContext rc;
    fig.Draw(rc, 600, 400);
    EXPECT_EQ(a.xfactor, 1000);
    // Tick labels are recognised by their alignment and their row, 4 pixels below the plot area's
    // bottom edge at 350. Each is the tick value divided by xfactor: 5000 reads 5 and 30000 reads
    // 30.
    std::vector<RecordedText> xlabels;
    for (const auto& t : rc.texts)
        if (t.align == (TextAlign::Center | TextAlign::Top) && t.y == 350 + 4) xlabels.push_back(t);
    std::vector<std::string> texts;
    for (const auto& t : xlabels) texts.push_back(t.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"0", "5", "10", "15", "20", "25", "30"}));
    auto factor = rc.TextsNamed("x 1e+03");
    ASSERT_EQ(factor.size(), 1u);
    EXPECT_EQ(factor[0].x, 570);  // under the last tick label, right-aligned
    EXPECT_EQ(factor[0].y, 354 + 10);
    EXPECT_EQ(factor[0].align, TextAlign::Right | TextAlign::Top);
}

// Collects the tick labels of one axis in drawing order. The weight test is needed because the Y
// axis label shares the alignment of the y tick labels; the rfind at position 0 drops texts that
// begin with "x ", the factor labels.
std::vector<std::string> LabelsAligned(const RecordingContext& rc, unsigned align) {
    std::vector<std::string> labels;
    for (const auto& t : rc.texts)
        if (t.align == align && t.font.weight == 400 && t.text.rfind("x ", 0) != 0)
            labels.push_back(t.text);
    return labels;
}

// Tick values are first + i x step, a value a tiny fraction of a step from
// zero reads 0 on both axes, brings no factor, and the top tick is kept.
TEST_F(FigureTest, TickLabelsAreExactAtZeroAndAtTheTop) {
    struct Case {
        double min, max, step;
        std::vector<std::string> labels;
    };
    // The second case is the delicate one: in doubles, -0.3 + 3 x 0.1 gives about 5.6e-17 instead
    // of 0. Printed as it is, that tick would spoil the "0" label or bring in a tiny factor.
    const Case cases[] = {
        {-1, 1, 0.2, {"-1", "-0.8", "-0.6", "-0.4", "-0.2", "0", "0.2", "0.4", "0.6", "0.8", "1"}},
        {-0.3, 0.4, 0.1, {"-0.3", "-0.2", "-0.1", "0", "0.1", "0.2", "0.3", "0.4"}},
        {0.1, 0.8, 0.05, {"0.1", "0.15", "0.2", "0.25", "0.3", "0.35", "0.4", "0.45", "0.5",
                          "0.55", "0.6", "0.65", "0.7", "0.75", "0.8"}},
    };
    for (const Case& c : cases) {
        Figure fig(nullptr, 1);
        matrix m = Columns({c.min, c.max}, {c.min, c.max});
        fig.PlotColumns(m, 1, 2, kRed, '-');
        fig.Resize(900, 900, 0, 0);
        Axes& a = fig.current_axes();
        // Both axes get the same limits and step, so one list of labels checks the x and the y
        // code.
        a.xmin = a.ymin = c.min, a.xmax = a.ymax = c.max, a.xstep = a.ystep = c.step;
        RecordingContext rc;
        fig.Draw(rc, 900, 900);
        EXPECT_EQ(a.xfactor, 1) << c.min;
        EXPECT_EQ(a.yfactor, 1) << c.min;
        EXPECT_EQ(LabelsAligned(rc, TextAlign::Center | TextAlign::Top), c.labels) << c.min;
        EXPECT_EQ(LabelsAligned(rc, TextAlign::Right | TextAlign::Baseline), c.labels) << c.min;
        EXPECT_TRUE(rc.TextsNamed("x 1e-01").empty()) << c.min;
    }
    // The dotted zero line every 3 pixels on the row of y = 0.
    Figure fig(nullptr, 1);
    matrix m = Columns({-1, 1}, {-1, 1});
    fig.PlotColumns(m, 1, 2, kRed, '-');
    fig.Resize(600, 400, 0, 0);
    Axes& a = fig.current_axes();
    RecordingContext rc;
    fig.Draw(rc, 600, 400);
    // Dots start at the left edge of the plot area, 50, and follow at 53, 56 and so on; 51 must
    // stay unset.
    const int y0 = P(a.PixelY(0));
    EXPECT_EQ(rc.pixels.count({50, y0}), 1u);
    EXPECT_EQ(rc.pixels.count({53, y0}), 1u);
    EXPECT_EQ(rc.pixels.count({51, y0}), 0u);
}

// Values a few units in the last place apart used to stall the tick loops
// (a step below half an ulp never moves the value): the figure is drawn and
// its axis reads as a flat profile.
TEST_F(FigureTest, ValuesAFewUlpsApartAreDrawn) {
    const double one = 1.0;
    // Two steps of nextafter: the smallest double above 1, then the one after it.
    const double up = std::nextafter(std::nextafter(one, 2.0), 2.0);
    const double big = 123456.789;
    const double big_up = std::nextafter(big, 1e9);
    struct Case {
        double low, high;
    };
    // In the negative case the factor just below 1 brings the value nearer to zero, so it is still
    // the higher of the two.
    for (const Case& c : {Case{one, up}, Case{big, big_up}, Case{-1e-300, -1e-300 * (1 - 1e-15)}}) {
        Figure fig(nullptr, 1);
        matrix m = Columns({0, 10, 20}, {c.low, c.high, c.low});
        fig.PlotColumns(m, 1, 2, kRed, '-');
        fig.Resize(960, 600, 0, 0);
        RecordingContext rc;
        fig.Draw(rc, 960, 600);
        const Axes& a = fig.current_axes();
        EXPECT_LE(a.ymin, c.low);
        EXPECT_GE(a.ymax, c.high);
        const auto labels = LabelsAligned(rc, TextAlign::Right | TextAlign::Baseline);
        EXPECT_GE(labels.size(), 2u) << c.low;
        // The upper bound catches a step that is far too small for the range; the lower one
        // catches an axis left without a scale.
        EXPECT_LE(labels.size(), 40u) << c.low;
        EXPECT_EQ(rc.LinesOf(kRed).size(), 2u) << c.low;
    }
}

// Curves, marks and marker lines stay inside the plot area; the factor label
// stays inside the cell.
TEST_F(FigureTest, EverythingStaysInsideTheFrame) {
    Figure fig(nullptr, 1);
    // The bell curve goes far above the limits the last curve sets.
    matrix bell = Columns({0, 5, 10}, {0, 30, 0});
    matrix low = Columns({0, 5, 10}, {0, 1, 0});
    fig.PlotColumns(bell, 1, 2, kGreen, '-');
    fig.PlotColumns(bell, 1, 2, kBlue, '+');
    // A blue of its own, so LinesOf does not mix the marker lines with the kBlue crosses.
    constexpr Colour kMarker = RGBColour(0, 0, 200);
    fig.AddMarkerLine(50, 0, kMarker, 0);   // a day beyond the x limits
    fig.AddMarkerLine(0, 0.5, kMarker, 0);  // a level inside
    fig.PlotColumns(low, 1, 2, kRed, '-');
    fig.Resize(600, 400, 0, 0);
    RecordingContext rc;
    fig.Draw(rc, 600, 400);
    const Axes& a = fig.current_axes();
    ASSERT_EQ(a.ymax, 1);
    // The edges count as inside, since clipped lines end exactly on them.
    auto inside = [&](int x, int y) {
        return x >= a.PlotLeft() && x <= a.PlotRight() && y >= a.PlotTop() && y <= a.PlotBottom();
    };
    const auto green = rc.LinesOf(kGreen);
    ASSERT_EQ(green.size(), 2u);  // both slopes, cut at the top of the frame
    for (const auto& l : green) {
        EXPECT_TRUE(inside(l.x0, l.y0)) << l.x0 << "," << l.y0;
        EXPECT_TRUE(inside(l.x1, l.y1)) << l.x1 << "," << l.y1;
    }
    // The rising slope ends and the falling one starts where the bell crosses y = 1. Rows grow
    // downwards, so the smaller row is the higher point, and it must touch the top edge.
    EXPECT_EQ(std::min(green[0].y1, green[1].y0), a.PlotTop());
    // The '+' at the top lies outside: only the two at the bottom corners.
    const auto blue = rc.LinesOf(kBlue);
    ASSERT_EQ(blue.size(), 4u);
    for (const auto& l : blue) EXPECT_GE(l.y0, a.PlotBottom() - 10);
    const auto markers = rc.LinesOf(kMarker);
    ASSERT_EQ(markers.size(), 1u);  // the horizontal marker only
    EXPECT_EQ(markers[0].y0, markers[0].y1);

    // A y factor label wider than the margin starts inside the cell.
    Figure wide(nullptr, 1);
    matrix thousands = Columns({0, 1}, {0, 30000});
    wide.PlotColumns(thousands, 1, 2, kRed, '-');
    wide.Resize(600, 400, 0, 0);
    Axes& w = wide.current_axes();
    w.ymin = 0, w.ymax = 30000, w.ystep = 5000;
    // "x 1e+03" is 7 characters of 6 pixels, 42 in all. Right-aligned at a 20-pixel margin it
    // would begin at -22, so Draw has to move it to the right.
    w.left_margin = 20;
    RecordingContext rc2;
    wide.Draw(rc2, 600, 400);
    ASSERT_EQ(w.yfactor, 1000);
    const auto factor = rc2.TextsNamed("x 1e+03");
    ASSERT_EQ(factor.size(), 1u);
    EXPECT_EQ(factor[0].align, TextAlign::Right | TextAlign::Baseline);
    EXPECT_GE(factor[0].x - 6 * 7, 0);  // right-aligned: it starts 7 characters left
}

// Counts vertical lines that stand on row yb and are 2 or 3 pixels high; other vertical lines,
// such as the axis itself, have another length.
int MinorXTicks(const RecordingContext& rc, int yb) {
    int n = 0;
    for (const auto& l : rc.lines)
        if (l.x0 == l.x1 && l.y1 == yb && (l.y0 == yb - 2 || l.y0 == yb - 3)) ++n;
    return n;
}

// The margins take 80 pixels, so ten steps share 400 or 410 pixels. At exactly 40 per step no
// minor tick appears; at 41 each of the ten steps gets 9, hence 90.
TEST_F(FigureTest, MinorTicksOnlyWhenAStepSpansMoreThan40Pixels) {
    for (int width : {480, 490}) {  // steps of 40 and 41 pixels
        Figure fig(nullptr, 1);
        matrix m = Columns({0, 10}, {0, 1});
        fig.PlotColumns(m, 1, 2, kRed, '-');
        fig.Resize(width, 400, 0, 0);
        Axes& a = fig.current_axes();
        a.xmin = 0, a.xmax = 10, a.xstep = 1;
        a.ymin = 0, a.ymax = 1, a.ystep = 1;
        RecordingContext rc;
        fig.Draw(rc, width, 400);
        EXPECT_EQ(MinorXTicks(rc, 350), width == 480 ? 0 : 90) << width;
    }
}

TEST_F(FigureTest, EqualLimitsAtDrawingTimeAreWidened) {
    Figure fig(nullptr, 1);
    matrix m = Columns({1, 2, 3}, {5, 5, 5});
    fig.PlotColumns(m, 1, 2, kRed, '-');
    fig.Resize(600, 400, 0, 0);
    Axes& a = fig.current_axes();
    // Set after Resize, so the empty range is still there when Draw starts. Draw widens it by 1 on
    // each side, to 4..6; with ymin equal to ymax the mapping would have no range to divide by.
    a.ymin = a.ymax = 5;
    RecordingContext rc;
    fig.Draw(rc, 600, 400);
    EXPECT_EQ(a.ymin, 4);
    EXPECT_EQ(a.ymax, 6);
    auto red = rc.LinesOf(kRed);
    ASSERT_EQ(red.size(), 2u);
    EXPECT_EQ(red[0].y0, P(a.PixelY(5)));
}

// White ink would vanish on paper, so a printer context gets black in its place, for the frame,
// the curve and the legend alike; red stays red. The swap lasts for that drawing only: foreground
// is still white afterwards.
TEST_F(FigureTest, PrintingDrawsInkThatShowsOnPaper) {
    Figure fig(nullptr, 1);
    matrix m = Columns({0, 10}, {0, 1});
    fig.PlotColumns(m, 1, 2, kWhite, '-');
    fig.AddLegend("gaps", kWhite);
    fig.AddLegend("smooth", kRed);
    fig.Resize(600, 400, 0, 0);
    RecordingContext printer(true);
    fig.Draw(printer, 600, 400);
    EXPECT_TRUE(printer.shapes.empty());  // no background fill
    auto black = printer.LinesOf(kBlack);
    ASSERT_GE(black.size(), 3u);          // frame and the white curve
    EXPECT_EQ(black[0].x0, 50);           // the screen's margins
    EXPECT_EQ(black[0].y0, 400 - 50);
    EXPECT_TRUE(printer.LinesOf(kWhite).empty());
    ASSERT_EQ(printer.TextsNamed("gaps").size(), 1u);
    EXPECT_EQ(printer.TextsNamed("gaps")[0].colour, kBlack);
    EXPECT_EQ(printer.TextsNamed("smooth")[0].colour, kRed);
    // A figure whose title was never set still draws a single space as its title.
    auto title = printer.TextsNamed(" ");
    ASSERT_EQ(title.size(), 1u);
    EXPECT_EQ(title[0].font.height, 15);
    const Axes& a = fig.current_axes();
    EXPECT_EQ(a.foreground, kWhite);
    EXPECT_EQ(fig.dirty, 1);  // only a screen drawing clears it
}

TEST_F(FigureTest, ScreenDrawingFillsTheBackgroundBlack) {
    Figure fig(nullptr, 1);
    fig.Resize(600, 400, 0, 0);
    RecordingContext rc;
    // The size passed to Draw is larger than the 600 x 400 figure, and the fill has to cover all
    // of it, or the area outside the cells would keep its old content.
    fig.Draw(rc, 2047, 1535);
    ASSERT_EQ(rc.shapes.size(), 1u);
    EXPECT_EQ(rc.shapes[0].right, 2047);
    EXPECT_EQ(rc.shapes[0].bottom, 1535);
    EXPECT_EQ(rc.brush().colour, kWhite);  // restored
    EXPECT_EQ(rc.background_colour(), kBlack);
}

// Before any Resize the step comes from a target of 6 intervals. Resize picks a new target from
// the cell size and recomputes both steps, here 100 / 20 = 5 across and 100 / 10 = 10 down.
TEST_F(FigureTest, ResizeTicksFollowTheCellSize) {
    Figure fig(nullptr, 1);
    matrix m = Columns({0, 100}, {0, 100});
    fig.PlotColumns(m, 1, 2, kRed, '-');
    EXPECT_EQ(fig.current_axes().xstep, 20);  // 6 intervals: e = 1.67 -> 2 x 10
    fig.Resize(1000, 600, 0, 0);               // 20 intervals across, 10 down
    EXPECT_EQ(fig.current_axes().xstep, 5);
    EXPECT_EQ(fig.current_axes().ystep, 10);
    EXPECT_EQ(fig.maxx, 1000);
    EXPECT_EQ(fig.maxy, 600);
}

}  // namespace

namespace {

// A separate fixture because googletest runs suites whose name ends in DeathTest before the
// others.
class FigureDeathTest : public orvi::testing::InTempFolder {};

TEST_F(FigureDeathTest, ColumnOutsideTheMatrixEndsTheProcess) {
    set_program_exit_key_wait(false);
    // EXPECT_EXIT runs its block in a child process, so traces are written out before it starts.
    FlushTraces();
    EXPECT_EXIT(
        {
            Figure fig(nullptr, 1);
            matrix m(3, 2);
            fig.PlotColumns(m, 1, 3, kWhite, '-');
        },
        ::testing::ExitedWithCode(1), "");
    // Read in the parent after the child has ended. The wording shows that the column check
    // happens while the submatrix is taken: column 3 is asked of a matrix that has 2.
    EXPECT_EQ(TraceErr(), "submatrix(matrix,lmin,lmax,cmin,cmax) error : inner dimension must agree !\n");
}

}  // namespace
