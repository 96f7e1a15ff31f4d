// A map drawn to be read without the program (the command line's PNG of an
// image): the pixels in the map display's green ramp, pixels without a value
// (bytes outside Lower .. Upper) in a grey of their own, and at the right a
// colour bar labelled with the decoded values of its colours and a swatch for
// the missing pixels.
#pragma once

#include "maps/IDAmap.h"
#include "matrix/Calcmat.h"
#include "platform/DrawContext.h"

// The colour of pixels that hold no value.
constexpr Colour kMissingPixelColour = RGBColour(150, 150, 150);

// Colour map (256 x 1, row b + 1 the colour of byte b): bytes from lower to
// upper on the green ramp, every other byte kMissingPixelColour.
matrix ValueColourMap(int lower, int upper);

struct MapPictureLayout {
    int image_width = 0;   // the map, one pixel per map pixel or enlarged
    int image_height = 0;  // by a whole factor to about 400 pixels
    int width = 0;         // the whole picture: map and colour bar panel
    int height = 0;
};
MapPictureLayout LayOutMapPicture(const IDAmap& map);

// Draws the picture of the layout's size into the context.
void DrawMapPicture(DrawContext& context, const IDAmap& map, const MapPictureLayout& layout);
