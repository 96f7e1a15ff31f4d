/*
 * Filters what is typed and checks the number when the focus leaves. A printable key must pass
 * AcceptsCharacter before QLineEdit sees it; on focus loss CheckValue parses the text with
 * ToNumber, then either rewrites it through SetNumber and FormatG or shows a box and takes the
 * focus back. Parsing and formatting rest on from_chars and to_chars, so the decimal sign is a
 * point in any locale.
 */
#include "gui/Edit.h"

#include "platform/Popups.h"
#include "platform/qt/QtWindow.h"

#include <QKeyEvent>
#include <cctype>
#include <charconv>
#include <cmath>

CRangeEdit::CRangeEdit(QWidget* parent) : QLineEdit(parent) {}

void CRangeEdit::SetRange(double minimum, double maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
}

void CRangeEdit::SetNumber(double value) { setText(QString::fromStdString(FormatG(value))); }

double CRangeEdit::GetNumber() const { return ToNumber(text().toStdString()); }

std::string CRangeEdit::FormatG(double value) {
    if (std::isnan(value)) return std::signbit(value) ? "-NAN" : "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    char buffer[64];
    // Six significant digits: 1234567 gives 1.23457e+06 here, and the loop below makes it
    // 1.23457E+06.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                std::chars_format::general, 6);
    std::string text(buffer, result.ptr);
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

double CRangeEdit::ToNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // from_chars reads a minus but no plus, so both signs are taken off here.
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) return 0.0;  // "--1" is no number
    double value = 0.0;
    auto result = std::from_chars(text.data() + i, text.data() + text.size(), value,
                                  std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Keep what the text means: an overflow is infinite, an underflow 0.
        const char* exponent = text.data() + i;
        // from_chars leaves value untouched in this case, so the sign of the exponent decides:
        // 1e999 becomes infinite, 1e-999 becomes 0.
        bool big = false;
        for (const char* p = exponent; p < result.ptr; ++p) {
            if (*p == 'e' || *p == 'E') big = p + 1 < result.ptr && p[1] != '-';
        }
        value = big ? HUGE_VAL : 0.0;
    } else if (result.ec != std::errc()) {
        return 0.0;
    }
    return negative ? -value : value;
}

bool CRangeEdit::AcceptsCharacter(const QString& text, QChar character) {
    const bool hasExponent = text.contains('e', Qt::CaseInsensitive);
    const bool hasDecimal = text.contains('.') || text.contains(',');
    const char16_t c = character.unicode();
    if (c == 'e' || c == 'E') return !hasExponent;
    if (c == '.' || c == ',') return !hasDecimal;
    // Signs pass at any position; codes below 32 are control keys such as Backspace.
    if (c == '+' || c == '-' || (c >= '0' && c <= '9') || c < 32) return true;
    return false;
}

void CRangeEdit::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    hasExponent_ = text().contains('e', Qt::CaseInsensitive);
    hasDecimal_ = text().contains('.') || text().contains(',');
    // Keys without text (arrows, Delete) and shortcuts pass; a printable
    // character must pass the filter.
    if (typed.size() == 1 && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) &&
        !AcceptsCharacter(text(), typed.at(0))) {
        event->accept();  // dropped silently
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CRangeEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // The message box itself takes the focus away; without checking_ that loss would open a second
    // box.
    if (!checking_) CheckValue();
}

void CRangeEdit::CheckValue() {
    QString typed = text();
    // ToNumber stops at a comma: 0,5 would read as 0 if it were not turned into 0.5 first.
    typed.replace(',', '.');
    const double value = ToNumber(typed.toStdString());
    // NaN fails both comparisons and so needs its own test; from_chars does read "nan".
    if (std::isnan(value) || value < minimum_ || value > maximum_) {
        checking_ = true;
        orvi::platform::MessageBox(orvi::platform::qt::ToHandle(this), "Enter a correct value",
                                   "This value is Out of Range", orvi::platform::Buttons::Ok);
        checking_ = false;
        setFocus(Qt::OtherFocusReason);
        return;
    }
    SetNumber(value);
}
