/*
 * Carries out drawing calls on a QPainter, either its own or the caller's. Pen, brush and font
 * live in the base class; the Changed methods copy them to the painter, and Setup does so once at
 * the start so that both agree before the first drawing. The text colour is applied only while
 * text is drawn, because QPainter uses its pen for both lines and text.
 */
#include "platform/qt/QtDrawContext.h"

#include <QFontMetrics>
#include <QImage>
#include <QPaintDevice>
#include <QPen>
#include <QString>

#include <algorithm>
#include <cmath>

namespace orvi::platform::qt {

QColor ToQColor(Colour colour) { return QColor(RedOf(colour), GreenOf(colour), BlueOf(colour)); }

QFont ToQFont(const Font& font) {
    QFont q(QString::fromStdString(font.face));
    q.setStyleHint(QFont::SansSerif);
    // The height is the character cell; the em of a face is about 80 % of it.
    const int height = font.height > 0 ? font.height : (font.height < 0 ? -font.height : 12);
    // A height of -20 gives 16 pixels; 0 falls back to 12, and 9.6 rounds to 10.
    q.setPixelSize(std::max(1, static_cast<int>(std::lround(height * 0.8))));
    q.setWeight(font.weight >= 600 ? QFont::Bold : QFont::Normal);
    q.setItalic(font.italic);
    q.setUnderline(font.underline);
    q.setStrikeOut(font.strike_out);
    return q;
}

// own_ is declared before painter_ and so is initialised first, which own_.get() relies on.
QtDrawContext::QtDrawContext(QPaintDevice* device, bool printing)
    : own_(std::make_unique<QPainter>(device)), painter_(own_.get()), printing_(printing) {
    Setup();
}

QtDrawContext::QtDrawContext(QPainter& painter, bool printing)
    : painter_(&painter), printing_(printing) {
    Setup();
}

QtDrawContext::~QtDrawContext() = default;

// Called from the constructors, where virtual calls reach this class's versions and not a derived
// class's overrides.
void QtDrawContext::Setup() {
    // Crisp one-pixel lines as on a screen bitmap; text keeps its smoothing.
    painter_->setRenderHint(QPainter::Antialiasing, false);
    painter_->setRenderHint(QPainter::TextAntialiasing, true);
    PenChanged();
    BrushChanged();
    FontChanged();
}

void QtDrawContext::PenChanged() {
    const Pen& p = pen();
    if (p.style == PenStyle::None) {
        painter_->setPen(Qt::NoPen);
        return;
    }
    QPen q(ToQColor(p.colour));
    q.setWidth(p.width);  // 0: cosmetic one-pixel pen
    q.setStyle(p.style == PenStyle::Dot ? Qt::DotLine : Qt::SolidLine);
    // Flat caps keep wide lines from reaching past their end points, as Qt's default square caps
    // would.
    q.setCapStyle(Qt::FlatCap);
    painter_->setPen(q);
}

void QtDrawContext::BrushChanged() {
    const Brush& b = brush();
    if (b.hollow) {
        painter_->setBrush(Qt::NoBrush);
    } else {
        painter_->setBrush(ToQColor(b.colour));
    }
}

void QtDrawContext::FontChanged() { painter_->setFont(ToQFont(font())); }

TextSize QtDrawContext::GetTextExtent(const std::string& text) {
    // Measures with the same font and device as DrawText, so a layout based on these sizes fits
    // the drawn text.
    QFontMetrics metrics(painter_->font(), painter_->device());
    return {metrics.horizontalAdvance(QString::fromStdString(text)), metrics.height()};
}

void QtDrawContext::DrawLine(int x0, int y0, int x1, int y1) {
    painter_->drawLine(x0, y0, x1, y1);
}

void QtDrawContext::DrawText(int x, int y, const std::string& text, unsigned align) {
    const QString q = QString::fromStdString(text);
    QFontMetrics metrics(painter_->font(), painter_->device());
    const int width = metrics.horizontalAdvance(q);
    int dx = 0;
    const unsigned horizontal = align & TextAlign::HorizontalMask;
    if (horizontal == TextAlign::Right) dx = -width;
    if (horizontal == TextAlign::Center) dx = -width / 2;
    // QPainter places text by its baseline, so top alignment moves down by the ascent and bottom
    // alignment up by the descent.
    int dy = metrics.ascent();  // top
    const unsigned vertical = align & TextAlign::VerticalMask;
    if (vertical == TextAlign::Bottom) dy = -metrics.descent();
    if (vertical == TextAlign::Baseline) dy = 0;
    // Saving and restoring keeps the text colour and the rotation from leaking into later lines
    // and shapes.
    painter_->save();
    painter_->setPen(ToQColor(text_colour()));
    // Moving the origin to the anchor first makes the text turn about (x, y), alignment offsets
    // included. An escapement of 900 becomes rotate(-90), since Qt turns clockwise for positive
    // angles.
    painter_->translate(x, y);
    // The escapement turns the text counter-clockwise on the page.
    if (font().escapement != 0) painter_->rotate(-font().escapement / 10.0);
    painter_->drawText(QPoint(dx, dy), q);
    painter_->restore();
}

void QtDrawContext::Ellipse(int left, int top, int right, int bottom) {
    // The right and bottom edges are exclusive. Qt's outline reaches one pixel beyond the given
    // size, so left 10 and right 20 give width 9, and a one-pixel pen covers columns 10 to 19.
    painter_->drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1));
}

void QtDrawContext::Rectangle(int left, int top, int right, int bottom) {
    painter_->drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
}

void QtDrawContext::SetPixel(int x, int y, Colour colour) {
    painter_->fillRect(x, y, 1, 1, ToQColor(colour));
}

void QtDrawContext::DrawBitmap(int x, int y, int width, int height, const Colour* pixels) {
    if (width <= 0 || height <= 0) return;
    QImage block(width, height, QImage::Format_RGB32);
    for (int i = 0; i < height; ++i) {
        auto* line = reinterpret_cast<QRgb*>(block.scanLine(i));
        // Source rows follow each other without padding, top row first; the cast keeps the offset
        // from overflowing int in large bitmaps.
        const Colour* source = pixels + static_cast<std::size_t>(i) * width;
        for (int j = 0; j < width; ++j)
            line[j] = qRgb(RedOf(source[j]), GreenOf(source[j]), BlueOf(source[j]));
    }
    painter_->drawImage(x, y, block);
}

}  // namespace orvi::platform::qt
