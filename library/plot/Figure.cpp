#include "plot/Figure.h"

#include "plot/Ticks.h"
#include "plot/WinGraph.h"
#include "platform/Ui.h"
#include "trace/TraceStream.h"

#include <algorithm>
#include <cmath>

namespace {

PlotHooks g_hooks;

// Pixel positions are computed in doubles and truncated toward zero. Points
// far outside the drawing are held at a distance every backend still draws
// correctly (and a cast of a huge double to int is undefined).
int Truncate(double v) {
    constexpr double kLimit = 4000000.0;
    if (std::isnan(v)) return 0;
    if (v > kLimit) return static_cast<int>(kLimit);
    if (v < -kLimit) return static_cast<int>(-kLimit);
    return static_cast<int>(v);
}

// A tick loop over [min, max] by step is run only for a usable step.
bool TickLoopUsable(double min, double max, double step) {
    return step > 0 && std::isfinite(step) && std::isfinite(min) && std::isfinite(max) &&
           (max - min) / step < 10000;
}

// Equal limits would make the mapping divide by zero: they are widened the
// way Ticks widens them.
void WidenEqualLimits(double* min, double* max, double* step) {
    if (*min == *max) {
        double factor = 1;
        Ticks(min, max, step, 1, &factor);
    }
}

}  // namespace

void InstallPlotHooks(const PlotHooks& hooks) { g_hooks = hooks; }
const PlotHooks& CurrentPlotHooks() { return g_hooks; }

// ---------------------------------------------------------------------------
Axes::Axes() = default;

double Axes::PixelX(double x) const {
    const double w = PlotWidth();
    return (x - xmin) * w / (xmax - xmin) + left + left_margin;
}

double Axes::PixelY(double y) const {
    const double h = PlotHeight();
    return h - (y - ymin) * h / (ymax - ymin) + top + top_margin;
}

void Axes::Layout(int w, int h, int offx, int offy) {
    bitmap_offx = offx;
    bitmap_offy = offy;
    cell_width = w / grid_columns;
    cell_height = h / grid_rows;
    const int q = (grid_index - 1) / grid_columns;
    const int r = (grid_index - 1) % grid_columns;
    left = r * cell_width - bitmap_offx;
    top = q * cell_height - bitmap_offy;
    right = left + cell_width;
    bottom = top + cell_height;
    const int p = std::max(1, scale);
    const int xunit = std::max(1, 5000 / p);
    const int yunit = std::max(1, 6000 / p);
    ComputeTicks((cell_width / xunit) / grid_columns, (cell_height / yunit) / grid_rows);
}

void Axes::ComputeTicks(double xtarget, double ytarget) {
    Ticks(&xmin, &xmax, &xstep, xtarget, &xfactor);
    Ticks(&ymin, &ymax, &ystep, ytarget, &yfactor);
}

Font Axes::MakeFont(int size, bool bold, int escapement) const {
    Font font;
    font.face = "Arial";
    font.height = 3 * size * std::max(1, scale / 100);
    font.width = 0;
    font.weight = bold ? 700 : 400;
    font.escapement = escapement;
    font.orientation = escapement;
    return font;
}

double Axes::ImageFactor(const PlotImage& image) const {
    return std::max(image.columns / cell_width, image.rows / cell_height);
}

void Axes::Draw(DrawContext& context, int scale_percentage, int px, int py) {
    dc = &context;
    scale = scale_percentage;
    const Colour kept_foreground = foreground;
    const int kept_margins[4] = {left_margin, right_margin, top_margin, bottom_margin};
    if (context.IsPrinting()) {
        if (foreground == kWhite) foreground = kBlack;
        left_margin *= 5;
        right_margin *= 5;
        top_margin *= 5;
        bottom_margin *= 5;
    }
    WidenEqualLimits(&xmin, &xmax, &xstep);
    WidenEqualLimits(&ymin, &ymax, &ystep);

    if (!curves.empty()) DrawFrame();
    for (const Curve& curve : curves) DrawCurve(curve);
    for (const MarkerLine& line : marker_lines) DrawMarkerLine(line);
    for (const PlotImage& image : images) DrawImage(image, px, py);
    DrawLegends();

    foreground = kept_foreground;
    left_margin = kept_margins[0];
    right_margin = kept_margins[1];
    top_margin = kept_margins[2];
    bottom_margin = kept_margins[3];
}

void Axes::DrawFrame() {
    DrawContext& c = *dc;
    const int p = scale;
    const int t2 = 2 * p / 100, t3 = 3 * p / 100, t4 = 4 * p / 100, t5 = 5 * p / 100,
              t10 = 10 * p / 100;
    const int L = left, T = top, R = right, B = bottom;
    const int lm = left_margin, rm = right_margin, tm = top_margin, bm = bottom_margin;
    const double W = PlotWidth();
    const double Hh = PlotHeight();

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

    // X ticks, labels below them, minor ticks when a step spans more than 40 pixels.
    const int yb = B - bm;
    if (TickLoopUsable(xmin, xmax, xstep)) {
        const double sw = W / (xmax - xmin) * xstep;
        c.SetTextAlign(TextAlign::Center | TextAlign::Top | TextAlign::UpdateCP);
        bool labelled = false;
        for (double v = xmin; v <= xmax;) {
            const int px = Truncate(PixelX(v));
            c.MoveTo(px, yb - 5);
            c.LineTo(px, yb - 5 + t5);
            c.MoveTo(px, yb - 5 + t5 + t4);
            c.TextOut(0, 0, FormatG(std::fabs(v) < xstep ? 0.0 : v / xfactor));
            labelled = true;
            const double previous = v;
            v += xstep;
            if (sw > 40 && v <= xmax) {
                const DrawPoint label_position = c.current_position();
                for (int k = 1; k <= 9; ++k) {
                    const int len = k == 5 ? t3 : t2;
                    const int mx = Truncate(PixelX(previous + k * xstep / 10));
                    c.MoveTo(mx, yb - len);
                    c.LineTo(mx, yb);
                }
                c.MoveTo(label_position.x, label_position.y);
            }
        }
        if (labelled && xfactor != 1) {
            const DrawPoint at = c.current_position();
            c.MoveTo(at.x, at.y + t10);
            c.SetTextAlign(TextAlign::Right | TextAlign::Top | TextAlign::UpdateCP);
            c.TextOut(0, 0, FormatFactorLabel(xfactor));
        }
    }

    // Dotted zero line.
    if (ymin < 0 && 0 < ymax) {
        const int y0 = Truncate(PixelY(0));
        const int dot_step = std::max(1, t3);
        for (int x = L + lm; x < R - rm; x += dot_step) c.SetPixel(x, y0, foreground);
    }

    // Y ticks, labels at their left.
    const int xa = L + lm;
    if (TickLoopUsable(ymin, ymax, ystep)) {
        const double sh = Hh / (ymax - ymin) * ystep;
        c.SetTextAlign(TextAlign::Right | TextAlign::Baseline | TextAlign::UpdateCP);
        bool labelled = false;
        for (double v = ymin; v <= ymax;) {
            const int py = Truncate(PixelY(v));
            c.MoveTo(xa + 5, py);
            c.LineTo(xa + 5 - t5, py);
            c.MoveTo(xa + 5 - t5 - t2, py);
            c.TextOut(0, 0, FormatG(v / yfactor));
            labelled = true;
            const double previous = v;
            v += ystep;
            if (sh > 40 && v <= ymax) {
                const DrawPoint label_position = c.current_position();
                for (int k = 1; k <= 9; ++k) {
                    const int len = k == 5 ? t3 : t2;
                    const int my = Truncate(PixelY(previous + k * ystep / 10));
                    c.MoveTo(xa + len, my);
                    c.LineTo(xa, my);
                }
                c.MoveTo(label_position.x, label_position.y);
            }
        }
        if (labelled && yfactor != 1) {
            const DrawPoint at = c.current_position();
            c.MoveTo(at.x, at.y - t10);
            c.SetTextAlign(TextAlign::Right | TextAlign::Baseline | TextAlign::UpdateCP);
            c.TextOut(0, 0, FormatFactorLabel(yfactor));
        }
    }

    c.SetTextAlign(TextAlign::Left | TextAlign::Top);
    frozen = 1;
    c.SelectPen(kept_pen);
    c.SelectFont(kept_font);
}

void Axes::DrawMark(char mark, int x, int y, Colour colour) {
    DrawContext& c = *dc;
    constexpr int d = 20 / 2;
    switch (mark) {
        case '-':
            c.LineTo(x, y);
            break;
        case 'o':
            c.Ellipse(x - d, y - d, x + d, y + d);
            break;
        case '+':
            c.MoveTo(x - d, y);
            c.LineTo(x + d, y);
            c.MoveTo(x, y - d);
            c.LineTo(x, y + d);
            break;
        case '.':
            c.SetPixel(x, y, colour);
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

void Axes::DrawCurve(const Curve& curve) {
    DrawContext& c = *dc;
    const int n = std::min(curve.x.rows(), curve.y.rows());
    if (n < 1) return;
    const Pen kept_pen = c.SelectPen(Pen{PenStyle::Solid, 1, curve.colour});
    const Brush kept_brush = c.SelectBrush(Brush{true, kBlack});
    auto point = [&](int k) {
        return DrawPoint{Truncate(PixelX(curve.x(k, 1))), Truncate(PixelY(curve.y(k, 1)))};
    };
    auto drawable = [&](int k) { return Drawable(curve.x(k, 1), curve.y(k, 1)); };
    if (drawable(1)) {
        DrawPoint first = point(1);
        if (curve.mark != '-') {
            DrawMark(curve.mark, first.x, first.y, curve.colour);
        } else {
            c.MoveTo(first.x, first.y);
        }
    }
    for (int k = 2; k <= n; ++k) {
        if (!drawable(k)) continue;
        const DrawPoint at = point(k);
        if (drawable(k - 1)) {
            DrawMark(curve.mark, at.x, at.y, curve.colour);
        } else {
            c.MoveTo(at.x, at.y);
        }
    }
    c.SelectPen(kept_pen);
    c.SelectBrush(kept_brush);
}

void Axes::DrawMarkerLine(const MarkerLine& line) {
    DrawContext& c = *dc;
    const Pen kept_pen = c.SelectPen(Pen{PenStyle::Solid, 1, line.colour});
    if (line.x != 0) {
        const int px = Truncate(PixelX(line.x));
        c.MoveTo(px, top + top_margin);
        c.LineTo(px, bottom - bottom_margin);
    }
    if (line.y != 0) {
        const int py = Truncate(PixelY(line.y));
        c.MoveTo(left + left_margin, py);
        c.LineTo(right - right_margin, py);
    }
    c.SelectPen(kept_pen);
}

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
        table[b] = v >= 0 && v <= 16777215.0 ? static_cast<Colour>(v) : kBlack;
    }
    const byte_matrix& grid = *image.grid;
    const int columns = grid.cols();
    const int rows = grid.rows();
    std::vector<Colour> block(static_cast<std::size_t>(j1 - j0) * (i1 - i0));
    std::vector<int> source_column(j1 - j0);
    for (int j = j0; j < j1; ++j)
        source_column[j - j0] = std::min(columns - 1, static_cast<int>(j * f));
    std::size_t at = 0;
    for (int i = i0; i < i1; ++i) {
        const int line = std::min(rows - 1, static_cast<int>(i * f));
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
        entry.x = x;
        c.SetTextColour(entry.colour);
        c.TextOut(x, y, entry.text);
        previous_width = c.GetTextExtent(entry.text).cx;
    }
    c.SetTextColour(foreground);
    c.SetTextAlign(kept_align);
    c.SelectFont(kept_font);
}

// ---------------------------------------------------------------------------
Figure::Figure(orvi::platform::WindowHandle parent, int mode_) : mode(mode_) {
    axes_.push_back(std::make_unique<Axes>());
    current_ = axes_.front().get();
    if (g_hooks.dark_dialog_colours) g_hooks.dark_dialog_colours();
    window_ = CreateGraphWindow(this, parent);
    if (g_hooks.normal_dialog_colours) g_hooks.normal_dialog_colours();
}

Figure::~Figure() {
    window_.reset();
    axes_.clear();
}

void Figure::SetContextMenu(int menuId) {
    if (window_) window_->menu_id = menuId;
}

void Figure::SetMaxZoom(int pixels) {
    if (window_) window_->maxzoom = pixels;
}

void Figure::SetPlotTitle(const char* text) {
    // The title holds at most 99 characters.
    std::string title = text ? text : "";
    if (title.size() > 99) title.resize(99);
    current_->title = title;
}

void Figure::SetGeoTransform(double x0, double y0, double dx, double dy) {
    if (!window_) return;
    window_->geo = 1;
    window_->geo_x0 = x0;
    window_->geo_y0 = y0;
    window_->geo_dx = dx;
    window_->geo_dy = dy;
}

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
    if (!a.frozen && a.autoscale) {
        a.xmin = xs.mini(0);
        a.xmax = xs.maxi(0);
        a.ymin = ys.mini(0);
        a.ymax = ys.maxi(0);
        a.ComputeTicks(6 / a.grid_columns, 6 / a.grid_rows);
    }
    a.curves.emplace_front();
    Curve& curve = a.curves.front();
    curve.x = xs;
    curve.y = ys;
    curve.colour = colour;
    curve.mark = mark;
    dirty = 1;
    InvalidateVisible();
}

void Figure::ShowImage(const byte_matrix& grid, matrix colourMap) {
    PlotImage image;
    image.grid = &grid;
    image.columns = grid.cols();
    image.rows = grid.rows();
    image.colour_map = colourMap;
    current_->images.push_front(std::move(image));
    dirty = 1;
    InvalidateVisible();
}

bool Figure::HasImage() const { return !axes_.empty() && !axes_.front()->images.empty(); }

int Figure::RunWindow() {
    if (!window_) window_ = CreateGraphWindow(this, nullptr);
    visible_window = window_.get();
    const int code = window_->DoModal();
    visible_window = nullptr;
    return code;
}

int Figure::PickImagePoint(const byte_matrix& grid, matrix colourMap, double* x, double* y) {
    ShowImage(grid, colourMap);
    if (!window_) window_ = CreateGraphWindow(this, nullptr);
    window_->picked = 0;
    RunWindow();
    const int picked = window_->picked;
    if (picked) {
        *x = window_->picked_x;
        *y = window_->picked_y;
    }
    window_.reset();
    if (g_hooks.normal_dialog_colours) g_hooks.normal_dialog_colours();
    return picked;
}

int Figure::Show() {
    const int code = RunWindow();
    window_.reset();
    if (g_hooks.normal_dialog_colours) g_hooks.normal_dialog_colours();
    return code;
}

void Figure::SetScalePercentage(int percentage) {
    for (auto& a : axes_) a->scale = percentage;
}

void Figure::Resize(int w, int h, int offx, int offy) {
    maxx = w;
    maxy = h;
    for (auto& a : axes_) a->Layout(w, h, offx, offy);
}

void Figure::Draw(DrawContext& context, int px, int py) {
    orvi::platform::WaitCursor wait;
    if (!context.IsPrinting()) {
        const Brush kept_brush = context.SelectBrush(Brush{false, kBlack});
        context.Rectangle(0, 0, px, py);
        context.SelectBrush(kept_brush);
        context.SetBackgroundColour(kBlack);
        for (auto& a : axes_) a->Draw(context, 100, px, py);
        dirty = 0;
    } else {
        for (auto& a : axes_) a->Draw(context, px, px, py);
    }
}

int Figure::WindowToPixel(double* x, double* y, double* z) {
    if (!HasImage()) return 0;
    const Axes& a = *axes_.front();
    const PlotImage& image = a.images.front();
    const double f = a.ImageFactor(image);
    if (!(f > 0) || !std::isfinite(f)) return 0;
    if (*x > image.columns / f || *y > image.rows / f) return 0;
    *x = std::trunc(f * *x) + 1;
    *y = std::trunc(f * *y) + 1;
    if (*x < 1 || *x > image.columns || *y < 1 || *y > image.rows) return 0;
    *z = (*image.grid)(static_cast<int>(*y), static_cast<int>(*x));
    return 1;
}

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
    if (W == 0 || H == 0) return 0;
    *x = a.xmin + (*x - a.left - a.left_margin) * (a.xmax - a.xmin) / W;
    *y = a.ymin + (a.bottom - a.bottom_margin - *y) * (a.ymax - a.ymin) / H;
    return a.xmin <= *x && *x <= a.xmax && a.ymin <= *y && *y <= a.ymax ? 1 : 0;
}

void Figure::InvalidateVisible() {
    if (visible_window) visible_window->InvalidateClient();
}
