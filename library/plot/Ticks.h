// Axis ticks and labels: the tick step and outward-rounded limits of one axis,
// the power-of-ten factor that keeps tick labels short, and the number texts
// the axes write.
#pragma once

#include <string>

// Rounds one axis: chooses a step giving about `target` intervals between min
// and max, then moves min down and max up to multiples of it. The factor gets
// the power of ten the step was chosen at (the drawing replaces it through
// LabelFactor). Equal limits become min - 1, max + 1 with step 1.
void Ticks(double* min, double* max, double* step, double target, double* factor);

// Sets the label factor of one axis: 1 when every tick label is at most four
// characters long, else the power of ten that shortens the longest label.
void LabelFactor(double* min, double* max, double* step, double* factor);

// "%g" of a value, always with a decimal point whatever the process locale.
std::string FormatG(double value);
// "x %1.0e" of a label factor ("x 1e+03").
std::string FormatFactorLabel(double factor);
