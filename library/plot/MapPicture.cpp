/*
 * Draws a map as a picture with a colour bar, and supplies the bar and colour map that the window
 * display uses as well. MapColourBarScale scans the pixels for the range of valid bytes and
 * chooses the caption; ColourBar turns that scale into a ramp, labels and a swatch for missing
 * pixels. For a picture, LayOutMapPicture fixes the sizes first, and DrawMapPicture then draws the
 * image and the bar beside it with the same layout.
 */
#include "plot/MapPicture.h"

#include "plot/Figure.h"
#include "plot/MapDisplay.h"
#include "plot/Ticks.h"
#include "season/Detection.h"
#include "season/QuantityText.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kPanelWidth = kColourBarPanelWidth;  // right of the map: bar, ticks and labels
constexpr int kMinimumHeight = 200;  // room for the bar under a flat map
constexpr int kBarLeft = 14;         // inside the panel
constexpr int kBarWidth = 22;
constexpr int kCaptionTop = 8;
constexpr int kSwatchSpace = 44;     // under the bar: the missing-pixel swatch
constexpr int kTextHeight = 13;
constexpr int kLabelGap = 15;        // least distance between two value labels

Font LabelFont() {
    Font font;
    font.face = "Arial";
    font.height = kTextHeight;
    return font;
}

// Serves for one Draw: labelled_rows_ fills up as labels are placed and is not cleared. The scale
// is held by reference and must outlive the object.
class ColourBar {
public:
    // With top 0, height 200 and a caption of two lines, the bar runs from 8 + 26 + 9 = 43 to 200
    // - 44 = 156. A height too small for that still leaves a bar of two rows.
    ColourBar(DrawContext& dc, const ColourBarScale& scale, int left, int top, int height)
        : dc_(dc), scale_(scale), x_(left + kBarLeft),
          top_(top + kCaptionTop + static_cast<int>(scale.caption.size()) * kTextHeight + 9),
          bottom_(std::max(top_ + 1, top + height - kSwatchSpace)), caption_top_(top + kCaptionTop) {}

    void Draw() {
        const Font kept_font = dc_.SelectFont(LabelFont());
        const Pen kept_pen = dc_.SelectPen(Pen{PenStyle::Solid, 1, kWhite});
        const Brush kept_brush = dc_.SelectBrush(Brush{true, kBlack});
        const unsigned kept_align = dc_.SetTextAlign(TextAlign::Left | TextAlign::Top);
        dc_.SetTextColour(kWhite);
        int y = caption_top_;
        for (const std::string& line : scale_.caption) {
            dc_.TextOut(x_, y, line);
            y += kTextHeight;
        }
        if (scale_.any) {
            DrawRamp(scale_.lowest, scale_.highest);
            DrawLabels(scale_.lowest, scale_.highest);
        } else {
            dc_.TextOut(x_, top_, "no value");
        }
        DrawMissingSwatch();
        dc_.SetTextAlign(kept_align);
        dc_.SelectBrush(kept_brush);
        dc_.SelectPen(kept_pen);
        dc_.SelectFont(kept_font);
    }

private:
    double Decoded(double byte) const { return byte * scale_.m + scale_.b; }

    // Row of the bar showing byte position c (lowest at the bottom).
    double RowOf(double c, int lowest, int highest) const {
        // A single byte value has no span to divide by, so it sits in the middle of the bar.
        if (highest == lowest) return (top_ + bottom_) / 2.0;
        // On a bar from 43 to 156 with bytes 50 to 150, byte 100 lies at 156 - 0.5 * 113 = 99.5.
        return bottom_ - (c - lowest) / (highest - lowest) * (bottom_ - top_);
    }

    void DrawRamp(int lowest, int highest) {
        const int rows = bottom_ - top_ + 1;
        std::vector<Colour> block(static_cast<std::size_t>(rows) * kBarWidth);
        for (int i = 0; i < rows; ++i) {
            // Row 0 is the top of the block and gets fraction 1, the highest byte, which matches
            // the direction of RowOf.
            const double fraction = rows > 1 ? static_cast<double>(rows - 1 - i) / (rows - 1) : 0;
            const int c = static_cast<int>(std::lround(lowest + fraction * (highest - lowest)));
            std::fill_n(block.begin() + static_cast<long>(i) * kBarWidth, kBarWidth, MapGreen(c));
        }
        dc_.DrawBitmap(x_, top_, kBarWidth, rows, block.data());
        dc_.SelectPen(Pen{PenStyle::Solid, 1, kWhite});
        dc_.SelectBrush(Brush{true, kBlack});
        dc_.Rectangle(x_ - 1, top_ - 1, x_ + kBarWidth + 1, bottom_ + 2);
    }

    // The text is raised by half its height to centre it on the tick. The row is recorded so that
    // RoomFor can keep later labels clear of it.
    void Label(double row, double value) {
        const int y = static_cast<int>(std::lround(row));
        dc_.SelectPen(Pen{PenStyle::Solid, 1, kWhite});
        dc_.MoveTo(x_ + kBarWidth, y);
        dc_.LineTo(x_ + kBarWidth + 5, y);
        dc_.SetTextAlign(TextAlign::Left | TextAlign::Top);
        dc_.TextOut(x_ + kBarWidth + 8, y - kTextHeight / 2, FormatG(value));
        labelled_rows_.push_back(row);
    }

    bool RoomFor(double row) const {
        return std::all_of(labelled_rows_.begin(), labelled_rows_.end(),
                           [&](double r) { return std::fabs(r - row) >= kLabelGap; });
    }

    // The two ends of the range exactly, then round values between them
    // where there is room.
    void DrawLabels(int lowest, int highest) {
        // The ends are labelled before the round values, so where space is short it is a round
        // value that gives way.
        Label(RowOf(lowest, lowest, highest), Decoded(lowest));
        if (highest == lowest) return;
        Label(RowOf(highest, lowest, highest), Decoded(highest));
        // A negative m makes the lowest byte decode to the highest value, hence the sorting.
        const double low = std::min(Decoded(lowest), Decoded(highest));
        const double high = std::max(Decoded(lowest), Decoded(highest));
        double min = low, max = high, step = 0, factor = 1;
        // Aims at one interval per 40 rows, so a bar 113 rows high asks for 2. Ticks gets pointers
        // to the copies min and max; low and high keep the exact ends for the test below.
        Ticks(&min, &max, &step, std::max(1, (bottom_ - top_) / 40), &factor);
        const TickSeries ticks(min, max, step);
        for (int i = 0; i < ticks.count(); ++i) {
            const double v = ticks.Value(i);
            // The ends already have their labels. If m is 0, low equals high and every tick is
            // skipped here, before the division by m.
            if (v <= low || v >= high) continue;
            const double row = RowOf((v - scale_.b) / scale_.m, lowest, highest);
            if (RoomFor(row)) Label(row, v);
        }
    }

    // The swatch ends 29 rows below the bar, within the kSwatchSpace that the constructor sets
    // aside.
    void DrawMissingSwatch() {
        const int y = bottom_ + 16;
        dc_.SelectPen(Pen{PenStyle::Solid, 1, kWhite});
        dc_.SelectBrush(Brush{false, kMissingPixelColour});
        dc_.Rectangle(x_ - 1, y, x_ + kBarWidth + 1, y + kTextHeight);
        dc_.SetTextAlign(TextAlign::Left | TextAlign::Top);
        dc_.TextOut(x_ + kBarWidth + 8, y, "missing");
    }

    DrawContext& dc_;
    const ColourBarScale& scale_;
    // top_ must stay declared before bottom_, because members are initialised in this order and
    // bottom_ is computed from top_.
    int x_, top_, bottom_, caption_top_;
    std::vector<double> labelled_rows_;
};

}  // namespace

// The range covers the bytes that occur, not the whole of Lower to Upper: with limits 0 and 200,
// pixels 30, 90 and 255 give 30 to 90.
ColourBarScale MapColourBarScale(const IDAmap& map) {
    ColourBarScale scale;
    scale.m = map.m;
    scale.b = map.b;
    const byte_matrix& pixels = map.Pixels();
    const long total = static_cast<long>(pixels.rows()) * pixels.cols();
    // Both start outside the byte range, so highest is still -1 when no pixel is valid, and any
    // becomes false.
    int lowest = 256, highest = -1;
    for (long k = 0; k < total; ++k) {
        const int c = pixels.tab[k];
        if (c < map.Lower || c > map.Upper) continue;
        lowest = std::min(lowest, c);
        highest = std::max(highest, c);
    }
    scale.any = highest >= 0;
    scale.lowest = scale.any ? lowest : 0;
    scale.highest = scale.any ? highest : 0;
    const int q = QuantityOfResultImage(map.GetTitle(), map.GetFileName());
    // A negative q means no known quantity, and the caption falls back to a general one, also of
    // two lines.
    if (q >= 0) {
        scale.caption = {kSeasonQuantityNames[q], std::string("(") + QuantityUnitName(q) + ")"};
    } else {
        scale.caption = {"value", std::string("(") + ImageValueUnit() + ")"};
    }
    return scale;
}

void DrawColourBar(DrawContext& context, const ColourBarScale& scale, int left, int top, int height) {
    ColourBar(context, scale, left, top, height).Draw();
}

// The matrix counts rows from 1, so byte b is stored in row b + 1. If lower exceeds upper, every
// byte gets the missing colour.
matrix ValueColourMap(int lower, int upper) {
    matrix map(256, 1);
    for (int b = 0; b <= 255; ++b)
        map(b + 1, 1) = b >= lower && b <= upper ? MapGreen(b) : kMissingPixelColour;
    return map;
}

// Small maps are enlarged by a whole factor so that all pixels keep the same size: 100 x 30 gets k
// = 4, an image of 400 x 120 in a picture 200 high. Above 200 pixels on the longer side k is 1. An
// empty map counts as 1 x 1, which avoids dividing by zero.
MapPictureLayout LayOutMapPicture(const IDAmap& map) {
    MapPictureLayout layout;
    const int width = std::max(1, map.Pixels().cols());
    const int height = std::max(1, map.Pixels().rows());
    const int k = std::max(1, 400 / std::max(width, height));
    layout.image_width = width * k;
    layout.image_height = height * k;
    layout.width = layout.image_width + kPanelWidth;
    layout.height = std::max(layout.image_height, kMinimumHeight);
    return layout;
}

// The figure is laid out for the image alone but drawn at the full picture size, so its black
// background also covers the strip for the bar. The bar therefore has to be drawn afterwards.
void DrawMapPicture(DrawContext& context, const IDAmap& map, const MapPictureLayout& layout) {
    Figure figure;
    figure.ShowImage(map.Pixels(), ValueColourMap(map.Lower, map.Upper));
    figure.Resize(layout.image_width, layout.image_height, 0, 0);
    figure.Draw(context, layout.width, layout.height);
    DrawColourBar(context, MapColourBarScale(map), layout.image_width, 0, layout.height);
}
