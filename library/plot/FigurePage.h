// A figure on a printed page: the figure as the screen shows it, scaled as a
// whole to the paper. Ticks, labels and the layout are those of the drawing
// in screen pixels; the page context multiplies every position, font, pen and
// mark by one factor, so text and marks keep readable physical sizes whatever
// the printer's resolution.
#pragma once

#include "platform/DrawContext.h"

class Figure;

// Where a figure laid out at width x height drawing pixels lands on a page
// of page_width x page_height device pixels.
struct PageFit {
    int width = 0;       // drawing size the figure is laid out at for the page
    int height = 0;
    double scale = 1;    // device pixels per drawing pixel
    int left = 0;        // device position of the drawing's top-left corner
    int top = 0;
};

// Fits a drawing of width x height to the page: the same drawing when it
// would print with at least 100 drawing pixels per inch (the size of a screen
// pixel), else the drawing shrunk to that density (a zoomed figure prints as
// a page-sized figure, not as tiny text). Then scaled up to fill the page's
// width or height, centred across the page and at its top.
PageFit FitDrawingToPage(int width, int height, int page_width, int page_height,
                         int pixels_per_inch);

// Draws the figure on a page: laid out at fit.width x fit.height (with the
// ticks it has for that size: those of the screen when the size is the
// screen's), drawn through a context that scales by fit.scale. The figure's
// layout, limits and ticks are the same afterwards as before.
void DrawFigureOnPage(Figure& figure, DrawContext& page, const PageFit& fit);

// A context that draws on another one with every position, size and width
// multiplied by a factor and moved by an offset. Positions and sizes given to
// it and answered by it are in drawing pixels.
class ScaledDrawContext : public DrawContext {
public:
    ScaledDrawContext(DrawContext& device, double scale, int left, int top);

    TextSize GetTextExtent(const std::string& text) override;
    void Ellipse(int left, int top, int right, int bottom) override;
    void Rectangle(int left, int top, int right, int bottom) override;
    void SetPixel(int x, int y, Colour colour) override;
    void DrawBitmap(int x, int y, int width, int height, const Colour* pixels) override;
    bool IsPrinting() const override { return device_.IsPrinting(); }

protected:
    void DrawLine(int x0, int y0, int x1, int y1) override;
    void DrawText(int x, int y, const std::string& text, unsigned align) override;

private:
    int X(double x) const;
    int Y(double y) const;
    Pen DevicePen() const;
    Font DeviceFont() const;

    DrawContext& device_;
    double scale_;
    int left_;
    int top_;
};

// A device that draws a block of colours enlarged to a target rectangle
// itself (a printer does it at its own resolution). A scaled context asks
// it instead of enlarging the block pixel by pixel.
class ScaledBitmapDevice {
public:
    virtual ~ScaledBitmapDevice() = default;
    virtual void DrawBitmapScaled(int x, int y, int width, int height, int block_width,
                                  int block_height, const Colour* pixels) = 0;
};
