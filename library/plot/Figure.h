// The figure model: a Figure holds one Axes (a plot area with limits, ticks,
// margins and a title) and the items drawn in it (curves taken from matrix
// columns, marker lines, legend entries, byte images through a colour map). A
// figure draws itself into any draw context: the off-screen bitmap of a graph
// window, an image file or a printer page. It knows nothing of windows: it
// keeps the options a window showing it reads, and tells whoever watches it
// when its content changes. Fatal errors (bad columns) end the process
// through the matrix library.
#pragma once

#include "matrix/Calcmat.h"
#include "platform/DrawContext.h"
#include "platform/Window.h"

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

// The colour of the mark on a picked pixel of a map.
constexpr Colour kPixelMarkColour = RGBColour(255, 0, 255);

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
    // Percentage applied to fonts, tick lengths and the tick density: 100, the
    // size of the screen. A printed page keeps it and scales the whole drawing
    // instead, so the page shows the figure of the screen.
    int scale = 100;
    Colour foreground = kWhite;
    int frozen = 0;
    int autoscale = 1;
    int box = 0;
    int axes_visible = 1;
    int label_font_size = 4;
    static constexpr int kTitleFontSize = 5;
    static constexpr int kNotesGap = 12;  // pixels each side of the notes
    std::string title = " ";
    std::string xlabel = "X";
    std::string ylabel = "Y";

    // Item lists, newest first.
    std::list<Curve> curves;
    std::list<MarkerLine> marker_lines;
    std::list<PlotImage> images;
    std::list<LegendEntry> legends;

    // Lines of text listed right of the plot area under a bold heading (the
    // values of a detected season). The drawing widens the right margin by
    // notes_width to hold them (at most 45 % of the cell).
    std::string notes_heading;
    std::vector<std::string> notes;
    int notes_width = 0;
    int RightMargin() const { return right_margin + notes_width; }

    // A panel drawn right of the first image, as tall as the cell (a map's
    // colour bar): the image is fitted to the cell less the panel's width.
    // The function draws the panel with its top-left corner at (left, top).
    int image_panel_width = 0;
    std::function<void(DrawContext& dc, int left, int top, int height)> image_panel;
    // A mark around one pixel of the first image (column, line from 1).
    bool pixel_mark = false;
    double mark_column = 0, mark_line = 0;

    int PlotWidth() const { return cell_width - left_margin - RightMargin(); }
    int PlotHeight() const { return cell_height - top_margin - bottom_margin; }
    // Data to drawing pixels, before truncation.
    double PixelX(double x) const;
    double PixelY(double y) const;

    // Lays the cell out for a drawing of w x h under a bitmap at (offx, offy)
    // and recomputes the ticks for the new size.
    void Layout(int w, int h, int offx, int offy);
    // Ticks of both axes for the given target numbers of intervals.
    void ComputeTicks(double xtarget, double ytarget);
    // Draws the axes and its items into a drawing of px x py pixels.
    void Draw(DrawContext& context, int px, int py);
    // Frame, ticks, tick labels, title and axis labels; freezes the limits.
    void DrawFrame();

    // The plot area in drawing pixels: the cell minus the margins.
    int PlotLeft() const { return left + left_margin; }
    int PlotTop() const { return top + top_margin; }
    int PlotRight() const { return right - RightMargin(); }
    int PlotBottom() const { return bottom - bottom_margin; }

    // Nearest-pixel size of the first image in this cell: the factor f and the
    // displayed width and height.
    double ImageFactor(const PlotImage& image) const;

private:
    // The colour an item is drawn in: white items print black on paper.
    Colour Ink(Colour colour) const;
    void DrawXTicks();
    void DrawYTicks();
    void DrawFactorLabel(double factor, DrawPoint after_last_label, bool x_axis);
    // Draws the part of a segment inside the plot area.
    void DrawClippedSegment(double x0, double y0, double x1, double y1);
    bool InsidePlotArea(double x, double y) const;
    void DrawCurve(const Curve& curve);
    void DrawMark(char mark, double x, double y, Colour colour);
    void DrawMarkerLine(const MarkerLine& line);
    void DrawImage(const PlotImage& image, int px, int py);
    void DrawLegends();
    // Sets notes_width for the notes' text in the drawing's font.
    void FitNotes();
    // The width the notes will take, before a context measures them.
    int NotesWidthEstimate() const;
    void DrawNotes();
    void DrawPixelMark(const PlotImage& image, int ox, int oy);
    Font MakeFont(int size, bool bold, int escapement) const;
};

// What a graph window showing the figure takes from it: its parent window,
// its context menu, the largest drawing size zooming may reach and the status
// caption's geographic transform.
struct FigureWindowOptions {
    static constexpr int kDefaultMenu = 131;
    static constexpr int kDefaultMaxZoom = 32000;

    orvi::platform::WindowHandle parent = nullptr;
    int menu_id = kDefaultMenu;
    int max_zoom = kDefaultMaxZoom;
    bool geo = false;
    double geo_x0 = 0, geo_y0 = 0, geo_dx = 0, geo_dy = 0;
    // Shown for picking a pixel (PickImagePoint): the window marks the
    // picked pixel and says how to pick.
    bool pick = false;
};

class Figure {
public:
    explicit Figure(orvi::platform::WindowHandle parent = nullptr, int mode = 1);
    ~Figure();
    Figure(const Figure&) = delete;
    Figure& operator=(const Figure&) = delete;

    void SetContextMenu(int menuId);
    void SetMaxZoom(int pixels);
    void SetPlotTitle(const char* text);
    void SetGeoTransform(double x0, double y0, double dx, double dy);
    void SetPickMode(bool pick) { window_options_.pick = pick; }
    void AddLegend(const char* text, Colour colour);
    void AddMarkerLine(double x, double y, Colour colour, int flag);
    void PlotColumns(const matrix& m, int xcol, int ycol, Colour colour, char mark);
    void ShowImage(const byte_matrix& grid, matrix colourMap);
    // Lists lines of text right of the plot of the current axes.
    void SetNotes(const std::string& heading, std::vector<std::string> lines);
    // Gives the current axes a panel right of its image (see Axes).
    void SetImagePanel(int width, std::function<void(DrawContext&, int, int, int)> draw);
    // Marks a pixel of the image (column, line from 1), or none.
    void SetPixelMark(double column, double line);
    void ClearPixelMark();
    void Resize(int w, int h, int offx, int offy);
    // Draws into a context of px x py pixels: on the screen (or into an image)
    // over a black background, on a printer page without one and in ink that
    // shows on paper.
    void Draw(DrawContext& context, int px, int py);
    int WindowToData(double* x, double* y);
    int WindowToPixel(double* x, double* y, double* z);

    Axes& current_axes() { return *current_; }
    const std::vector<std::unique_ptr<Axes>>& axes() const { return axes_; }
    bool HasImage() const;

    const FigureWindowOptions& window_options() const { return window_options_; }
    // Calls the listener whenever a curve or an image is added (a window
    // showing the figure repaints). One listener at a time; the owner token
    // lets a listener that goes away clear only its own registration.
    void SetChangeListener(const void* owner, std::function<void()> listener);
    void ClearChangeListener(const void* owner);

    int dirty = 1;
    int mode = 1;
    int maxx = 0;
    int maxy = 0;

private:
    void Changed();

    FigureWindowOptions window_options_;
    std::function<void()> change_listener_;
    const void* change_listener_owner_ = nullptr;
    std::vector<std::unique_ptr<Axes>> axes_;
    Axes* current_ = nullptr;
};
