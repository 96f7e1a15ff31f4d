// A figure on a printed page: the figure laid out for the page's printable
// area, in its orientation, at the density of a screen (100 drawing pixels
// per inch), and drawn through a context that scales the drawing to the
// printer's resolution. Ticks and labels are those of a window of the page's
// shape; text and marks keep the physical sizes they have on a screen.
#pragma once

#include "platform/DrawContext.h"

class Figure;

// Where a figure lands on a page of page_width x page_height device pixels.
struct PageFit {
    int width = 0;       // drawing size the figure is laid out at for the page
    int height = 0;
    double scale = 1;    // device pixels per drawing pixel
    int left = 0;        // device position of the drawing's top-left corner
    int top = 0;
};

// The whole printable area, portrait or landscape as the page is: a drawing of
// the page's size at 100 drawing pixels per inch, scaled to the page's
// resolution (pixels_per_inch; 100 when unknown).
PageFit FitFigureToPage(int page_width, int page_height, int pixels_per_inch);

// Draws the figure on a page: laid out at fit.width x fit.height (with the
// ticks of that size), drawn through a context that scales by fit.scale. The
// figure's layout, limits and ticks are the same afterwards as before.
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
