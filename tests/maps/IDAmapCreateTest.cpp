// IDAmap::Create: a new image of a given size, used to make series in code.
#include "maps/IDAmap.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <string>

using orvi::testing::InTempFolder;
using orvi::testing::ReadFile;

namespace {

class IDAmapCreate : public InTempFolder {};

TEST_F(IDAmapCreate, MakesANewImageOfTheGivenSize) {
    IDAmap map;
    map.SetFileName("kept.img");
    ASSERT_EQ(map.Create(3, 4, 7), 1);
    EXPECT_EQ(map.GetHeight(), 3);
    EXPECT_EQ(map.GetWidth(), 4);
    EXPECT_EQ(map.IsLoaded(), 1);
    EXPECT_EQ(map.GetFileName(), "kept.img");
    EXPECT_EQ(map.GetByte(4, 3), 7);
    EXPECT_EQ(map.GetValue(1, 1), 7.0);  // m 1, b 0
    map.SetValue(2, 3, 42.0);
    EXPECT_EQ(map.GetValue(2, 3), 42.0);
    EXPECT_EQ(map.GetByte(1, 3), 7);  // only that pixel changed
    EXPECT_EQ(map.GetByte(3, 3), 7);
    ASSERT_EQ(map.SaveMap(nullptr), 1);

    // The file is a new image's header with the size, then the pixels.
    IDAmap fresh;
    fresh.SaveMap("fresh.img");
    const std::string made = ReadFile("kept.img");
    const std::string model = ReadFile("fresh.img");
    ASSERT_EQ(made.size(), 512u + 12u);
    EXPECT_EQ(made.substr(0, 30), model.substr(0, 30));
    EXPECT_EQ(made.substr(30, 4), std::string("\x03\x00\x04\x00", 4));
    EXPECT_EQ(made.substr(34, 512 - 34), model.substr(34, 512 - 34));
    EXPECT_EQ(made.substr(512 + 8, 4), std::string("\x07\x2a\x07\x07", 4));  // line 3
}

TEST_F(IDAmapCreate, RefusesSizesTheHeaderCannotHold) {
    IDAmap map;
    ASSERT_EQ(map.Create(2, 2, 1), 1);
    for (int bad : {0, -1, 32768}) {
        EXPECT_EQ(map.Create(bad, 5), 0);
        EXPECT_EQ(map.Create(5, bad), 0);
    }
    EXPECT_EQ(map.GetHeight(), 2);
    EXPECT_EQ(map.GetWidth(), 2);
    EXPECT_EQ(map.GetByte(2, 2), 1);
    EXPECT_EQ(map.Create(1, 32767), 1);
    EXPECT_EQ(map.GetWidth(), 32767);
}

}  // namespace
