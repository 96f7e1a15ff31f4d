// CRangeEdit: a one-line edit for one real number within a closed range. It
// drops keys that cannot belong to a number, and when it loses the focus it
// rewrites its text in the "%G" form, or refuses a value out of range with a
// message box and takes the focus back.
#pragma once

#include <QLineEdit>
#include <limits>
#include <string>

class CRangeEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CRangeEdit(QWidget* parent = nullptr);

    // Stores the bounds (both accepted); the current text is not checked.
    void SetRange(double minimum, double maximum);
    // Sets the text to value in "%G" form.
    void SetNumber(double value);
    // The leading part of the text that forms a number, 0 when there is none.
    double GetNumber() const;

    double Minimum() const { return minimum_; }
    double Maximum() const { return maximum_; }

    // value in "%G" form (six significant digits, upper-case exponent),
    // whatever the locale.
    static std::string FormatG(double value);
    // The longest leading part of text that reads as a decimal real (after
    // white space and an optional sign), 0 when there is none; the locale
    // plays no part.
    static double ToNumber(const std::string& text);

    // Whether the key filter lets the character through, given the current
    // text.
    static bool AcceptsCharacter(const QString& text, QChar character);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void CheckValue();

    bool hasExponent_ = false;
    bool hasDecimal_ = false;
    double minimum_ = std::numeric_limits<double>::lowest();
    double maximum_ = std::numeric_limits<double>::max();
    bool checking_ = false;
};
