// Curve operations of the season detection: the parabola through three
// samples, its vertex, three-point Lagrange interpolation and the bell-curve
// fit. The fits go through the normal equations, inverse(At A) At y, evaluated
// in exactly that order: with days in the hundreds the system is
// ill-conditioned and another order changes the last digits of the results.
#pragma once

#include "matrix/Calcmat.h"

// Coefficients (c1, c2, c3) of c1 + c2 x + c3 x^2 through the three points,
// as a 3 x 1 matrix. Repeated abscissas give non-finite coefficients.
matrix QuadraticFit3(double x1, double x2, double x3, double y1, double y2, double y3);

// Abscissa of the vertex of that parabola, -c2 / 2 / c3 (non-finite when the
// points lie on a straight line).
double ParabolaVertex(double x1, double x2, double x3, double y1, double y2, double y3);

// The same vertex, with the day-only part of the fit (inverse(At A) At) kept per
// thread for the abscissas already met: the whole-map run fits the same days
// for every pixel. Bit-identical to ParabolaVertex.
double ParabolaVertexReusingDays(double x1, double x2, double x3, double y1, double y2,
                                 double y3);

// Value at a of the quadratic through (b, e), (c, f), (d, g), in Lagrange form.
double Lagrange3(double a, double b, double c, double d, double e, double f, double g);

// Least-squares Gaussian A exp(-(x - mu)^2 / (2 sigma^2)) through the rows of m
// whose x and y both differ from MISSING_VALUE, fitted as a parabola to ln(y).
// Returns (A, mu, sigma) as a 3 x 1 matrix; with fewer than three usable rows
// the three values are not-a-number.
matrix FitBellCurve(const matrix& m, int xcol, int ycol);
// The same on a view (the rows of the window).
matrix FitBellCurve(const submatrix& m, int xcol, int ycol);
