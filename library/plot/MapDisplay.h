// The map display: an IDA image shown in a graph window through the green
// ramp of its values, every pixel without a value (a byte outside Lower ..
// Upper, whatever the image's format) in one colour, and a colour bar with
// the range of the values and their unit at the right; and the pixel pick of
// the point test, with geographic coordinates in the status caption, a mark
// on the picked pixel and a status line saying how to pick.
#pragma once

#include "maps/IDAmap.h"
#include "matrix/Calcmat.h"
#include "platform/DrawContext.h"

// The green ramp colour of byte b.
constexpr Colour MapGreen(int b) { return RGBColour(40, b, 10); }

// The colour map (256 x 1, row b + 1 the colour of byte b as a number) of the
// display of a map: its bytes Lower .. Upper on the green ramp, every other
// byte the missing-pixel colour (kMissingPixelColour, MapPicture.h).
matrix MapDisplayColourMap(const IDAmap& map);

// The two display operations of IDAmap.
int PlotMap(IDAmap& map);
int PickMapPoint(IDAmap& map, double* x, double* y);
// The pick display with the pixel (*x, *y) marked when the window opens (the
// pixel picked before); it answers as PickMapPoint.
int PickMapPointAgain(IDAmap& map, double* x, double* y);

// Makes IDAmap::plot and IDAmap::PickPoint use them.
void InstallMapDisplay();
