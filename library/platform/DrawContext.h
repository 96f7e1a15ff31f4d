// The draw context: what the figure model and the map display draw through.
// Positions are integer pixels, x to the right and y downwards, (0, 0) at the
// top-left corner of the drawing. The context keeps the drawing state (pen,
// brush, font, text colour and alignment, current position) itself, so every
// backend moves the current position in exactly the same way; a backend only
// supplies the primitives.
#pragma once

#include <cstdint>
#include <string>

// A colour held as the number 65536 x blue + 256 x green + red.
using Colour = std::uint32_t;

constexpr Colour RGBColour(int red, int green, int blue) {
    return static_cast<Colour>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}
constexpr int RedOf(Colour c) { return static_cast<int>(c & 0xFF); }
constexpr int GreenOf(Colour c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int BlueOf(Colour c) { return static_cast<int>((c >> 16) & 0xFF); }

constexpr Colour kBlack = RGBColour(0, 0, 0);
constexpr Colour kWhite = RGBColour(255, 255, 255);

enum class PenStyle { Solid, Dot, None };

struct Pen {
    PenStyle style = PenStyle::Solid;
    int width = 1;  // 0 means the thinnest line the device draws
    Colour colour = kBlack;
    bool operator==(const Pen&) const = default;
};

struct Brush {
    bool hollow = false;  // a hollow brush fills nothing
    Colour colour = kWhite;
    bool operator==(const Brush&) const = default;
};

struct Font {
    std::string face = "Arial";
    int height = 12;       // pixels
    int width = 0;         // 0: the face's natural width
    int weight = 400;      // 400 normal, 700 bold
    int escapement = 0;    // tenths of a degree, counter-clockwise
    int orientation = 0;   // tenths of a degree
    bool italic = false;
    bool underline = false;
    bool strike_out = false;
    bool operator==(const Font&) const = default;
};

// Text alignment flags. Horizontal: Left, Right or Center; vertical: Top,
// Bottom or Baseline; UpdateCP writes at the current position and moves it.
namespace TextAlign {
constexpr unsigned NoUpdateCP = 0;
constexpr unsigned UpdateCP = 1;
constexpr unsigned Left = 0;
constexpr unsigned Right = 2;
constexpr unsigned Center = 6;
constexpr unsigned Top = 0;
constexpr unsigned Bottom = 8;
constexpr unsigned Baseline = 24;
constexpr unsigned HorizontalMask = 6;
constexpr unsigned VerticalMask = 24;
}  // namespace TextAlign

struct TextSize {
    int cx = 0;
    int cy = 0;
};

struct DrawPoint {
    int x = 0;
    int y = 0;
    bool operator==(const DrawPoint&) const = default;
};

class DrawContext {
public:
    virtual ~DrawContext() = default;

    // Drawing state. Each Select answers the previous value, so a caller can
    // put it back.
    Pen SelectPen(const Pen& pen);
    Brush SelectBrush(const Brush& brush);
    Font SelectFont(const Font& font);
    const Pen& pen() const { return pen_; }
    const Brush& brush() const { return brush_; }
    const Font& font() const { return font_; }

    Colour SetTextColour(Colour colour);
    Colour text_colour() const { return text_colour_; }
    Colour SetBackgroundColour(Colour colour);
    Colour background_colour() const { return background_colour_; }
    unsigned SetTextAlign(unsigned flags);
    unsigned text_align() const { return text_align_; }

    // Current position and lines: LineTo draws with the pen from the current
    // position to (x, y), which becomes the current position.
    DrawPoint MoveTo(int x, int y);
    void LineTo(int x, int y);
    DrawPoint current_position() const { return position_; }

    // Writes text with the current font, colour and alignment at (x, y), or at
    // the current position when the alignment holds UpdateCP. With UpdateCP the
    // current position then moves past the text: right by its width for left
    // alignment, left by its width for right alignment, not at all for centred
    // text.
    void TextOut(int x, int y, const std::string& text);
    // Size of a text in the current font (escapement not applied).
    virtual TextSize GetTextExtent(const std::string& text) = 0;

    // Shapes use the pen for their outline and the brush for their inside;
    // (left, top) is included, (right, bottom) excluded.
    virtual void Ellipse(int left, int top, int right, int bottom) = 0;
    virtual void Rectangle(int left, int top, int right, int bottom) = 0;
    // Sets one pixel to a colour (no pen involved).
    virtual void SetPixel(int x, int y, Colour colour) = 0;
    // Copies a width x height block of colours (row-major) to (x, y).
    virtual void DrawBitmap(int x, int y, int width, int height, const Colour* pixels) = 0;

    // True while the context draws on a printer page.
    virtual bool IsPrinting() const { return false; }

protected:
    // Backend primitives, called with the state already selected.
    virtual void DrawLine(int x0, int y0, int x1, int y1) = 0;
    // Writes text whose reference point is (x, y) with the given alignment
    // (horizontal and vertical parts only).
    virtual void DrawText(int x, int y, const std::string& text, unsigned align) = 0;
    // Notifications for backends that cache device objects.
    virtual void PenChanged() {}
    virtual void BrushChanged() {}
    virtual void FontChanged() {}

private:
    Pen pen_;
    Brush brush_;
    Font font_;
    Colour text_colour_ = kBlack;
    Colour background_colour_ = kWhite;
    unsigned text_align_ = TextAlign::Left | TextAlign::Top;
    DrawPoint position_;
};

inline Pen DrawContext::SelectPen(const Pen& pen) {
    Pen old = pen_;
    pen_ = pen;
    PenChanged();
    return old;
}

inline Brush DrawContext::SelectBrush(const Brush& brush) {
    Brush old = brush_;
    brush_ = brush;
    BrushChanged();
    return old;
}

inline Font DrawContext::SelectFont(const Font& font) {
    Font old = font_;
    font_ = font;
    FontChanged();
    return old;
}

inline Colour DrawContext::SetTextColour(Colour colour) {
    Colour old = text_colour_;
    text_colour_ = colour;
    return old;
}

inline Colour DrawContext::SetBackgroundColour(Colour colour) {
    Colour old = background_colour_;
    background_colour_ = colour;
    return old;
}

inline unsigned DrawContext::SetTextAlign(unsigned flags) {
    unsigned old = text_align_;
    text_align_ = flags;
    return old;
}

inline DrawPoint DrawContext::MoveTo(int x, int y) {
    DrawPoint old = position_;
    position_ = {x, y};
    return old;
}

inline void DrawContext::LineTo(int x, int y) {
    DrawLine(position_.x, position_.y, x, y);
    position_ = {x, y};
}

inline void DrawContext::TextOut(int x, int y, const std::string& text) {
    const unsigned align = text_align_ & (TextAlign::HorizontalMask | TextAlign::VerticalMask);
    if ((text_align_ & TextAlign::UpdateCP) == 0) {
        DrawText(x, y, text, align);
        return;
    }
    DrawText(position_.x, position_.y, text, align);
    const unsigned horizontal = align & TextAlign::HorizontalMask;
    if (horizontal == TextAlign::Left) {
        position_.x += GetTextExtent(text).cx;
    } else if (horizontal == TextAlign::Right) {
        position_.x -= GetTextExtent(text).cx;
    }
}
