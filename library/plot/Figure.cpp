/*
 * Draws figures made of a grid of axes holding curves, marker lines, images, legends and notes, on
 * any DrawContext, screen or printer. Figure's plotting calls fill the current Axes, and those
 * that end in Changed() mark the figure dirty and tell the listener. Resize lays out the cells and
 * must run before Draw, which uses their pixel positions. Draw then passes the context to each
 * Axes, whose helpers share it through dc. WindowToPixel and WindowToData go the other way, from a
 * window position back to image pixels or curve values, using the same scale factors as the
 * drawing.
 */
#include "plot/Figure.h"

#include "plot/Ticks.h"
#include "platform/Ui.h"
#include "trace/TraceStream.h"

#include <algorithm>
#include <cmath>

namespace {

// Pixel positions are computed in doubles and truncated toward zero. Points
// far outside the drawing are held at a distance every backend still draws
// correctly (and a cast of a huge double to int is undefined).
int Truncate(double v) {
    constexpr double kLimit = 4000000.0;
    // NaN needs its own test: it fails both comparisons below and would reach the cast.
    if (std::isnan(v)) return 0;
    if (v > kLimit) return static_cast<int>(kLimit);
    if (v < -kLimit) return static_cast<int>(-kLimit);
    return static_cast<int>(v);
}

// Equal limits would make the mapping divide by zero: they are widened the
// way Ticks widens them.
void WidenEqualLimits(double* min, double* max, double* step) {
    if (*min == *max) {
        // The factor is a throwaway, so widening the limits leaves the axis's own label factor
        // alone.
        double factor = 1;
        Ticks(min, max, step, 1, &factor);
    }
}

// Cuts the segment (x0, y0)-(x1, y1) to the rectangle [left, right] x
// [top, bottom] (Liang-Barsky); false when no part of it lies inside.
bool ClipSegment(double& x0, double& y0, double& x1, double& y1, double left, double top,
                 double right, double bottom) {
    // The segment is start + t * (dx, dy) with t from 0 to 1, and each edge narrows that range.
    // For (-10, 5)-(10, 5) in a square from 0 to 10, the left edge gives t = -10 / -20 = 0.5, so
    // t0 becomes 0.5 and the cut segment starts at (0, 5).
    const double dx = x1 - x0, dy = y1 - y0;
    double t0 = 0, t1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - left, right - x0, y0 - top, bottom - y0};
    for (int k = 0; k < 4; ++k) {
        // The segment runs parallel to this edge, so it crosses nothing: it is either wholly on
        // the outer side, or this edge does not limit it.
        if (p[k] == 0) {
            if (q[k] < 0) return false;
            continue;
        }
        const double t = q[k] / p[k];
        // A negative p means the segment enters through this edge, which can only raise t0; a
        // positive one means it leaves, which can only lower t1.
        if (p[k] < 0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
        if (t0 > t1) return false;
    }
    // The start is copied because x0 and y0 are overwritten before the far end is computed from
    // them.
    const double sx = x0, sy = y0;
    x0 = sx + t0 * dx;
    y0 = sy + t0 * dy;
    x1 = sx + t1 * dx;
    y1 = sy + t1 * dy;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
Axes::Axes() = default;

// xmin lands on the left side of the plot and xmax on its right side. The limits must differ,
// which Draw sees to with WidenEqualLimits before anything is placed.
double Axes::PixelX(double x) const {
    const double w = PlotWidth();
    return (x - xmin) * w / (xmax - xmin) + left + left_margin;
}

// Pixels count downward, so the value is subtracted from the height. With limits 0 to 10, a height
// of 200 and the plot's top at 30, y = 10 lands at 30, y = 5 at 130 and y = 0 at 230.
double Axes::PixelY(double y) const {
    const double h = PlotHeight();
    return h - (y - ymin) * h / (ymax - ymin) + top + top_margin;
}

void Axes::Layout(int w, int h, int offx, int offy) {
    bitmap_offx = offx;
    bitmap_offy = offy;
    cell_width = w / grid_columns;
    cell_height = h / grid_rows;
    // grid_index counts from 1, row by row. With two columns, index 3 gives q = 2 / 2 = 1 and r =
    // 2 % 2 = 0: second row, first column.
    const int q = (grid_index - 1) / grid_columns;
    const int r = (grid_index - 1) % grid_columns;
    // Subtracting the bitmap offset shifts the whole cell, so the same drawing code serves a view
    // scrolled over a larger figure.
    left = r * cell_width - bitmap_offx;
    top = q * cell_height - bitmap_offy;
    right = left + cell_width;
    bottom = top + cell_height;
    const int p = std::max(1, scale);
    // Pixels allowed per tick, shrinking as the scale grows: 50 in x at scale 100, 25 at scale
    // 200. One column 800 pixels wide without notes thus asks for 800 / 50 = 16 x ticks at scale
    // 100.
    const int xunit = std::max(1, 5000 / p);
    const int yunit = std::max(1, 6000 / p);
    // Notes beside the plot take part of the width: fewer x ticks.
    const int notes_room = std::min(NotesWidthEstimate(), cell_width * 45 / 100);
    ComputeTicks(((cell_width - notes_room) / xunit) / grid_columns, (cell_height / yunit) / grid_rows);
}

// An estimate from character counts, because Layout has no drawing context to measure text with;
// FitNotes measures the real width when drawing. A longest line of 20 characters at font size 5
// gives 20 * 15 * 55 / 100 = 165 pixels plus the two gaps.
int Axes::NotesWidthEstimate() const {
    if (notes.empty()) return 0;
    std::size_t longest = notes_heading.size();
    for (const std::string& line : notes) longest = std::max(longest, line.size());
    // About 0.55 of the font's height per character.
    const int font_height = 3 * label_font_size;
    return static_cast<int>(longest) * font_height * 55 / 100 + 2 * kNotesGap;
}

// The limits go in by address along with the step and the factor, so callers must expect xmin to
// ymax to change too.
void Axes::ComputeTicks(double xtarget, double ytarget) {
    Ticks(&xmin, &xmax, &xstep, xtarget, &xfactor);
    Ticks(&ymin, &ymax, &ystep, ytarget, &yfactor);
}

Font Axes::MakeFont(int size, bool bold, int escapement) const {
    Font font;
    font.face = "Arial";
    // scale / 100 is an integer division, so fonts grow in whole steps: size 5 is 15 high up to
    // scale 199 and 30 from scale 200.
    font.height = 3 * size * std::max(1, scale / 100);
    font.width = 0;
    font.weight = bold ? 700 : 400;
    font.escapement = escapement;
    font.orientation = escapement;
    return font;
}

// Image pixels per drawn pixel, with the panel's width set aside. The larger ratio wins so that
// the whole image fits: 1000 x 600 in a room of 500 x 200 gives max(2, 3) = 3 and is drawn 333 x
// 200. Callers check that the result is positive and finite before dividing by it.
double Axes::ImageFactor(const PlotImage& image) const {
    const int width = std::max(1, cell_width - image_panel_width);
    return std::max(image.columns / width, image.rows / cell_height);
}

void Axes::Draw(DrawContext& context, int px, int py) {
    // The drawing helpers, Ink included, reach the context through dc, so it has to be set before
    // any of them runs.
    dc = &context;
    const Colour kept_foreground = foreground;
    // Paper is white: a white frame and labels print black.
    foreground = Ink(foreground);
    WidenEqualLimits(&xmin, &xmax, &xstep);
    WidenEqualLimits(&ymin, &ymax, &ystep);

    // Sets notes_width, from which DrawNotes finds its column. The calls that follow are in
    // painting order: what comes later covers what came before.
    FitNotes();
    // The frame, title and axis labels belong to curves; axes that hold only an image get none of
    // them.
    if (!curves.empty()) DrawFrame();
    for (const Curve& curve : curves) DrawCurve(curve);
    for (const MarkerLine& line : marker_lines) DrawMarkerLine(line);
    for (const PlotImage& image : images) DrawImage(image, px, py);
    if (!images.empty()) {
        // The panel and the mark go with the first image, drawn from the
        // drawing's origin as the image is.
        const PlotImage& first = images.front();
        // On screen the image is shifted by the scroll offset, so the panel and the mark must be
        // shifted too; a printed page starts at zero.
        const int ox = context.IsPrinting() ? 0 : bitmap_offx;
        const int oy = context.IsPrinting() ? 0 : bitmap_offy;
        const double f = ImageFactor(first);
        if (image_panel && f > 0 && std::isfinite(f))
            image_panel(context, Truncate(first.columns / f) - ox, -oy, cell_height);
        if (pixel_mark) DrawPixelMark(first, ox, oy);
    }
    DrawLegends();
    DrawNotes();

    // Only the drawing used the paper colour; the stored one comes back for the next draw on
    // screen.
    foreground = kept_foreground;
}

// Swaps white for black only while printing; other colours go to paper as they are.
Colour Axes::Ink(Colour colour) const {
    return dc != nullptr && dc->IsPrinting() && colour == kWhite ? kBlack : colour;
}

void Axes::DrawFrame() {
    DrawContext& c = *dc;
    const int L = left, T = top, R = right, B = bottom;
    const int lm = left_margin, rm = RightMargin(), tm = top_margin, bm = bottom_margin;

    // Comes ahead of the ticks because their labels are divided by these factors: with a factor of
    // 1000, the value 2000 is printed as 2.
    LabelFactor(&xmin, &xmax, &xstep, &xfactor);
    LabelFactor(&ymin, &ymax, &ystep, &yfactor);
    c.SetTextColour(foreground);

    const Font kept_font = c.SelectFont(MakeFont(kTitleFontSize, true, 0));
    c.SetTextAlign(TextAlign::Center | TextAlign::Top);
    c.TextOut(L + cell_width / 2, T + tm / 3, title);
    c.SelectFont(MakeFont(label_font_size, true, 1));
    c.TextOut(L + cell_width / 2, B - bm / 2, xlabel);
    c.SelectFont(MakeFont(label_font_size, true, 900));
    c.SetTextAlign(TextAlign::Right | TextAlign::Baseline);
    c.TextOut(L + lm / 4, B - cell_height / 2, ylabel);
    // Hidden axes still get their title and labels. This exit has to put the font back itself and
    // leaves frozen as it was.
    if (!axes_visible) {
        c.SelectFont(kept_font);
        return;
    }

    const Pen kept_pen = c.SelectPen(Pen{PenStyle::Solid, 1, foreground});
    c.SelectFont(MakeFont(label_font_size, false, 0));

    if (box) {
        const Brush kept_brush = c.SelectBrush(Brush{true, kBlack});
        c.Rectangle(L + lm, T + tm, R - rm, B - bm);
        c.SelectBrush(kept_brush);
    } else {
        c.MoveTo(L + lm, B - bm);
        c.LineTo(R - rm, B - bm);
        c.MoveTo(L + lm, T + tm);
        c.LineTo(L + lm, B - bm);
    }

    DrawXTicks();

    // Dotted zero line.
    if (ymin < 0 && 0 < ymax) {
        // At least 1, or the loop below would never advance: at scale 20, 3 * 20 / 100 is 0.
        const int dot_step = std::max(1, 3 * scale / 100);
        const int y0 = Truncate(PixelY(0));
        for (int x = L + lm; x < R - rm; x += dot_step) c.SetPixel(x, y0, foreground);
    }

    DrawYTicks();

    c.SetTextAlign(TextAlign::Left | TextAlign::Top);
    // From now on PlotColumns leaves the limits alone, so curves added after a drawing share the
    // scale already shown.
    frozen = 1;
    c.SelectPen(kept_pen);
    c.SelectFont(kept_font);
}

// X ticks with their labels below them, and minor ticks when a step spans
// more than 40 pixels. Tick i is xmin + i x xstep, so the loop ends whatever
// the limits and the top tick is drawn.
void Axes::DrawXTicks() {
    DrawContext& c = *dc;
    const int p = scale;
    const int t2 = 2 * p / 100, t3 = 3 * p / 100, t4 = 4 * p / 100, t5 = 5 * p / 100;
    const int yb = PlotBottom();
    const TickSeries ticks(xmin, xmax, xstep);
    if (ticks.count() == 0) return;
    // Width of one tick step in pixels, which decides whether there is room for minor ticks.
    const double sw = PlotWidth() / (xmax - xmin) * xstep;
    // With UpdateCP the text goes to the current position and the 0, 0 given to TextOut is not
    // used, so each label is placed by the MoveTo before it.
    c.SetTextAlign(TextAlign::Center | TextAlign::Top | TextAlign::UpdateCP);
    for (int i = 0; i < ticks.count(); ++i) {
        const double v = ticks.Value(i);
        const int px = Truncate(PixelX(v));
        c.MoveTo(px, yb - 5);
        c.LineTo(px, yb - 5 + t5);
        c.MoveTo(px, yb - 5 + t5 + t4);
        c.TextOut(0, 0, FormatG(v / xfactor));
        // The last tick gets no minor ticks, since they would run on past the final step.
        if (sw > 40 && i + 1 < ticks.count()) {
            // The minor ticks move the current position. It is saved and put back so that the
            // factor label can still be placed from the last tick label.
            const DrawPoint label_position = c.current_position();
            for (int k = 1; k <= 9; ++k) {
                // Nine marks split the step into tenths, the middle one longer: at scale 100, 3
                // pixels against 2. For a tick at 20 with a step of 10 it stands at 25.
                const int len = k == 5 ? t3 : t2;
                const int mx = Truncate(PixelX(v + k * xstep / 10));
                c.MoveTo(mx, yb - len);
                c.LineTo(mx, yb);
            }
            c.MoveTo(label_position.x, label_position.y);
        }
    }
    if (xfactor != 1) DrawFactorLabel(xfactor, c.current_position(), true);
}

// Y ticks with their labels at their left, as the x ticks.
void Axes::DrawYTicks() {
    DrawContext& c = *dc;
    const int p = scale;
    const int t2 = 2 * p / 100, t3 = 3 * p / 100, t5 = 5 * p / 100;
    const int xa = PlotLeft();
    const TickSeries ticks(ymin, ymax, ystep);
    if (ticks.count() == 0) return;
    const double sh = PlotHeight() / (ymax - ymin) * ystep;
    c.SetTextAlign(TextAlign::Right | TextAlign::Baseline | TextAlign::UpdateCP);
    for (int i = 0; i < ticks.count(); ++i) {
        const double v = ticks.Value(i);
        const int py = Truncate(PixelY(v));
        // Starts 5 pixels inside the plot and runs left, reaching the axis at scale 100; larger
        // scales carry it beyond. The label follows a small gap further left.
        c.MoveTo(xa + 5, py);
        c.LineTo(xa + 5 - t5, py);
        c.MoveTo(xa + 5 - t5 - t2, py);
        c.TextOut(0, 0, FormatG(v / yfactor));
        if (sh > 40 && i + 1 < ticks.count()) {
            const DrawPoint label_position = c.current_position();
            for (int k = 1; k <= 9; ++k) {
                const int len = k == 5 ? t3 : t2;
                const int my = Truncate(PixelY(v + k * ystep / 10));
                c.MoveTo(xa + len, my);
                c.LineTo(xa, my);
            }
            c.MoveTo(label_position.x, label_position.y);
        }
    }
    if (yfactor != 1) DrawFactorLabel(yfactor, c.current_position(), false);
}

// "x 1e+03" next to the last tick label: below it on the x axis, above it on
// the y axis, right-aligned, and moved right as far as needed to start inside
// the cell.
void Axes::DrawFactorLabel(double factor, DrawPoint after_last_label, bool x_axis) {
    DrawContext& c = *dc;
    const int t10 = 10 * scale / 100;
    const std::string text = FormatFactorLabel(factor);
    const int width = c.GetTextExtent(text).cx;
    // x is the right end of the text. With left = 0, a width of 60 and the last label at 40, x
    // becomes 60 and the text fills 0 to 60. The outer min keeps that end within the cell.
    const int x = std::min(std::max(after_last_label.x, left + width), right);
    const int y = x_axis ? after_last_label.y + t10 : after_last_label.y - t10;
    c.MoveTo(x, y);
    c.SetTextAlign(TextAlign::Right | (x_axis ? TextAlign::Top : TextAlign::Baseline) |
                   TextAlign::UpdateCP);
    c.TextOut(0, 0, text);
}

// The borders count as inside, so a sample exactly at a limit still gets its mark.
bool Axes::InsidePlotArea(double x, double y) const {
    return x >= PlotLeft() && x <= PlotRight() && y >= PlotTop() && y <= PlotBottom();
}

void Axes::DrawClippedSegment(double x0, double y0, double x1, double y1) {
    // Cutting happens in doubles, before truncation, so a segment whose ends lie far outside keeps
    // its slope where it crosses the plot.
    if (!ClipSegment(x0, y0, x1, y1, PlotLeft(), PlotTop(), PlotRight(), PlotBottom())) return;
    // A cut end computed a hair outside the frame still lands on it.
    auto x = [&](double v) { return std::clamp(Truncate(v), PlotLeft(), PlotRight()); };
    auto y = [&](double v) { return std::clamp(Truncate(v), PlotTop(), PlotBottom()); };
    dc->MoveTo(x(x0), y(y0));
    dc->LineTo(x(x1), y(y1));
}

// Marks are drawn only for points inside the plot area; a mark on the frame
// stays whole (it reaches into the margin by half its size, never out of the
// figure).
void Axes::DrawMark(char mark, double x, double y, Colour colour) {
    DrawContext& c = *dc;
    if (!InsidePlotArea(x, y)) return;
    const int ix = Truncate(x), iy = Truncate(y);
    // Half the mark's size: 10 pixels at scale 100, 5 at scale 50.
    const int d = 20 / 2 * scale / 100;
    switch (mark) {
        case 'o':
            c.Ellipse(ix - d, iy - d, ix + d, iy + d);
            break;
        case '+':
            c.MoveTo(ix - d, iy);
            c.LineTo(ix + d, iy);
            c.MoveTo(ix, iy - d);
            c.LineTo(ix, iy + d);
            break;
        case '.':
            // A single pixel takes no pen, so this is the one mark that needs the colour passed
            // in.
            c.SetPixel(ix, iy, colour);
            break;
        default:
            break;
    }
}

// A sample is drawn when both coordinates are known: missing samples break the
// curve, and so do values that are not finite (a bell fit that has no
// meaning), which have no place on the drawing.
static bool Drawable(double x, double y) {
    return x != MISSING_VALUE && y != MISSING_VALUE && std::isfinite(x) && std::isfinite(y);
}

// Lines join consecutive known samples; the other marks are drawn at every
// known sample that follows a known one, and at the first. Everything stays
// inside the plot area: a curve beyond the limits (the bell curve above the
// last curve's limits) is cut at the frame instead of running over the title.
void Axes::DrawCurve(const Curve& curve) {
    DrawContext& c = *dc;
    // Columns of unequal length are drawn up to the shorter one. Samples are numbered from 1.
    const int n = std::min(curve.x.rows(), curve.y.rows());
    if (n < 1) return;
    const Colour colour = Ink(curve.colour);
    const Pen kept_pen = c.SelectPen(Pen{PenStyle::Solid, 1, colour});
    const Brush kept_brush = c.SelectBrush(Brush{true, kBlack});
    auto px = [&](int k) { return PixelX(curve.x(k, 1)); };
    auto py = [&](int k) { return PixelY(curve.y(k, 1)); };
    auto drawable = [&](int k) { return Drawable(curve.x(k, 1), curve.y(k, 1)); };
    // The loop starts at 2 because it looks back one sample, so the first mark is drawn here.
    if (drawable(1) && curve.mark != '-') DrawMark(curve.mark, px(1), py(1), colour);
    for (int k = 2; k <= n; ++k) {
        // With sample 3 missing out of five, lines join 1-2 and 4-5, and marks appear at 1, 2 and
        // 5: sample 4 has no known one before it.
        if (!drawable(k) || !drawable(k - 1)) continue;
        if (curve.mark == '-') {
            DrawClippedSegment(px(k - 1), py(k - 1), px(k), py(k));
        } else {
            DrawMark(curve.mark, px(k), py(k), colour);
        }
    }
    c.SelectPen(kept_pen);
    c.SelectBrush(kept_brush);
}

// Marker lines outside the limits are not drawn: they would cross the
// margins.
void Axes::DrawMarkerLine(const MarkerLine& line) {
    DrawContext& c = *dc;
    const Pen kept_pen = c.SelectPen(Pen{PenStyle::Solid, 1, Ink(line.colour)});
    // A coordinate of 0 means no line in that direction: (5, 0) draws one vertical line, (5, 2) a
    // vertical and a horizontal one.
    if (line.x != 0) {
        const double px = PixelX(line.x);
        if (px >= PlotLeft() && px <= PlotRight()) {
            c.MoveTo(Truncate(px), PlotTop());
            c.LineTo(Truncate(px), PlotBottom());
        }
    }
    if (line.y != 0) {
        const double py = PixelY(line.y);
        if (py >= PlotTop() && py <= PlotBottom()) {
            c.MoveTo(PlotLeft(), Truncate(py));
            c.LineTo(PlotRight(), Truncate(py));
        }
    }
    c.SelectPen(kept_pen);
}

// Scales by picking the nearest source pixel at or before each drawn position, without blending,
// and computes only the visible part. The finished block goes to the context in one call.
void Axes::DrawImage(const PlotImage& image, int px, int py) {
    trace_out << "hauteur: " << image.rows << " largeur: " << image.columns << "\n";
    const double f = ImageFactor(image);
    if (!(f > 0) || !std::isfinite(f) || image.grid == nullptr) return;
    const int width = Truncate(image.columns / f);
    const int height = Truncate(image.rows / f);
    // The image starts at the drawing's origin, which lies at minus the bitmap
    // offset in the bitmap; only the part inside the bitmap is drawn. A printer
    // page is drawn whole.
    int j0 = 0, j1 = width, i0 = 0, i1 = height;
    const int ox = dc->IsPrinting() ? 0 : bitmap_offx;
    const int oy = dc->IsPrinting() ? 0 : bitmap_offy;
    if (!dc->IsPrinting()) {
        // The visible columns, counted from the image's own left edge. An offset of 100 in a
        // window 300 wide shows columns 100 to 399 of an image drawn 1000 wide, and DrawBitmap
        // places them at 100 - 100 = 0.
        j0 = std::max(0, ox);
        j1 = std::min(width, ox + px);
        i0 = std::max(0, oy);
        i1 = std::min(height, oy + py);
    }
    if (j1 <= j0 || i1 <= i0) return;
    Colour table[256];
    for (int b = 0; b < 256; ++b) {
        const double v = b < image.colour_map.rows() * image.colour_map.cols()
                             ? image.colour_map[b]
                             : 0.0;
        // The range is tested before the cast, because converting a double that does not fit is
        // undefined. NaN fails the test and turns black like other unusable entries; indexes past
        // the end of the map use 0.
        table[b] = v >= 0 && v <= 16777215.0 ? static_cast<Colour>(v) : kBlack;
    }
    const byte_matrix& grid = *image.grid;
    const int columns = grid.cols();
    const int rows = grid.rows();
    std::vector<Colour> block(static_cast<std::size_t>(j1 - j0) * (i1 - i0));
    // Every row samples the same source columns, so they are worked out once. With f = 2.5, drawn
    // column 3 reads source column 7; the min keeps rounding from going past the last one.
    std::vector<int> source_column(j1 - j0);
    for (int j = j0; j < j1; ++j)
        source_column[j - j0] = std::min(columns - 1, static_cast<int>(j * f));
    std::size_t at = 0;
    for (int i = i0; i < i1; ++i) {
        const int line = std::min(rows - 1, static_cast<int>(i * f));
        // The grid is stored row by row, counted from 0. The cast makes the product a size_t, so a
        // large image does not overflow int.
        const unsigned char* row = grid.tab + static_cast<std::size_t>(line) * columns;
        for (int j = j0; j < j1; ++j) block[at++] = table[row[source_column[j - j0]]];
    }
    dc->DrawBitmap(j0 - ox, i0 - oy, j1 - j0, i1 - i0, block.data());
}

void Axes::DrawLegends() {
    if (legends.empty()) return;
    DrawContext& c = *dc;
    const Font kept_font = c.SelectFont(MakeFont(label_font_size, true, 1));
    const unsigned kept_align = c.SetTextAlign(TextAlign::Left | TextAlign::Top);
    const int y = bottom - bottom_margin / 4;
    int x = left + cell_width / 10;
    bool first = true;
    int previous_width = 0;
    for (LegendEntry& entry : legends) {
        if (!first) x += previous_width + 30;
        first = false;
        // The position is stored in the entry itself, hence the loop over non-const entries. In a
        // cell 600 wide starting at 0, the first text stands at 60; if it is 50 wide, the next one
        // stands at 60 + 50 + 30 = 140.
        entry.x = x;
        c.SetTextColour(Ink(entry.colour));
        c.TextOut(x, y, entry.text);
        previous_width = c.GetTextExtent(entry.text).cx;
    }
    c.SetTextColour(foreground);
    c.SetTextAlign(kept_align);
    c.SelectFont(kept_font);
}

void Axes::FitNotes() {
    if (notes.empty()) {
        notes_width = 0;
        return;
    }
    DrawContext& c = *dc;
    const Font kept_font = c.SelectFont(MakeFont(label_font_size, true, 0));
    // The heading is measured in bold and the lines in the regular face, the same fonts DrawNotes
    // prints them with.
    int widest = c.GetTextExtent(notes_heading).cx;
    c.SelectFont(MakeFont(label_font_size, false, 0));
    for (const std::string& line : notes) widest = std::max(widest, c.GetTextExtent(line).cx);
    c.SelectFont(kept_font);
    // A gap on each side of the text; the plot keeps most of the cell.
    notes_width = std::min(widest + 2 * kNotesGap, cell_width * 45 / 100);
}

void Axes::DrawNotes() {
    if (notes.empty()) return;
    DrawContext& c = *dc;
    const Font kept_font = c.SelectFont(MakeFont(label_font_size, true, 0));
    const unsigned kept_align = c.SetTextAlign(TextAlign::Left | TextAlign::Top);
    const int x = right - right_margin - notes_width + kNotesGap;
    // "Ag" is only a sample for the height. It is measured in the bold heading font and then used
    // for all lines.
    const int line_height = c.GetTextExtent("Ag").cy + 3 * scale / 100;
    int y = PlotTop();
    c.SetTextColour(foreground);
    c.TextOut(x, y, notes_heading);
    // The heading is followed by a third of a line extra: a line height of 18 moves the first note
    // down by 24.
    y += line_height + line_height / 3;
    c.SelectFont(MakeFont(label_font_size, false, 0));
    for (const std::string& line : notes) {
        c.TextOut(x, y, line);
        y += line_height;
    }
    c.SetTextAlign(kept_align);
    c.SelectFont(kept_font);
}

// A square around the pixel with four short arms pointing at it, so that a
// pixel smaller than a screen pixel is still found.
void Axes::DrawPixelMark(const PlotImage& image, int ox, int oy) {
    const double f = ImageFactor(image);
    if (!(f > 0) || !std::isfinite(f)) return;
    // The mark counts columns and lines from 1; a position outside the image draws nothing.
    if (mark_column < 1 || mark_column > image.columns || mark_line < 1 || mark_line > image.rows)
        return;
    DrawContext& c = *dc;
    // The box reaches 2 pixels beyond the pixel on each side. With f = 0.5 and no offset, column
    // 11 covers 20 to 22 and the box 18 to 24. With f = 4 the column shrinks to nothing at 2, yet
    // the box still spans 0 to 4.
    const int x0 = Truncate((mark_column - 1) / f) - ox - 2;
    const int x1 = Truncate(mark_column / f) - ox + 2;
    const int y0 = Truncate((mark_line - 1) / f) - oy - 2;
    const int y1 = Truncate(mark_line / f) - oy + 2;
    const int xm = (x0 + x1) / 2, ym = (y0 + y1) / 2;
    const int arm = 8 * std::max(1, scale / 100);
    const Pen kept_pen = c.SelectPen(Pen{PenStyle::Solid, 2, kPixelMarkColour});
    const Brush kept_brush = c.SelectBrush(Brush{true, kBlack});
    c.Rectangle(x0, y0, x1, y1);
    c.MoveTo(x0 - arm, ym);
    c.LineTo(x0, ym);
    c.MoveTo(x1, ym);
    c.LineTo(x1 + arm, ym);
    c.MoveTo(xm, y0 - arm);
    c.LineTo(xm, y0);
    c.MoveTo(xm, y1);
    c.LineTo(xm, y1 + arm);
    c.SelectPen(kept_pen);
    c.SelectBrush(kept_brush);
}

// ---------------------------------------------------------------------------
Figure::Figure(orvi::platform::WindowHandle parent, int mode_) : mode(mode_) {
    window_options_.parent = parent;
    axes_.push_back(std::make_unique<Axes>());
    current_ = axes_.front().get();
}

Figure::~Figure() = default;

void Figure::SetContextMenu(int menuId) { window_options_.menu_id = menuId; }

void Figure::SetMaxZoom(int pixels) { window_options_.max_zoom = pixels; }

// A null text clears the title.
void Figure::SetPlotTitle(const char* text) {
    // The title holds at most 99 characters.
    std::string title = text ? text : "";
    if (title.size() > 99) title.resize(99);
    current_->title = title;
}

void Figure::SetGeoTransform(double x0, double y0, double dx, double dy) {
    window_options_.geo = true;
    window_options_.geo_x0 = x0;
    window_options_.geo_y0 = y0;
    window_options_.geo_dx = dx;
    window_options_.geo_dy = dy;
}

// The newest entry goes to the front, and DrawLegends prints from the front, so it appears
// leftmost. Changed() is not called here; the entry shows at the next drawing.
void Figure::AddLegend(const char* text, Colour colour) {
    current_->legends.push_front(LegendEntry{text ? text : "", colour, 0});
}

void Figure::AddMarkerLine(double x, double y, Colour colour, int flag) {
    current_->marker_lines.push_front(MarkerLine{x, y, colour, flag});
}

void Figure::PlotColumns(const matrix& m, int xcol, int ycol, Colour colour, char mark) {
    submatrix xs(m, 1, m.rows(), xcol, xcol);
    submatrix ys(m, 1, m.rows(), ycol, ycol);
    Axes& a = *current_;
    // Each new curve sets the limits to its own range until the axes are frozen by a drawing, so
    // of several curves added beforehand the last one decides the scale.
    if (!a.frozen && a.autoscale) {
        a.xmin = xs.mini(0);
        a.xmax = xs.maxi(0);
        a.ymin = ys.mini(0);
        a.ymax = ys.maxi(0);
        a.ComputeTicks(6 / a.grid_columns, 6 / a.grid_rows);
    }
    // Curves are drawn from the front, so the newest is painted first and older ones lie over it.
    a.curves.emplace_front();
    Curve& curve = a.curves.front();
    curve.x = xs;
    curve.y = ys;
    curve.colour = colour;
    curve.mark = mark;
    Changed();
}

void Figure::ShowImage(const byte_matrix& grid, matrix colourMap) {
    PlotImage image;
    // Only the address is kept: the grid must stay alive and in place as long as the image is
    // shown, for drawing as well as for WindowToPixel.
    image.grid = &grid;
    image.columns = grid.cols();
    image.rows = grid.rows();
    image.colour_map = colourMap;
    current_->images.push_front(std::move(image));
    Changed();
}

void Figure::SetNotes(const std::string& heading, std::vector<std::string> lines) {
    current_->notes_heading = heading;
    current_->notes = std::move(lines);
    Changed();
}

void Figure::SetImagePanel(int width, std::function<void(DrawContext&, int, int, int)> draw) {
    // This width is taken off the room for the image in ImageFactor, so a wider panel makes the
    // image smaller. Negative widths count as 0.
    current_->image_panel_width = std::max(0, width);
    current_->image_panel = std::move(draw);
    Changed();
}

void Figure::SetPixelMark(double column, double line) {
    // Works on the first axes, the same ones WindowToPixel and WindowToData read.
    Axes& a = *axes_.front();
    a.pixel_mark = true;
    a.mark_column = column;
    a.mark_line = line;
    Changed();
}

void Figure::ClearPixelMark() {
    axes_.front()->pixel_mark = false;
    Changed();
}

bool Figure::HasImage() const { return !axes_.empty() && !axes_.front()->images.empty(); }

void Figure::SetChangeListener(const void* owner, std::function<void()> listener) {
    change_listener_owner_ = owner;
    change_listener_ = std::move(listener);
}

void Figure::ClearChangeListener(const void* owner) {
    // There is one listener at a time and a new one replaces the old. An earlier owner that signs
    // off late must not remove its successor's listener.
    if (owner != change_listener_owner_) return;
    change_listener_owner_ = nullptr;
    change_listener_ = nullptr;
}

void Figure::Changed() {
    // Set before the listener runs: if that redraws at once, Draw clears the flag, and setting it
    // afterwards would mark a fresh drawing as outdated.
    dirty = 1;
    if (change_listener_) change_listener_();
}

void Figure::Resize(int w, int h, int offx, int offy) {
    maxx = w;
    maxy = h;
    for (auto& a : axes_) a->Layout(w, h, offx, offy);
}

void Figure::Draw(DrawContext& context, int px, int py) {
    orvi::platform::WaitCursor wait;
    if (!context.IsPrinting()) {
        // Only the screen gets a filled background; a printed page keeps the paper's own.
        const Brush kept_brush = context.SelectBrush(Brush{false, kBlack});
        context.Rectangle(0, 0, px, py);
        context.SelectBrush(kept_brush);
        context.SetBackgroundColour(kBlack);
    }
    for (auto& a : axes_) a->Draw(context, px, py);
    // Printing does not refresh the window, so a pending screen redraw stays pending.
    if (!context.IsPrinting()) dirty = 0;
}

// Turns a position counted from the image's top left corner into a column and line from 1, and
// reads the value there. With f = 0.5, x = 21 gives trunc(10.5) + 1 = 11. Returns 0 when there is
// no pixel.
int Figure::WindowToPixel(double* x, double* y, double* z) {
    if (!HasImage()) return 0;
    const Axes& a = *axes_.front();
    const PlotImage& image = a.images.front();
    const double f = a.ImageFactor(image);
    if (!(f > 0) || !std::isfinite(f)) return 0;
    if (*x > image.columns / f || *y > image.rows / f) return 0;
    *x = std::trunc(f * *x) + 1;
    *y = std::trunc(f * *y) + 1;
    // The far edge passes the test above but lies one pixel too far: with 100 columns and f = 2, x
    // = 50 gives 101. x and y have already been overwritten when this returns 0.
    if (*x < 1 || *x > image.columns || *y < 1 || *y > image.rows) return 0;
    *z = (*image.grid)(static_cast<int>(*y), static_cast<int>(*x));
    return 1;
}

// With an image the result is a column and line, otherwise the curve values found by inverting
// PixelX and PixelY. x and y serve as both input and output.
int Figure::WindowToData(double* x, double* y) {
    if (axes_.empty()) return 0;
    const Axes& a = *axes_.front();
    if (!a.images.empty()) {
        const PlotImage& image = a.images.front();
        const double f = a.ImageFactor(image);
        if (!(f > 0) || !std::isfinite(f)) return 0;
        if (*x > image.columns / f || *y > image.rows / f) return 0;
        *x = std::trunc(f * *x) + 1;
        *y = std::trunc(f * *y) + 1;
        return 1;
    }
    if (a.curves.empty()) return 0;
    const double W = a.PlotWidth();
    const double H = a.PlotHeight();
    // A plot area without width or height has no scale to invert, and the divisions below would
    // fail.
    if (W == 0 || H == 0) return 0;
    *x = a.xmin + (*x - a.left - a.left_margin) * (a.xmax - a.xmin) / W;
    *y = a.ymin + (a.bottom - a.bottom_margin - *y) * (a.ymax - a.ymin) / H;
    // Positions in the margins convert to values beyond the limits and return 0, although x and y
    // then already hold those values.
    return a.xmin <= *x && *x <= a.xmax && a.ymin <= *y && *y <= a.ymax ? 1 : 0;
}
