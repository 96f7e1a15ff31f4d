#include "plot/MapPicture.h"

#include "PlotFixtures.h"
#include "RecordingContext.h"
#include "plot/MapDisplay.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using orvi::testing::InTempFolder;

class MapPictureTest : public InTempFolder {};

TEST_F(MapPictureTest, MissingBytesHaveAColourOfTheirOwn) {
    const matrix map = ValueColourMap(1, 254);
    EXPECT_EQ(map(1, 1), kMissingPixelColour);    // byte 0
    EXPECT_EQ(map(2, 1), MapGreen(1));            // Lower
    EXPECT_EQ(map(255, 1), MapGreen(254));        // Upper
    EXPECT_EQ(map(256, 1), kMissingPixelColour);  // byte 255, no longer the brightest green
    const matrix narrow = ValueColourMap(10, 20);
    EXPECT_EQ(narrow(10, 1), kMissingPixelColour);  // byte 9
    EXPECT_EQ(narrow(11, 1), MapGreen(10));
    EXPECT_EQ(narrow(22, 1), kMissingPixelColour);  // byte 21
    for (int b = 0; b < 256; ++b) EXPECT_NE(MapGreen(b), kMissingPixelColour);
}

// A 4 x 8 map with bytes 0 (missing), 10 .. 200 and 255 (missing), coded as
// value = byte x 0.01 - 0.5.
void MakeCodedMap(IDAmap& map) {
    std::vector<unsigned char> bytes(32, 100);
    bytes[0] = 0;
    bytes[1] = 255;
    bytes[2] = 10;
    bytes[3] = 200;
    plot_test::MakeMap(map, 4, 8, bytes);
    map.SetScale(0.01, -0.5);
}

TEST_F(MapPictureTest, PictureShowsMissingPixelsAndAColourBarOfTheValueRange) {
    IDAmap map;
    MakeCodedMap(map);
    const MapPictureLayout layout = LayOutMapPicture(map);
    EXPECT_EQ(layout.image_width, 400);  // enlarged 50 times
    EXPECT_EQ(layout.image_height, 200);
    EXPECT_GT(layout.width, layout.image_width + 100);
    EXPECT_EQ(layout.height, 200);
    RecordingContext rc;
    DrawMapPicture(rc, map, layout);
    // Pixels: (1, 1) byte 0 and (2, 1) byte 255 grey; (3, 1) byte 10 green.
    EXPECT_EQ(rc.pixels.at({25, 25}), kMissingPixelColour);
    EXPECT_EQ(rc.pixels.at({75, 25}), kMissingPixelColour);
    EXPECT_EQ(rc.pixels.at({125, 25}), MapGreen(10));
    EXPECT_EQ(rc.pixels.at({399, 199}), MapGreen(100));
    // The bar: bright at its top (byte 200), dark at its bottom (byte 10), in
    // the panel right of the map.
    Colour top = 0, bottom = 0;
    int top_row = 10000, bottom_row = -1;
    for (const auto& [at, colour] : rc.pixels) {
        if (at.first <= layout.image_width) continue;
        if (at.second < top_row) top_row = at.second, top = colour;
        if (at.second > bottom_row) bottom_row = at.second, bottom = colour;
    }
    EXPECT_EQ(top, MapGreen(200));
    EXPECT_EQ(bottom, MapGreen(10));
    // The ends of the decoded range are written, and the missing swatch.
    EXPECT_EQ(rc.TextsNamed("-0.4").size(), 1u);  // 10 x 0.01 - 0.5
    EXPECT_EQ(rc.TextsNamed("1.5").size(), 1u);   // 200 x 0.01 - 0.5
    EXPECT_EQ(rc.TextsNamed("missing").size(), 1u);
    EXPECT_EQ(rc.TextsNamed("value").size(), 1u);
    for (const auto& t : rc.texts) EXPECT_GT(t.x, layout.image_width) << t.text;
    // Round values between the ends, inside the range.
    int between = 0;
    for (const auto& t : rc.texts)
        if (t.text == "0" || t.text == "0.5" || t.text == "1") ++between;
    EXPECT_GE(between, 2);
}

TEST_F(MapPictureTest, MapWithoutValuesSaysSo) {
    IDAmap map;
    plot_test::MakeMap(map, 2, 2, {0, 255, 0, 255});
    const MapPictureLayout layout = LayOutMapPicture(map);
    RecordingContext rc;
    DrawMapPicture(rc, map, layout);
    EXPECT_EQ(rc.TextsNamed("no value").size(), 1u);
    EXPECT_EQ(rc.TextsNamed("missing").size(), 1u);
    EXPECT_EQ(rc.pixels.at({0, 0}), kMissingPixelColour);
}

}  // namespace
