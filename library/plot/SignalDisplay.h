// The detection test display: the preparation figure (raw data, gap-free
// data, smooth curve, search interval) and the result figure (smooth curve,
// bell curve, detected points, onset, maximum and base-line markers, and the
// values of the eight quantities with their units) of one profile, with
// "&Save Signal" writing a signal file and, from the result figure, the dumps
// "signal.txt" and "detect.txt".
#pragma once

#include "plot/Figure.h"
#include "season/Detection.h"

#include <functional>
#include <string>

// Colours of the two figures.
constexpr Colour kSearchIntervalColour = RGBColour(255, 128, 0);
constexpr Colour kSmoothColour = RGBColour(255, 0, 0);
constexpr Colour kGapsColour = RGBColour(255, 255, 255);
constexpr Colour kGapFreeColour = RGBColour(0, 255, 0);
constexpr Colour kDetectedPointsColour = RGBColour(255, 128, 0);
constexpr Colour kGaussColour = RGBColour(255, 255, 0);
constexpr Colour kMarkerColour = RGBColour(0, 0, 255);
constexpr Colour kFilledColour = RGBColour(255, 0, 255);
// The lines of the opt-in times asked for (start and end of season).
constexpr Colour kSeasonBoundsColour = RGBColour(0, 255, 255);

// The heading of the values of the detected season, which the result figure
// lists right of its plot (QuantityValueLine: "OnsetTime = 131.5 days").
inline constexpr const char* kSeasonValuesHeading = "Season found";

// Gives a new figure the content of a preparation or result display.
void BuildSignalFigure(Figure& figure, const SignalDisplay& display);

// Shows the figure of a display modally and does what its closing command
// asks: "&Save Signal" runs the save dialog ("NewXY", "sig") and writes the
// signal file when confirmed; from the result figure it then writes
// "signal.txt" and "detect.txt" whether or not the save was confirmed.
void ShowSignalFigure(const SignalDisplay& display);

// Instead of showing, hands each figure of the calling thread's next displays
// to `render` (the command line draws them into image files); an empty
// function shows them again.
using SignalFigureRenderer = std::function<void(Figure& figure, const SignalDisplay& display)>;
void SetSignalFigureRenderer(SignalFigureRenderer render);

// Makes ProcessSignal's display flag show (or render) these figures.
void InstallSignalDisplay();
