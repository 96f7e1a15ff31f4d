/*
 * Drives a graph window through its event handlers and checks the layout, zoom, scrolling,
 * selection, caption and printing that follow. The window under test replaces the platform calls
 * with counters and a recording bitmap, so its handlers can be called in sequence without a
 * message loop. The window and its figure share the layout: a zoom or resize handled by the window
 * shows up in the figure's size and axes. Each window gets its size before its init call. The
 * headless tests at the end queue scripted sessions instead, which ShowFigure and PickImagePoint
 * then play as if a user were there.
 */
#include "plot/Figure.h"
#include "plot/FigurePage.h"
#include "plot/WinGraph.h"
#include "RecordingContext.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using orvi::testing::InTempFolder;

// A graph window driven directly by the test: records what it asks of the
// platform.
class TestWindow : public CWinGraph {
public:
    using CWinGraph::CWinGraph;
    // Returns at once with the code that EndDialog stored, since the tests call the handlers
    // themselves.
    int DoModal() override { return end_code; }
    void InvalidateClient() override { ++invalidations; }

    // Lends the pointer without ownership: it is null before CreateBitmap and after ReleaseBitmap,
    // and a new bitmap makes an earlier pointer dangle.
    RecordingContext* bitmap() { return bitmap_.get(); }
    int invalidations = 0;
    int ended = 0;
    std::vector<std::pair<int, int>> scrolls;
    int shown_menu = 0;
    int prints = 0;

protected:
    // The requested size is ignored because the recorder keeps pixels in a map. Each call starts
    // with an empty record.
    void CreateBitmap(int, int) override { bitmap_ = std::make_unique<RecordingContext>(); }
    void ReleaseBitmap() override { bitmap_.reset(); }
    DrawContext* BitmapContext() override { return bitmap_.get(); }
    void InvalidateSelection(DrawPoint, DrawPoint) override {}
    void ScrollClient(int dx, int dy) override { scrolls.push_back({dx, dy}); }
    void SetCaption(const std::string& text) override { caption = text; }
    // The count lets a test tell a window that ended once from one that never ended, which the
    // code alone could not show.
    void EndDialog(int code) override {
        ++ended;
        end_code = code;
    }
    void WriteScrollBars() override {}
    void ShowContextMenu(int menu, int, int) override { shown_menu = menu; }
    // A fixed client origin at screen point (1000, 500) makes a missing conversion visible: screen
    // (1035, 571) must become client (35, 71).
    DrawPoint ScreenToClient(DrawPoint screen) override { return {screen.x - 1000, screen.y - 500}; }
    void PrintFigure() override { ++prints; }

private:
    std::unique_ptr<RecordingContext> bitmap_;
};

// Three points well inside their limits, drawn as '+' marks.
matrix Columns3() {
    matrix m(3, 2);
    m(1, 1) = 0, m(2, 1) = 5, m(3, 1) = 10, m(1, 2) = 0, m(2, 2) = 0.5, m(3, 2) = 1;
    return m;
}

matrix Line() {
    matrix m(2, 2);
    m(1, 1) = 0, m(2, 1) = 10, m(1, 2) = 0, m(2, 2) = 1;
    return m;
}

class WinGraphTest : public InTempFolder {
protected:
    // Can be called again within a test. The figure stays the same, with its curves and image,
    // while the counters, selection and picked point belong to a fresh window.
    void Open(int w, int h) {
        // The new window is constructed before the assignment destroys the old one, so for a
        // moment two windows have been given the same figure.
        window = std::make_unique<TestWindow>(&fig, nullptr);
        window->OnSize(w, h);
        window->OnInitDialog();
    }
    Figure fig{nullptr, 1};
    matrix data = Line();
    // Declared last so that it is destroyed first, while the figure whose address it was given
    // still exists.
    std::unique_ptr<TestWindow> window;
};

TEST_F(WinGraphTest, FirstSizeLaysTheFigureOutAndDrawsIt) {
    fig.PlotColumns(data, 1, 2, RGBColour(255, 0, 0), '-');
    Open(600, 300);
    EXPECT_EQ(fig.maxx, 600);
    EXPECT_EQ(fig.maxy, 300);
    EXPECT_EQ(window->W, 600);
    // Zero once the figure has been drawn; the headless test below sees it go back to 1 when a
    // curve is added with no window open.
    EXPECT_EQ(fig.dirty, 0);
    ASSERT_NE(window->bitmap(), nullptr);
    EXPECT_FALSE(window->bitmap()->LinesOf(RGBColour(255, 0, 0)).empty());
    EXPECT_EQ(window->hscroll.max, 600);
    // A range from 0 to 600 has 601 positions, so a page of 601 covers it completely and leaves
    // nothing to scroll.
    EXPECT_EQ(window->hscroll.page, 601);
    // Later sizes: the drawing follows the window (a maximised window shows
    // the figure at its size), laid out again and redrawn.
    const int invalidations = window->invalidations;
    window->OnSize(800, 500);
    EXPECT_EQ(fig.maxx, 800);
    EXPECT_EQ(fig.maxy, 500);
    EXPECT_EQ(window->W, 800);
    EXPECT_EQ(window->winx, 800);
    EXPECT_EQ(fig.current_axes().right, 800);
    EXPECT_EQ(window->hscroll.max, 800);
    // Asks for growth, not for an exact count, so a resize may invalidate more than once.
    EXPECT_GT(window->invalidations, invalidations);
}

// A zoomed drawing keeps its zoom when the window is resized; "To Win" still
// brings it back to the window's size.
TEST_F(WinGraphTest, ZoomedDrawingKeepsItsZoomAcrossAResize) {
    fig.PlotColumns(data, 1, 2, RGBColour(255, 0, 0), '-');
    Open(600, 300);
    // ZoomIn doubles both sides and ZoomXIn the width alone: 600 x 300 becomes 1200 x 600, then
    // 2400 x 600. The zoom is now 4 across and 2 down.
    window->OnCommand(GraphCommand::ZoomIn);
    window->OnCommand(GraphCommand::ZoomXIn);
    ASSERT_EQ(fig.maxx, 2400);
    ASSERT_EQ(fig.maxy, 600);
    window->OnHScroll(ScrollCode::ThumbPosition, 600);
    // The zoom factors carry over to the new window size: 900 x 4 = 3600 and 450 x 2 = 900. The
    // scroll position keeps its share of the width, so 600 of 2400 becomes 900 of 3600.
    window->OnSize(900, 450);
    EXPECT_EQ(fig.maxx, 3600);
    EXPECT_EQ(fig.maxy, 900);
    EXPECT_EQ(window->spx, 900);  // the same place of the drawing at the left
    window->OnCommand(GraphCommand::ToWindow);
    EXPECT_EQ(fig.maxx, 900);
    EXPECT_EQ(fig.maxy, 450);
    EXPECT_EQ(window->spx, 0);
    // Within the maximum zoom.
    window->maxzoom = 2000;
    // From 900 x 450 this gives 1800 x 900, still under the limit of 2000. The resize then asks
    // for 3600 x 1800, and just the width is cut to the limit, so the two zoom factors no longer
    // agree.
    window->OnCommand(GraphCommand::ZoomIn);
    window->OnSize(1800, 900);
    EXPECT_EQ(fig.maxx, 2000);  // would be 3600: held at the maximum zoom
    EXPECT_EQ(fig.maxy, 1800);
}

TEST_F(WinGraphTest, ZoomInDoublesUntilTheMaximum) {
    Open(600, 300);
    window->OnCommand(GraphCommand::ZoomIn);
    EXPECT_EQ(fig.maxx, 1200);
    EXPECT_EQ(fig.maxy, 600);
    EXPECT_EQ(window->W, 1200);
    // Position 100 is within the scroll range of a 1200 wide drawing in a 600 wide window, so no
    // clamping hides the doubling that follows.
    window->OnHScroll(ScrollCode::ThumbPosition, 100);
    window->OnCommand(GraphCommand::ZoomIn);
    EXPECT_EQ(window->spx, 200);  // the scroll position doubles too

    // A second window with its own figure, sized so that doubling does not land on the limit: 750,
    // 1500, 3000, then 6000.
    Figure small(nullptr, 1);
    TestWindow w(&small, nullptr);
    w.maxzoom = 5000;
    w.OnSize(750, 375);
    w.OnInitDialog();
    w.OnCommand(GraphCommand::ZoomIn);
    w.OnCommand(GraphCommand::ZoomIn);
    EXPECT_EQ(small.maxx, 3000);
    EXPECT_EQ(small.maxy, 1500);
    // The height would become 3000, which is under the limit, yet neither side changes. A zoom
    // step is refused as a whole, unlike a resize, which cuts the side that is too long.
    w.OnCommand(GraphCommand::ZoomIn);  // 6000 would pass 5000
    EXPECT_EQ(small.maxx, 3000);
    EXPECT_EQ(small.maxy, 1500);
}

TEST_F(WinGraphTest, ZoomOutStopsAtTheWindowSize) {
    Open(600, 300);
    // The drawing already has the window's size, so the command must leave it alone instead of
    // halving it to 300.
    window->OnCommand(GraphCommand::ZoomOut);
    EXPECT_EQ(fig.maxx, 600);
    window->OnCommand(GraphCommand::ZoomIn);
    window->OnCommand(GraphCommand::ZoomOut);
    EXPECT_EQ(fig.maxx, 600);
    EXPECT_EQ(fig.maxy, 300);
}

TEST_F(WinGraphTest, ZoomMaxMultipliesBy53) {
    Open(600, 300);
    window->OnCommand(GraphCommand::ZoomMax);
    EXPECT_EQ(fig.maxx, 600 * 53);
    EXPECT_EQ(fig.maxy, 300 * 53);
    EXPECT_EQ(window->H, 300 * 53);
    // The test makes no call to PrintState, so ZoomMax has to write the state itself. The bitmap
    // stays 2047 wide although the drawing is 31800, and the vertical page stays the window height
    // plus one.
    const std::string state = TraceOut();
    EXPECT_NE(state.find("fig->maxx : 31800\n"), std::string::npos);
    EXPECT_NE(state.find("bitmapx   : 2047\n"), std::string::npos);
    EXPECT_NE(state.find("VS.nPage  : 301\n"), std::string::npos);
}

TEST_F(WinGraphTest, PrintStateWritesFourteenLabelledLines) {
    Open(600, 300);
    // The comparison is exact, so the padding of the labels, their order and the final newline are
    // all part of the format. With an unzoomed drawing, each page value is one more than its
    // maximum.
    window->PrintState();
    EXPECT_EQ(TraceOut(),
              "fig->maxx : 600\nfig->maxy : 300\nspx       : 0\nspy       : 0\n"
              "offx      : 0\noffy      : 0\nbitmapx   : 2047\nbitmapy   : 1535\n"
              "winx      : 600\nwiny      : 300\nHS.nMax   : 600\nHS.nPage  : 601\n"
              "VS.nMax   : 300\nVS.nPage  : 301\n");
}

TEST_F(WinGraphTest, ZoomMinAndToWindowComeBack) {
    Open(600, 300);
    window->OnCommand(GraphCommand::ZoomIn);
    window->OnCommand(GraphCommand::ZoomIn);
    // Moves the view off the left edge first, so that the zero expected after ZoomMin shows a
    // reset and not a position that never changed.
    window->OnHScroll(ScrollCode::PageDown, 0);
    window->OnCommand(GraphCommand::ZoomMin);
    EXPECT_EQ(fig.maxx, 600);
    EXPECT_EQ(fig.maxy, 300);
    EXPECT_EQ(window->spx, 0);
    window->OnCommand(GraphCommand::ZoomXIn);
    EXPECT_EQ(fig.maxx, 1200);
    EXPECT_EQ(fig.maxy, 300);
    window->OnCommand(GraphCommand::ZoomYIn);
    EXPECT_EQ(fig.maxy, 600);
    // The drawing is zoomed by 2 both ways, so the resize alone would leave it at 1000 x 400.
    // ToWindow is what brings it to 500 x 200.
    window->OnSize(500, 200);
    window->OnCommand(GraphCommand::ToWindow);
    EXPECT_EQ(fig.maxx, 500);
    EXPECT_EQ(fig.maxy, 200);
    window->OnCommand(GraphCommand::ZoomXOut);  // as wide as the window: nothing
    EXPECT_EQ(fig.maxx, 500);
}

// The selection goes from 0 (none) to 1 while dragging and 2 once the rectangle is complete. The
// double click uses up the rectangle and sets it back to 0.
TEST_F(WinGraphTest, DraggedRectangleZoomsBySixAndCentresIt) {
    Open(600, 300);
    window->OnLButtonDown(100, 100);
    EXPECT_EQ(window->selection, 1);
    window->OnMouseMove(200, 150);
    window->OnLButtonUp(200, 150);
    EXPECT_EQ(window->selection, 2);
    // Windows sends a button-down before the double-click message. If this press started a new
    // selection, the rectangle would be lost before the double click could zoom to it.
    window->OnLButtonDown(200, 150);  // the first click of the double click
    EXPECT_EQ(window->selection, 2);
    window->OnLButtonDblClk(200, 150);
    EXPECT_EQ(window->selection, 0);
    EXPECT_EQ(fig.maxx, 3600);
    EXPECT_EQ(fig.maxy, 1800);
    // The rectangle's centre is (150, 125). Zoomed by 6 it lies at (900, 750), and taking off half
    // the window, 300 and 150, puts the view at (600, 600).
    EXPECT_EQ(window->spx, 6 * 150 - 300);
    EXPECT_EQ(window->spy, 6 * 125 - 150);
}

TEST_F(WinGraphTest, ClickWithoutDragAndRightClickDropSelection) {
    Open(600, 300);
    // Pressing and releasing at one point leaves no rectangle, so the selection must fall back to
    // 0 and not stay at 1.
    window->OnLButtonDown(10, 10);
    window->OnLButtonUp(10, 10);
    EXPECT_EQ(window->selection, 0);
    window->OnLButtonDown(10, 10);
    window->OnMouseMove(50, 50);
    window->OnLButtonUp(50, 50);
    EXPECT_EQ(window->selection, 2);
    window->OnRButtonDown();
    EXPECT_EQ(window->selection, 0);
    // The right click has dropped the rectangle, so the same double click now doubles the drawing
    // instead of zooming by 6.
    window->OnLButtonDblClk(50, 50);  // no rectangle: "Zoom +"
    EXPECT_EQ(fig.maxx, 1200);
    window->OnRButtonDblClk();  // "Zoom -"
    EXPECT_EQ(fig.maxx, 600);
}

TEST_F(WinGraphTest, ScrollingClampsAndRecentresOutsideTheBitmap) {
    Open(600, 300);
    window->OnCommand(GraphCommand::ZoomMax);  // 31800 x 15900
    window->OnHScroll(ScrollCode::LineDown, 0);
    EXPECT_EQ(window->spx, 5);
    ASSERT_FALSE(window->scrolls.empty());
    // The contents move against the scroll position: going 5 to the right shifts the picture by
    // -5.
    EXPECT_EQ(window->scrolls.back(), (std::pair<int, int>{-5, 0}));
    window->OnHScroll(ScrollCode::PageDown, 0);
    // A page step is 50, so 5 becomes 55. The two steps back give 5 and then -45, which is held at
    // 0.
    EXPECT_EQ(window->spx, 55);
    window->OnHScroll(ScrollCode::PageUp, 0);
    window->OnHScroll(ScrollCode::PageUp, 0);
    EXPECT_EQ(window->spx, 0);
    window->OnHScroll(ScrollCode::ThumbTrack, 20000);
    // Position 20000 lies outside the 2047 wide bitmap, so the bitmap is laid over the drawing
    // again with the view in its middle: (2047 - 600) / 2 = 723 and the offset is 19277. The axes
    // shift left by that offset, and copying starts at bitmap column 723.
    EXPECT_EQ(window->offx, 20000 - (2047 - 600) / 2);
    EXPECT_EQ(fig.current_axes().left, -window->offx);
    EXPECT_EQ(window->SourceX(), 20000 - window->offx);
    window->OnHScroll(ScrollCode::ThumbPosition, 99999);
    // The last valid position is the drawing width less the window width, here 31200, so that the
    // view never runs past the right edge.
    EXPECT_EQ(window->spx, 31800 - 600);
    // A negative wheel delta scrolls down, and the position changes by the size of the delta.
    window->OnMouseWheel(-120);
    EXPECT_EQ(window->spy, 120);
    window->OnMouseWheel(120);
    EXPECT_EQ(window->spy, 0);
}

TEST_F(WinGraphTest, CommandsEndingTheWindow) {
    for (int id : {GraphCommand::SaveSignal, GraphCommand::EndFirst, GraphCommand::EndSecond}) {
        // A fresh window for each command starts the count at zero, so an `ended` of 1 belongs to
        // this command alone.
        Open(600, 300);
        window->OnCommand(id);
        EXPECT_EQ(window->ended, 1);
        EXPECT_EQ(window->end_code, id);
    }
    Open(600, 300);
    window->OnCommand(GraphCommand::Print);
    EXPECT_EQ(window->prints, 1);
    // Printing leaves the window open, unlike the commands in the loop above.
    EXPECT_EQ(window->ended, 0);
    window->OnContextMenu(5, 6);
    // The test sets no menu on the figure, so this is the menu a window uses by itself.
    EXPECT_EQ(window->shown_menu, 131);
    // The point is stored in screen coordinates as received. Converted here it would be (-995,
    // -494).
    EXPECT_EQ(window->menu_point, (DrawPoint{5, 6}));
}

TEST_F(WinGraphTest, StatusCaptionOverCurves) {
    fig.PlotColumns(data, 1, 2, RGBColour(255, 0, 0), '-');
    Open(600, 300);
    // A reference to the figure's own axes, so the limits written through it are those the caption
    // is worked out from.
    Axes& a = fig.current_axes();
    a.xmin = 0, a.xmax = 10, a.ymin = 0, a.ymax = 1;
    // The limits are set on both sides of this call, so the expected values hold even if the
    // layout rounds them.
    fig.Resize(600, 300, 0, 0);
    a.xmin = 0, a.xmax = 10, a.ymin = 0, a.ymax = 1;
    // Plot area 520 x 220 from (50, 30).
    window->OnMouseMove(50 + 52, 250);
    // The point is 52 of 520 pixels into the plot area, a tenth of the range 0 to 10, so x is 1.
    // Row 250 is the bottom edge, 30 + 220, where y is 0.
    EXPECT_EQ(window->caption, "Win:   102,  250    Values: x=1.000000, y=0.000000");
    window->OnMouseMove(5, 5);
    EXPECT_EQ(window->caption, "Win:     5,    5    Values: out of range    ");
    fig.SetGeoTransform(0, 0, 0, 0);  // headless figure window only
    // The geography is set on the window itself, after it was opened. Longitude is 100 + 2 x 1 =
    // 102, and latitude is 50 because y is 0.
    window->geo = 1, window->geo_x0 = 100, window->geo_dx = 2, window->geo_y0 = 50, window->geo_dy = 1;
    window->OnMouseMove(102, 250);
    EXPECT_EQ(window->caption,
              "Win:   102,  250    Values: x=1.000000, y=0.000000, Long=102.000000, lat=50.000000");
}

TEST_F(WinGraphTest, StatusCaptionOverAMapWithGeography) {
    byte_matrix grid(10, 10);
    // Row first, then column: the pixel the caption calls x=3, y=1.
    grid(1, 3) = 77;
    matrix map(256, 1);
    fig.ShowImage(grid, map);
    Open(100, 100);  // f = 0.1: ten drawing pixels per grid pixel
    // xref 10, dx 0.5, xcenter 3: x0 = 10 - 0.5 x 3.
    window->geo = 1, window->geo_x0 = 8.5, window->geo_dx = 0.5, window->geo_y0 = 40,
    window->geo_dy = 0.25;
    // Ten grid pixels over 100 rows give 0.1, so client (25, 5) is 2.5 and 0.5, cut and counted
    // from one: x=3, y=1. Longitude is 8.5 + 0.5 x 3 = 10, while latitude falls going down the
    // image: 40 - 0.25 x 1 = 39.75.
    window->OnMouseMove(25, 5);
    EXPECT_EQ(window->caption,
              "Win:    25,    5    Values: x=3, y=1, Long= 10.00, lat= 39.75, z=77.000000");
    // Column 45 gives grid x 5, so the longitude is 8.5 + 0.5 x 5 = 11.
    window->OnMouseMove(45, 5);
    EXPECT_NE(window->caption.find("Long= 11.00"), std::string::npos);
    // Without geography the same pixel is written with six decimals instead of as whole numbers.
    window->geo = 0;
    window->OnMouseMove(25, 5);
    EXPECT_EQ(window->caption,
              "Win:    25,    5    Values: x=3.000000, y=1.000000, z=77.000000");
}

TEST_F(WinGraphTest, PickingOnTheImageOnly) {
    byte_matrix grid(10, 10);
    fig.ShowImage(grid, matrix(256, 1));
    Open(200, 100);  // f = 0.1: the image covers 100 x 100
    // Inside the window but right of the square image, so the click must not pick anything.
    window->OnLButtonDown(150, 50);
    window->OnLButtonUp(150, 50);
    EXPECT_EQ(window->picked, 0);
    window->OnLButtonDown(55, 12);
    window->OnLButtonUp(55, 12);
    EXPECT_EQ(window->picked, 1);
    // Grid coordinates count from one: 55 x 0.1 is 5.5, cut to 5, plus 1 gives 6, and 12 gives 2
    // in the same way.
    EXPECT_EQ(window->picked_x, 6);
    EXPECT_EQ(window->picked_y, 2);
}

TEST_F(WinGraphTest, ProcessPointPicksWhereTheMenuOpened) {
    byte_matrix grid(10, 10);
    fig.ShowImage(grid, matrix(256, 1));
    Open(200, 100);
    // The menu opens at a screen point, which has to become client (35, 71) before it is scaled.
    // That gives 3.5 and 7.1, hence grid pixel (4, 8).
    window->OnContextMenu(1000 + 35, 500 + 71);  // client (35, 71)
    window->OnCommand(GraphCommand::ProcessPoint);
    EXPECT_EQ(window->picked, 1);
    EXPECT_EQ(window->picked_x, 4);
    EXPECT_EQ(window->picked_y, 8);
    EXPECT_EQ(window->end_code, GraphCommand::ProcessPoint);
    // A point picked by a click stays.
    Open(200, 100);
    window->OnLButtonDown(5, 5);
    window->OnLButtonUp(5, 5);
    window->OnContextMenu(1000 + 35, 500 + 71);
    window->OnCommand(GraphCommand::ProcessPoint);
    // The menu point would give 4, so the 1 shows that the clicked point was kept.
    EXPECT_EQ(window->picked_x, 1);
}

// Texts written with the alignment of the x tick labels, in drawing order.
std::vector<std::string> XTickLabels(const RecordingContext& rc) {
    std::vector<std::string> labels;
    for (const auto& t : rc.texts)
        if (t.align == (TextAlign::Center | TextAlign::Top) && t.font.weight == 400)
            labels.push_back(t.text);
    return labels;
}

// Also skips texts that begin with "x ", the form of a factor label such as "x 1e+03", so that
// just the tick values are compared.
std::vector<std::string> YTickLabels(const RecordingContext& rc) {
    std::vector<std::string> labels;
    for (const auto& t : rc.texts)
        if (t.align == (TextAlign::Right | TextAlign::Baseline) && t.font.weight == 400 &&
            t.text.rfind("x ", 0) != 0)
            labels.push_back(t.text);
    return labels;
}

// The numbers fit one another: the paper is in tenths of a millimetre (297 x 210 mm), and the
// printable area is the physical size less the offset on both sides, 4960 - 2 x 100 = 4760 and
// 7016 - 2 x 120 = 6776.
PrinterPage A4At600Dpi() {
    PrinterPage page;
    page.orientation = 1, page.paper_length = 2970, page.paper_width = 2100, page.scale = 100;
    page.y_resolution = 600, page.pixels_per_inch_x = 600, page.pixels_per_inch_y = 600;
    page.pels_height = 0, page.pels_width = 0;
    page.offset_x = 100, page.offset_y = 120, page.physical_width = 4960, page.physical_height = 7016;
    page.horizontal_resolution = 4760, page.vertical_resolution = 6776;
    return page;
}

TEST_F(WinGraphTest, PrintingStepsWriteTheirTraceAndRestoreTheScreenLayout) {
    fig.PlotColumns(data, 1, 2, RGBColour(255, 0, 0), '-');
    Open(600, 300);
    const Axes& a = fig.current_axes();
    // Copied before printing because `a` refers to the live axes. Comparing through the reference
    // afterwards would compare the values with themselves.
    const double xstep = a.xstep, xmax = a.xmax, ystep = a.ystep;
    RecordingContext printer(true);
    window->PrintOnPage(printer, A4At600Dpi());
    EXPECT_EQ(TraceOut(),
              "dmOrientation: 1\ndmPaperLength: 2970mm hauteur\ndmPaperWidth : 2100mm largeur\n"
              "dmScale      : 100\ndmYResolution: 600\nLOGPIXELSX: 600\nLOGPIXELSY: 600\n\n"
              "dmPelsHeight : 0pixels hauteur\ndmPelsWidth  : 0pixels largeur\n\n"
              "GETPRINTINGOFFSET: 100,120coord. debut\n"
              "GETPHYSPAGESIZE  : 4960,7016coord max feuille\nVERTRES: 6776\nHORZRES: 4760\n"
              "IMPRESSION EN COURS\n");
    // The page holds the figure alone: no construction marks.
    EXPECT_TRUE(printer.shapes.empty());
    // Checked on the printer's own context, so the curve must have reached the page and not just
    // the window's bitmap.
    EXPECT_FALSE(printer.LinesOf(RGBColour(255, 0, 0)).empty());
    // Back to the screen layout with the same ticks.
    EXPECT_EQ(fig.maxx, 600);
    // Printing changes the layout scale for a while. If it were left behind, the next screen
    // drawing would be laid out for the printer.
    EXPECT_EQ(fig.current_axes().scale, 100);
    EXPECT_EQ(fig.current_axes().right, 600);
    EXPECT_EQ(a.xstep, xstep);
    EXPECT_EQ(a.xmax, xmax);
    EXPECT_EQ(a.ystep, ystep);
}

// A page fills its printable area in its own orientation: the figure is laid
// out for a window of the page's shape at a screen's density (100 pixels per
// inch) and scaled to the printer, so text and marks keep a readable size on
// paper at any resolution.
TEST_F(WinGraphTest, PrintedPageFillsThePrintableAreaInItsOrientation) {
    matrix points = Columns3();
    fig.PlotColumns(points, 1, 2, RGBColour(255, 0, 0), '+');
    Open(636, 335);
    struct Case {
        int dpi;
        bool landscape;
    } cases[] = {{600, false}, {1200, false}, {600, true}};
    for (const Case& c : cases) {
        PrinterPage page = A4At600Dpi();
        page.pixels_per_inch_x = page.pixels_per_inch_y = c.dpi;
        // The pixel counts grow with the resolution, so 600 and 1200 dots per inch describe the
        // same sheet and must give the same tick labels.
        page.horizontal_resolution = 4760 * c.dpi / 600;
        page.vertical_resolution = 6776 * c.dpi / 600;
        if (c.landscape) {
            page.orientation = 2;
            // Landscape is passed as a swapped printable area, so the page is wider than it is
            // high.
            std::swap(page.horizontal_resolution, page.vertical_resolution);
        }
        // For portrait at 600 dots per inch, 4760 x 100 / 600 is cut to 793 and 6776 gives 1129.
        // The smaller ratio, 6776 / 1129 or about 6.002, becomes the scale, so that both sides
        // fit.
        const int drawing_w = page.horizontal_resolution * 100 / c.dpi;
        const int drawing_h = page.vertical_resolution * 100 / c.dpi;
        const double scale = std::min(static_cast<double>(page.horizontal_resolution) / drawing_w,
                                      static_cast<double>(page.vertical_resolution) / drawing_h);
        RecordingContext printer(true);
        window->PrintOnPage(printer, page);

        // The ticks of a window of the page's shape.
        Figure same(nullptr, 1);
        // The reference: the same points laid out at the page's shape and drawn unscaled. Equal
        // labels show that the ticks were chosen for the drawing, not for the printer's pixel
        // count or the window's shape.
        same.PlotColumns(points, 1, 2, RGBColour(255, 0, 0), '+');
        same.Resize(drawing_w, drawing_h, 0, 0);
        RecordingContext shaped;
        same.Draw(shaped, drawing_w, drawing_h);
        EXPECT_EQ(XTickLabels(printer), XTickLabels(shaped)) << c.dpi << c.landscape;
        EXPECT_EQ(YTickLabels(printer), YTickLabels(shaped)) << c.dpi << c.landscape;
        // Guards against ticks chosen from thousands of printer pixels, which would crowd the
        // axis.
        EXPECT_LT(XTickLabels(printer).size(), 30u);

        // The frame reaches across and down the whole printable area: its
        // x axis near the page's bottom, from the left margin to the right.
        bool x_axis = false, y_axis = false;
        // The margins are 50 left and below and 30 right and above in drawing pixels. On the
        // portrait page at 600 dots per inch, the x axis should run from about 300 to 4579 at row
        // 6476. One pixel of tolerance allows for rounding.
        for (const auto& l : printer.LinesOf(kBlack)) {
            if (l.y0 == l.y1 && std::abs(l.x0 - 50 * scale) <= 1 &&
                std::abs(l.x1 - (drawing_w - 30) * scale) <= 1 &&
                std::abs(l.y0 - (drawing_h - 50) * scale) <= 1)
                x_axis = true;
            if (l.x0 == l.x1 && std::abs(l.y0 - 30 * scale) <= 1 &&
                std::abs(l.y1 - (drawing_h - 50) * scale) <= 1)
                y_axis = true;
        }
        EXPECT_TRUE(x_axis) << c.dpi << c.landscape;
        EXPECT_TRUE(y_axis) << c.dpi << c.landscape;
        EXPECT_GT((drawing_h - 50) * scale, 0.9 * page.vertical_resolution);
        EXPECT_GT((drawing_w - 30) * scale, 0.9 * page.horizontal_resolution);

        // An inch is 25.4 mm, so sizes in millimetres can be held to the same bounds at each
        // resolution.
        const double mm_per_pixel = 25.4 / c.dpi;
        for (const auto& t : printer.texts) {
            if (t.font.weight != 400) continue;
            const double height_mm = t.font.height * mm_per_pixel;
            EXPECT_GT(height_mm, 2.5) << t.text << " at " << c.dpi;
            EXPECT_LT(height_mm, 8.0) << t.text << " at " << c.dpi;
        }
        // '+' marks: two strokes of 20 screen pixels each, scaled.
        const auto red = printer.LinesOf(RGBColour(255, 0, 0));
        ASSERT_FALSE(red.empty());
        int longest = 0;  // marks on the frame are cut at it: the middle one is whole
        // Each stroke is horizontal or vertical, so one of the two differences is zero and their
        // sum is its length.
        for (const auto& l : red) longest = std::max(longest, std::abs(l.x1 - l.x0 + l.y1 - l.y0));
        // At 600 dots per inch the stroke is about 120 printer pixels, or 5.1 mm on paper.
        EXPECT_NEAR(longest * mm_per_pixel, 20 * scale * mm_per_pixel, 0.2);
        EXPECT_GT(longest * mm_per_pixel, 3.0);
    }
    // The window's figure is as it was.
    EXPECT_EQ(fig.maxx, 636);
    EXPECT_EQ(fig.current_axes().right, 636);
}

TEST_F(WinGraphTest, PageFitIsThePageAtAScreensDensity) {
    struct Case {
        int page_w, page_h, dpi;
        int fit_w, fit_h;
    };
    const Case cases[] = {
        {4760, 6776, 600, 793, 1129},    // portrait A4
        {6776, 4760, 600, 1129, 793},    // landscape A4
        {9520, 13552, 1200, 793, 1129},  // the same page at twice the resolution
        {800, 600, 0, 800, 600},         // a resolution unknown: 100 per inch
    };
    for (const Case& c : cases) {
        const PageFit fit = FitFigureToPage(c.page_w, c.page_h, c.dpi);
        EXPECT_EQ(fit.width, c.fit_w) << c.page_w;
        EXPECT_EQ(fit.height, c.fit_h) << c.page_w;
        // Cutting to whole drawing pixels may leave a narrow strip unused: 793 x 6.002 is about
        // 4759.4 of 4760. The picture must not pass the page, and the strip must stay below one
        // drawing pixel. The tiny allowance is for rounding in doubles.
        EXPECT_LE(fit.width * fit.scale, c.page_w + 1e-6);
        EXPECT_LE(fit.height * fit.scale, c.page_h + 1e-6);
        EXPECT_GT(fit.width * fit.scale, c.page_w - fit.scale);  // the whole width
        EXPECT_GT(fit.height * fit.scale, c.page_h - fit.scale);  // and height
        EXPECT_EQ(fit.left, 0);
        EXPECT_EQ(fit.top, 0);
    }
    EXPECT_EQ(FitFigureToPage(0, 100, 600).width, 0);  // no page: nothing drawn
}

TEST_F(WinGraphTest, ScaledContextEnlargesEverything) {
    RecordingContext device(true);
    // Scale 3 with origin (10, 20): a coordinate is multiplied first and then shifted, so (1, 2)
    // becomes (13, 26).
    ScaledDrawContext scaled(device, 3, 10, 20);
    scaled.SelectPen(Pen{PenStyle::Solid, 1, kWhite});
    scaled.MoveTo(1, 2);
    scaled.LineTo(5, 2);
    ASSERT_EQ(device.lines.size(), 1u);
    EXPECT_EQ(device.lines[0].x0, 13);
    EXPECT_EQ(device.lines[0].y0, 26);
    EXPECT_EQ(device.lines[0].x1, 25);
    // Pen width and font height are scaled without the origin, since they are sizes and not
    // places.
    EXPECT_EQ(device.pen().width, 3);
    Font font;
    font.height = 12;
    scaled.SelectFont(font);
    scaled.SetTextAlign(TextAlign::Left | TextAlign::Top);
    scaled.TextOut(0, 0, "ab");
    ASSERT_EQ(device.texts.size(), 1u);
    EXPECT_EQ(device.texts[0].font.height, 36);
    // The device measures 12 pixels (6 per character): 4 drawing pixels.
    EXPECT_EQ(scaled.GetTextExtent("ab").cx, 4);
    const Colour block[2] = {kWhite, RGBColour(1, 2, 3)};
    scaled.DrawBitmap(0, 0, 2, 1, block);
    // Each source pixel fills a 3 x 3 square: the first covers columns 10 to 12 and rows 20 to 22,
    // the second begins at column 13. Column 16 stays empty, so the squares neither leave gaps nor
    // spill over.
    EXPECT_EQ(device.pixels.at({10, 20}), kWhite);
    EXPECT_EQ(device.pixels.at({12, 22}), kWhite);
    EXPECT_EQ(device.pixels.at({13, 20}), RGBColour(1, 2, 3));
    EXPECT_EQ(device.pixels.at({15, 22}), RGBColour(1, 2, 3));
    EXPECT_EQ(device.pixels.count({16, 20}), 0u);
}

TEST_F(WinGraphTest, WindowReadsTheFigureOptions) {
    // The options are set on the figure before the window opens. Giving a geographic transform
    // also switches `geo` on.
    fig.SetContextMenu(3006);
    fig.SetMaxZoom(5000);
    fig.SetGeoTransform(10, 20, 0.5, 0.25);
    Open(600, 300);
    EXPECT_EQ(window->menu_id, 3006);
    EXPECT_EQ(window->maxzoom, 5000);
    EXPECT_EQ(window->geo, 1);
    EXPECT_EQ(window->geo_x0, 10);
    EXPECT_EQ(window->geo_dy, 0.25);
    // The window repaints when the figure changes while it is open.
    const int before = window->invalidations;
    fig.PlotColumns(data, 1, 2, kWhite, '-');
    // One change to the figure asks for exactly one repaint, with no handler called on the window.
    EXPECT_EQ(window->invalidations, before + 1);
}

// Items are checked by position, so inserting or moving an entry shows up here. The menus spell
// the same zoom entry differently, "X-" and "X -", and each spelling is checked as it stands.
TEST_F(WinGraphTest, MenusHoldTheirItemsInOrder) {
    const auto& m3005 = GraphMenu(3005);
    ASSERT_EQ(m3005.size(), 14u);
    EXPECT_STREQ(m3005[7].text, "Zoom  X-");
    EXPECT_EQ(m3005[12].command, GraphCommand::SaveSignal);
    EXPECT_STREQ(m3005[12].text, "&Save Signal");
    EXPECT_STREQ(m3005[13].text, "Imprimer");
    const auto& m131 = GraphMenu(131);
    ASSERT_EQ(m131.size(), 13u);
    EXPECT_STREQ(m131[7].text, "Zoom  X -");
    EXPECT_STREQ(m131[12].text, "&Print");
    const auto& m3006 = GraphMenu(3006);
    ASSERT_EQ(m3006.size(), 6u);
    EXPECT_EQ(m3006[4].command, GraphCommand::ProcessPoint);
    EXPECT_STREQ(m3006[4].text, "&Process point");
}

// Headless figures: the scripted sessions stand for the user.
class HeadlessFigureTest : public InTempFolder {
protected:
    // Sessions are kept outside the figure, so one left unplayed could otherwise answer a window
    // opened by a later test.
    void TearDown() override {
        ClearGraphSessions();
        InTempFolder::TearDown();
    }
};

TEST_F(HeadlessFigureTest, ShowAnswersTheEndingCommand) {
    Figure fig(nullptr, 1);
    fig.SetContextMenu(3005);
    GraphSession save;
    save.commands = {GraphCommand::ZoomIn, GraphCommand::SaveSignal};
    int menu = 0;
    // Runs while the window is open, the one chance to look at it because ShowFigure does not hand
    // it out. `menu` is captured by reference and has to outlive the call.
    save.inspect = [&](CWinGraph& w) { menu = w.menu_id; };
    ScriptGraphSession(save);
    // ZoomIn does not end the window, so the session goes on to SaveSignal, whose id becomes the
    // answer.
    EXPECT_EQ(ShowFigure(fig), GraphCommand::SaveSignal);
    EXPECT_EQ(menu, 3005);
    // The window is gone: the figure no longer reaches it when it changes, and
    // it can be shown again.
    matrix later = Line();
    fig.PlotColumns(later, 1, 2, RGBColour(255, 0, 0), '-');
    EXPECT_EQ(fig.dirty, 1);
    // The scripted session was used up by the first call, so this one ends as if the window had
    // been closed.
    EXPECT_EQ(ShowFigure(fig), IDCANCEL);
    Figure other(nullptr, 1);
    EXPECT_EQ(ShowFigure(other), IDCANCEL);  // nothing scripted: the close box
}

TEST_F(HeadlessFigureTest, PickImagePointAnswersTheClickedPixel) {
    byte_matrix grid(10, 10);
    GraphSession click;
    // The first click picks nothing and must not end the session; the second one gives the answer.
    click.clicks = {{600, 10}, {50, 100}};  // outside, then on the image
    ScriptGraphSession(click);
    Figure fig(nullptr, 1);
    double x = 0, y = 0;
    EXPECT_EQ(PickImagePoint(fig, grid, matrix(256, 1), &x, &y), 1);
    // The scale comes from the window height, as the image has ten rows. The expected pixel is cut
    // to a whole number and counted from one, as in the picking tests above.
    const double f = 10.0 / kGraphClientHeight;
    EXPECT_EQ(x, static_cast<int>(f * 50) + 1);
    EXPECT_EQ(y, static_cast<int>(f * 100) + 1);

    GraphSession outside;
    outside.clicks = {{600, 10}};
    ScriptGraphSession(outside);
    Figure fig2(nullptr, 1);
    // When the clicks run out without hitting the image, the answer is 0, so callers must test it
    // before using x and y.
    EXPECT_EQ(PickImagePoint(fig2, grid, matrix(256, 1), &x, &y), 0);
}

// Counters at namespace scope, so the hook lambdas can reach them without captures.
int g_dark = 0, g_normal = 0;

TEST_F(HeadlessFigureTest, DialogColoursSwitchAroundTheWindow) {
    // The first hook runs before the window opens. The second runs once right after creation and
    // once more by the time ShowFigure returns, which makes one dark call and two normal ones.
    InstallPlotHooks(PlotHooks{[] { ++g_dark; }, [] { ++g_normal; }});
    {
        // The figure alone opens nothing: the colours switch around the window.
        Figure fig(nullptr, 1);
        EXPECT_EQ(g_dark, 0);
        GraphSession look;
        look.inspect = [](CWinGraph&) {
            EXPECT_EQ(g_dark, 1);
            EXPECT_EQ(g_normal, 1);  // right after the window was created
        };
        ScriptGraphSession(look);
        ShowFigure(fig);
        EXPECT_EQ(g_normal, 2);
    }
    // Installs empty hooks again, so that windows opened by later tests do not go on changing
    // these counters.
    InstallPlotHooks(PlotHooks{});
}

}  // namespace
