// The figure model: a Figure holds one Axes (a plot area with limits, ticks,
// margins and a title) and the items drawn in it (curves taken from matrix
// columns, marker lines, legend entries, byte images through a colour map). A
// figure draws itself into any draw context: the off-screen bitmap of its
// graph window, an image file or a printer page. Fatal errors (bad columns)
// end the process through the matrix library.
#pragma once

#include "matrix/Calcmat.h"
#include "platform/DrawContext.h"
#include "platform/Window.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

class CWinGraph;

// A curve: views of an x and a y column of one matrix. The views share the
// matrix's table, so the curve draws what the matrix holds at drawing time,
// even after the matrix object itself is gone.
struct Curve {
    submatrix x;
    submatrix y;
    Colour colour = kWhite;
    char mark = '-';
};

// A vertical line at a non-zero x, a horizontal line at a non-zero y.
struct MarkerLine {
    double x = 0;
    double y = 0;
    Colour colour = kWhite;
    int flag = 0;  // kept with the line, not used in drawing
};

struct LegendEntry {
    std::string text;
    Colour colour = kWhite;
    int x = 0;  // computed at drawing
};

// A byte grid shown through a colour map (256 x 1, row b + 1 the colour of
// byte b). The grid is not copied: it must outlive the figure.
struct PlotImage {
    const byte_matrix* grid = nullptr;
    double columns = 0;
    double rows = 0;
    matrix colour_map;
};

class Axes {
public:
    Axes();
    Axes(const Axes&) = delete;
    Axes& operator=(const Axes&) = delete;

    DrawContext* dc = nullptr;  // the context of the drawing in progress

    // Cell of the axes in the drawing, from the layout.
    int left = 0, top = 0, right = 0, bottom = 0;
    int cell_width = 0, cell_height = 0;
    // Position in the grid of cells (numbered from 1 row by row).
    int grid_rows = 1, grid_columns = 1, grid_index = 1;
    // Subtracted from the cell position: the drawing moves under its bitmap.
    int bitmap_offx = 0, bitmap_offy = 0;

    double xmin = 0, xmax = 1, ymin = 0, ymax = 1;
    double xstep = 0.2, ystep = 0.2;
    double xfactor = 1, yfactor = 1;

    int left_margin = 50, right_margin = 30, top_margin = 30, bottom_margin = 50;
    // 100 on the screen, the printer's pixels per inch along x when printing.
    int scale = 100;
    Colour foreground = kWhite;
    int frozen = 0;
    int autoscale = 1;
    int box = 0;
    int axes_visible = 1;
    int label_font_size = 4;
    static constexpr int kTitleFontSize = 5;
    std::string title = " ";
    std::string xlabel = "X";
    std::string ylabel = "Y";

    // Item lists, newest first.
    std::list<Curve> curves;
    std::list<MarkerLine> marker_lines;
    std::list<PlotImage> images;
    std::list<LegendEntry> legends;

    int PlotWidth() const { return cell_width - left_margin - right_margin; }
    int PlotHeight() const { return cell_height - top_margin - bottom_margin; }
    // Data to drawing pixels, before truncation.
    double PixelX(double x) const;
    double PixelY(double y) const;

    // Lays the cell out for a drawing of w x h under a bitmap at (offx, offy)
    // and recomputes the ticks for the new size.
    void Layout(int w, int h, int offx, int offy);
    // Ticks of both axes for the given target numbers of intervals.
    void ComputeTicks(double xtarget, double ytarget);
    // Draws the axes and its items with a scale percentage.
    void Draw(DrawContext& context, int scale_percentage, int px, int py);
    // Frame, ticks, tick labels, title and axis labels; freezes the limits.
    void DrawFrame();

    // Nearest-pixel size of the first image in this cell: the factor f and the
    // displayed width and height.
    double ImageFactor(const PlotImage& image) const;

private:
    void DrawCurve(const Curve& curve);
    void DrawMark(char mark, int x, int y, Colour colour);
    void DrawMarkerLine(const MarkerLine& line);
    void DrawImage(const PlotImage& image, int px, int py);
    void DrawLegends();
    Font MakeFont(int size, bool bold, int escapement) const;
};

// The dialog colour schemes of the library's application object, switched
// around the creation of a graph window (its background is black) and after
// it closes. Null hooks do nothing.
struct PlotHooks {
    void (*dark_dialog_colours)() = nullptr;
    void (*normal_dialog_colours)() = nullptr;
};
void InstallPlotHooks(const PlotHooks& hooks);
const PlotHooks& CurrentPlotHooks();

class Figure {
public:
    Figure(orvi::platform::WindowHandle parent, int mode);
    ~Figure();
    Figure(const Figure&) = delete;
    Figure& operator=(const Figure&) = delete;

    void SetContextMenu(int menuId);
    void SetMaxZoom(int pixels);
    void SetPlotTitle(const char* text);
    void SetGeoTransform(double x0, double y0, double dx, double dy);
    void AddLegend(const char* text, Colour colour);
    void AddMarkerLine(double x, double y, Colour colour, int flag);
    void PlotColumns(const matrix& m, int xcol, int ycol, Colour colour, char mark);
    void ShowImage(const byte_matrix& grid, matrix colourMap);
    // Shows the image for picking; 1 with the picked column and line when the
    // user picked a pixel, else 0.
    int PickImagePoint(const byte_matrix& grid, matrix colourMap, double* x, double* y);
    // Shows the window modally; the command that closed it.
    int Show();
    void Resize(int w, int h, int offx, int offy);
    // Draws into a context of px x py pixels; on a printer px is the scale
    // percentage (pixels per inch) instead.
    void Draw(DrawContext& context, int px, int py);
    int WindowToData(double* x, double* y);
    int WindowToPixel(double* x, double* y, double* z);

    // The scale percentage the next layout computes its ticks for: 100 for the
    // screen, the printer's pixels per inch before laying out a page.
    void SetScalePercentage(int percentage);

    Axes& current_axes() { return *current_; }
    const std::vector<std::unique_ptr<Axes>>& axes() const { return axes_; }
    CWinGraph* window() { return window_.get(); }
    bool HasImage() const;

    int dirty = 1;
    int mode = 1;
    int maxx = 0;
    int maxy = 0;
    CWinGraph* visible_window = nullptr;

private:
    void InvalidateVisible();
    int RunWindow();

    std::unique_ptr<CWinGraph> window_;
    std::vector<std::unique_ptr<Axes>> axes_;
    Axes* current_ = nullptr;
};
