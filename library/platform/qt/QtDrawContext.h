// The draw context on a QPainter: draws into a QImage (image files and the
// graph window's off-screen bitmap, no display needed), onto a widget, or on a
// printer page.
#pragma once

#include "platform/DrawContext.h"

#include <QColor>
#include <QFont>
#include <QPainter>

#include <memory>

class QPaintDevice;

namespace orvi::platform::qt {

QColor ToQColor(Colour colour);
// The QFont of a font description: pixel height, weight, face.
QFont ToQFont(const Font& font);

class QtDrawContext : public DrawContext {
public:
    // Paints on a device with a painter of its own, ended with the context.
    explicit QtDrawContext(QPaintDevice* device, bool printing = false);
    // Paints with a painter that stays the caller's (a printer's pages).
    explicit QtDrawContext(QPainter& painter, bool printing = false);
    ~QtDrawContext() override;
    QtDrawContext(const QtDrawContext&) = delete;
    QtDrawContext& operator=(const QtDrawContext&) = delete;

    TextSize GetTextExtent(const std::string& text) override;
    void Ellipse(int left, int top, int right, int bottom) override;
    void Rectangle(int left, int top, int right, int bottom) override;
    void SetPixel(int x, int y, Colour colour) override;
    void DrawBitmap(int x, int y, int width, int height, const Colour* pixels) override;
    bool IsPrinting() const override { return printing_; }

    QPainter& painter() { return *painter_; }

protected:
    void DrawLine(int x0, int y0, int x1, int y1) override;
    void DrawText(int x, int y, const std::string& text, unsigned align) override;
    void PenChanged() override;
    void BrushChanged() override;
    void FontChanged() override;

private:
    void Setup();

    std::unique_ptr<QPainter> own_;
    QPainter* painter_ = nullptr;
    bool printing_ = false;
};

}  // namespace orvi::platform::qt
