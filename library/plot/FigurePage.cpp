/*
 * Puts a figure on a printer page by laying it out at screen density and enlarging the result.
 * FitFigureToPage turns the page's device pixels into a drawing size and a scale; DrawFigureOnPage
 * takes that fit, resizes the figure to it and lets it draw through a ScaledDrawContext, which
 * converts positions, pens and fonts to device units on each call. The figure may be on show
 * elsewhere, so its layout state is saved before the resize and put back after the drawing.
 */
#include "plot/FigurePage.h"

#include "plot/Figure.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Everything a layout and a drawing change in an axes, kept across a page.
struct AxesState {
    int left, top, right, bottom, cell_width, cell_height, bitmap_offx, bitmap_offy;
    double xmin, xmax, ymin, ymax, xstep, ystep, xfactor, yfactor;
    int frozen;
    int notes_width;
};

// The values are matched to the members by position, so this list has to follow the order of
// declaration in AxesState. A member added there also needs a line in Restore.
AxesState Keep(const Axes& a) {
    return {a.left,  a.top,  a.right, a.bottom, a.cell_width, a.cell_height, a.bitmap_offx,
            a.bitmap_offy, a.xmin, a.xmax, a.ymin, a.ymax, a.xstep, a.ystep, a.xfactor,
            a.yfactor, a.frozen, a.notes_width};
}

void Restore(Axes& a, const AxesState& s) {
    a.left = s.left, a.top = s.top, a.right = s.right, a.bottom = s.bottom;
    a.cell_width = s.cell_width, a.cell_height = s.cell_height;
    a.bitmap_offx = s.bitmap_offx, a.bitmap_offy = s.bitmap_offy;
    a.notes_width = s.notes_width;
    a.xmin = s.xmin, a.xmax = s.xmax, a.ymin = s.ymin, a.ymax = s.ymax;
    a.xstep = s.xstep, a.ystep = s.ystep, a.xfactor = s.xfactor, a.yfactor = s.yfactor;
    a.frozen = s.frozen;
}

}  // namespace

// A page of 4800 x 6600 pixels at 600 per inch gives a drawing of 800 x 1100 at scale 6. An empty
// page returns the default fit with width 0, which DrawFigureOnPage declines to draw.
PageFit FitFigureToPage(int page_width, int page_height, int pixels_per_inch) {
    PageFit fit;
    if (page_width < 1 || page_height < 1) return fit;
    const int ppi = pixels_per_inch > 0 ? pixels_per_inch : 100;
    // The page measured in screen-sized pixels (100 per inch).
    fit.width = std::max(1, static_cast<int>(static_cast<long long>(page_width) * 100 / ppi));
    fit.height = std::max(1, static_cast<int>(static_cast<long long>(page_height) * 100 / ppi));
    // Truncation can make the two ratios differ: 1255 pixels at 300 per inch give 418, a ratio
    // just above 3. The smaller ratio keeps the drawing inside the page both ways.
    fit.scale = std::min(static_cast<double>(page_width) / fit.width,
                         static_cast<double>(page_height) / fit.height);
    fit.left = 0;
    fit.top = 0;
    return fit;
}

void DrawFigureOnPage(Figure& figure, DrawContext& page, const PageFit& fit) {
    // Written as a negated comparison so that a NaN scale is refused too.
    if (fit.width < 1 || fit.height < 1 || !(fit.scale > 0)) return;
    std::vector<AxesState> kept;
    // Must come before Resize, which replaces the layout and ticks. States are matched to axes by
    // index when they are restored.
    for (const auto& a : figure.axes()) kept.push_back(Keep(*a));
    const int kept_maxx = figure.maxx, kept_maxy = figure.maxy;
    const int kept_dirty = figure.dirty;

    figure.Resize(fit.width, fit.height, 0, 0);
    ScaledDrawContext scaled(page, fit.scale, fit.left, fit.top);
    figure.Draw(scaled, fit.width, fit.height);

    for (std::size_t k = 0; k < kept.size(); ++k) Restore(*figure.axes()[k], kept[k]);
    figure.maxx = kept_maxx;
    figure.maxy = kept_maxy;
    figure.dirty = kept_dirty;
}

// ---------------------------------------------------------------------------
ScaledDrawContext::ScaledDrawContext(DrawContext& device, double scale, int left, int top)
    : device_(device), scale_(scale > 0 ? scale : 1), left_(left), top_(top) {}

// Rounds the final position, not a size, so two shapes sharing a drawing coordinate also share the
// device edge. With scale 2.5 and no offset, 1, 2 and 3 land on 3, 5 and 8.
int ScaledDrawContext::X(double x) const { return static_cast<int>(std::lround(left_ + x * scale_)); }
int ScaledDrawContext::Y(double y) const { return static_cast<int>(std::lround(top_ + y * scale_)); }

Pen ScaledDrawContext::DevicePen() const {
    Pen p = pen();
    // Width 0 stays the device's thinnest line.
    if (p.width > 0) p.width = std::max(1, static_cast<int>(std::lround(p.width * scale_)));
    return p;
}

// The height stays at least 1 however small the scale, while a width of 0 remains 0.
Font ScaledDrawContext::DeviceFont() const {
    Font f = font();
    f.height = std::max(1, static_cast<int>(std::lround(f.height * scale_)));
    f.width = static_cast<int>(std::lround(f.width * scale_));
    return f;
}

// Measures with the enlarged font on the device, then converts back, rounding up so that the
// caller reserves enough room: 101 device pixels at scale 6 count as 17.
TextSize ScaledDrawContext::GetTextExtent(const std::string& text) {
    device_.SelectFont(DeviceFont());
    const TextSize size = device_.GetTextExtent(text);
    return {static_cast<int>(std::ceil(size.cx / scale_)), static_cast<int>(std::ceil(size.cy / scale_))};
}

// The pen selected on this context is kept unscaled here, so its scaled copy is handed to the
// device at each drawing call.
void ScaledDrawContext::DrawLine(int x0, int y0, int x1, int y1) {
    device_.SelectPen(DevicePen());
    device_.MoveTo(X(x0), Y(y0));
    device_.LineTo(X(x1), Y(y1));
}

void ScaledDrawContext::DrawText(int x, int y, const std::string& text, unsigned align) {
    device_.SelectFont(DeviceFont());
    device_.SetTextColour(text_colour());
    device_.SetBackgroundColour(background_colour());
    device_.SetTextAlign(align);
    device_.TextOut(X(x), Y(y), text);
}

void ScaledDrawContext::Ellipse(int left, int top, int right, int bottom) {
    device_.SelectPen(DevicePen());
    device_.SelectBrush(brush());
    device_.Ellipse(X(left), Y(top), X(right), Y(bottom));
}

void ScaledDrawContext::Rectangle(int left, int top, int right, int bottom) {
    device_.SelectPen(DevicePen());
    device_.SelectBrush(brush());
    device_.Rectangle(X(left), Y(top), X(right), Y(bottom));
}

void ScaledDrawContext::SetPixel(int x, int y, Colour colour) {
    // One drawing pixel covers a square of the device.
    device_.SelectPen(Pen{PenStyle::Solid, 0, colour});
    device_.SelectBrush(Brush{false, colour});
    // Below scale 1 both edges can round to the same device pixel; the square is then widened to
    // one pixel so that the mark does not vanish.
    device_.Rectangle(X(x), Y(y), std::max(X(x + 1), X(x) + 1), std::max(Y(y + 1), Y(y) + 1));
}

void ScaledDrawContext::DrawBitmap(int x, int y, int width, int height, const Colour* pixels) {
    if (width <= 0 || height <= 0) return;
    const int dx = X(x), dy = Y(y);
    // The size is the difference of rounded edges, so neighbouring blocks meet without a gap or an
    // overlap.
    const int dw = std::max(1, X(x + width) - dx), dh = std::max(1, Y(y + height) - dy);
    if (auto* device = dynamic_cast<ScaledBitmapDevice*>(&device_)) {
        device->DrawBitmapScaled(dx, dy, dw, dh, width, height, pixels);
        return;
    }
    // Enlarged here by nearest pixels, one device row at a time.
    std::vector<Colour> row(static_cast<std::size_t>(dw));
    for (int i = 0; i < dh; ++i) {
        // With 3 source rows on 7 device rows, i = 0 to 6 picks rows 0, 0, 0, 1, 1, 2, 2. The
        // product is formed in long long because i * height could overflow an int.
        const int source_row = std::min(height - 1, static_cast<int>(static_cast<long long>(i) * height / dh));
        const Colour* source = pixels + static_cast<std::size_t>(source_row) * width;
        for (int j = 0; j < dw; ++j)
            row[static_cast<std::size_t>(j)] =
                source[std::min(width - 1, static_cast<int>(static_cast<long long>(j) * width / dw))];
        device_.DrawBitmap(dx, dy + i, dw, 1, row.data());
    }
}
