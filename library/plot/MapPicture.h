// A map drawn to be read: the pixels in the map display's green ramp, pixels
// without a value (bytes outside Lower .. Upper) in a grey of their own, and at
// the right a colour bar headed by the quantity and its unit, labelled with
// the decoded values of its colours, with a swatch for the missing pixels. The
// command line's PNG of an image is such a picture; the map display of the
// graph window draws the same colour bar beside its map.
#pragma once

#include "maps/IDAmap.h"
#include "matrix/Calcmat.h"
#include "platform/DrawContext.h"

#include <string>
#include <vector>

// The colour of pixels that hold no value.
constexpr Colour kMissingPixelColour = RGBColour(150, 150, 150);

// Colour map (256 x 1, row b + 1 the colour of byte b): bytes from lower to
// upper on the green ramp, every other byte kMissingPixelColour.
matrix ValueColourMap(int lower, int upper);

// What a colour bar shows of a map: the range of its bytes that hold a value,
// their decoding and the caption over the bar.
struct ColourBarScale {
    bool any = false;      // false: no pixel holds a value
    int lowest = 0;        // lowest and highest bytes holding a value
    int highest = 0;
    double m = 1, b = 0;   // value = byte x m + b
    std::vector<std::string> caption;
};
// The scale of a map: a result image is captioned with its quantity and unit
// (its name and "(days)" for a time), any other image as vegetation-index values
// ("value", "(index)").
ColourBarScale MapColourBarScale(const IDAmap& map);
// Width of the panel a colour bar takes.
constexpr int kColourBarPanelWidth = 130;
// Draws the colour bar in a panel kColourBarPanelWidth wide and `height` tall
// whose top-left corner is (left, top).
void DrawColourBar(DrawContext& context, const ColourBarScale& scale, int left, int top, int height);

struct MapPictureLayout {
    int image_width = 0;   // the map, one pixel per map pixel or enlarged
    int image_height = 0;  // by a whole factor to about 400 pixels
    int width = 0;         // the whole picture: map and colour bar panel
    int height = 0;
};
MapPictureLayout LayOutMapPicture(const IDAmap& map);

// Draws the picture of the layout's size into the context.
void DrawMapPicture(DrawContext& context, const IDAmap& map, const MapPictureLayout& layout);
