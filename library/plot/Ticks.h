// Axis ticks and labels: the tick step and outward-rounded limits of one axis,
// the power-of-ten factor that keeps tick labels short, the tick values
// themselves, and the number texts the axes write.
#pragma once

#include <string>

// Rounds one axis: chooses a step giving about `target` intervals between min
// and max, then moves min down and max up to multiples of it. The factor gets
// the power of ten the step was chosen at (the drawing replaces it through
// LabelFactor). Equal limits become min - 1, max + 1 with step 1; so do limits
// that differ by only a few units in the last place, which no step can divide.
void Ticks(double* min, double* max, double* step, double target, double* factor);

// Sets the label factor of one axis: 1 when every tick label is at most four
// characters long, else the power of ten that shortens the longest label.
void LabelFactor(double* min, double* max, double* step, double* factor);

// The ticks of one axis from min up to max by step: tick i is first + i x step,
// computed from i (never accumulated, so a loop over them always ends and the
// last tick is not lost to rounding).
class TickSeries {
public:
    // Most ticks an axis draws; a step giving more is not drawn at all.
    static constexpr int kMaxTicks = 10000;

    // Ticks between min and max; none for a step that is not positive and
    // finite or that would give more than kMaxTicks ticks.
    TickSeries(double min, double max, double step);

    int count() const { return count_; }
    double step() const { return step_; }
    // Tick i (0 <= i < count()). A value within a tiny fraction of a step of
    // zero is exactly 0, so the label of the zero tick reads "0".
    double Value(int i) const;
    // True when tick i lies on max (within a tiny fraction of a step).
    bool AtMax(int i) const;

private:
    double first_ = 0;
    double max_ = 0;
    double step_ = 0;
    int count_ = 0;
};

// "%g" of a value, always with a decimal point whatever the process locale.
std::string FormatG(double value);
// "x %1.0e" of a label factor ("x 1e+03").
std::string FormatFactorLabel(double factor);
