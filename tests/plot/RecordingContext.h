// A draw context that records what is drawn, for checking figures without a
// display. Text is 6 pixels wide per character and as high as its font.
#pragma once

#include "platform/DrawContext.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

struct RecordedLine {
    int x0, y0, x1, y1;
    Colour colour;
};

struct RecordedText {
    int x, y;
    std::string text;
    unsigned align;
    Font font;
    Colour colour;
};

struct RecordedShape {
    char kind;  // 'e' ellipse, 'r' rectangle, 'b' bitmap (right, bottom: width, height)
    int left, top, right, bottom;
};

// Lines and texts arrive through the protected hooks, not from a public call, so each record takes
// the pen, font and text colour that the base class holds at that moment. Selecting another pen
// later leaves earlier records unchanged.
class RecordingContext : public DrawContext {
public:
    explicit RecordingContext(bool printing = false) : printing_(printing) {}

    TextSize GetTextExtent(const std::string& text) override {
        return {6 * static_cast<int>(text.size()), font().height};
    }
    void Ellipse(int l, int t, int r, int b) override { shapes.push_back({'e', l, t, r, b}); }
    void Rectangle(int l, int t, int r, int b) override { shapes.push_back({'r', l, t, r, b}); }
    void SetPixel(int x, int y, Colour colour) override { pixels[{x, y}] = colour; }
    void DrawBitmap(int x, int y, int width, int height, const Colour* block) override {
        // A bitmap record reuses the shape fields, so `right` and `bottom` hold its width and
        // height here, not a corner.
        bitmaps.push_back({'b', x, y, width, height});
        // The block is row-major: the pixel at column j of row i is block[i * width + j].
        for (int i = 0; i < height; ++i)
            for (int j = 0; j < width; ++j) pixels[{x + j, y + i}] = block[i * width + j];
    }
    bool IsPrinting() const override { return printing_; }

    // Texts equal to `text`.
    std::vector<RecordedText> TextsNamed(const std::string& text) const {
        std::vector<RecordedText> found;
        for (const auto& t : texts)
            if (t.text == text) found.push_back(t);
        return found;
    }
    // Matches the exact pen colour and keeps the drawing order, so tests give a curve a colour of
    // its own to tell it from the frame.
    std::vector<RecordedLine> LinesOf(Colour colour) const {
        std::vector<RecordedLine> found;
        for (const auto& l : lines)
            if (l.colour == colour) found.push_back(l);
        return found;
    }

    std::vector<RecordedLine> lines;
    std::vector<RecordedText> texts;
    std::vector<RecordedShape> shapes;
    std::vector<RecordedShape> bitmaps;
    // Keyed by (x, y). A later write to the same place replaces the earlier one, and lines, texts
    // and shapes leave no pixels here.
    std::map<std::pair<int, int>, Colour> pixels;

protected:
    void DrawLine(int x0, int y0, int x1, int y1) override {
        lines.push_back({x0, y0, x1, y1, pen().colour});
    }
    void DrawText(int x, int y, const std::string& text, unsigned align) override {
        texts.push_back({x, y, text, align, font(), text_colour()});
    }

private:
    bool printing_;
};
