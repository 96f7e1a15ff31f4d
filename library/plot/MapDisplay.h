// The map display: an IDA image shown through a colour map in a graph window,
// and the pixel pick of the point test with the valid range highlighted and
// geographic coordinates in the status caption.
#pragma once

#include "maps/IDAmap.h"
#include "matrix/Calcmat.h"
#include "platform/DrawContext.h"

constexpr Colour kMapDarkBlue = RGBColour(20, 20, 150);
constexpr Colour kMapRed = RGBColour(255, 0, 0);
// The green ramp colour of byte b.
constexpr Colour MapGreen(int b) { return RGBColour(40, b, 10); }

// Colour maps (256 x 1, row b + 1 the colour of byte b as a number).
// The plain display: byte 0 dark blue, every other byte on the green ramp.
matrix PlotColourMap();
// The pick display: white below Lower, green ramp from Lower to Upper - 1, red
// from Upper to 254, dark blue for 255.
matrix PickColourMap(int lower, int upper);

// The two display operations of IDAmap.
int PlotMap(IDAmap& map);
int PickMapPoint(IDAmap& map, double* x, double* y);

// Makes IDAmap::plot and IDAmap::PickPoint use them.
void InstallMapDisplay();
