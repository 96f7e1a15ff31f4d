// The bundled example is what the generator makes, so anyone can make it
// again (or larger) from tools/make-example.
#include "ExampleWriter.h"
#include "maps/IDAmap.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using orvi::testing::InTempFolder;
using orvi::testing::ReadFile;
using orvi::testing::SourceDir;
namespace fs = std::filesystem;

namespace {

class ExampleSeries : public InTempFolder {};

TEST_F(ExampleSeries, CommittedExampleIsWhatTheGeneratorMakes) {
    const fs::path example = SourceDir() / "examples" / "sahel";
    orvi::example::ExampleSetup setup;  // the defaults make the bundled example
    std::string error;
    ASSERT_TRUE(orvi::example::WriteExample("made", setup, &error)) << error;
    int images = 0;
    for (const auto& entry : fs::directory_iterator("made")) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        images += entry.path().extension() == ".img";
        EXPECT_TRUE(ReadFile(entry.path()) == ReadFile(example / name)) << name;
    }
    EXPECT_EQ(images, 35);  // 36 dates, one listed as missing
    EXPECT_FALSE(fs::exists("made/d20.img"));
    const std::string list = ReadFile("made/sahel.lst");
    EXPECT_EQ(list.rfind("Files, A\n1, d01.img\n", 0), 0u);
    EXPECT_NE(list.find("\n20, missing\n"), std::string::npos);
    EXPECT_TRUE(fs::is_directory("made/results"));
}

// The georeference of the example's images: xref/yref are the longitude and
// latitude of the reference pixel, xcenter/ycenter its column and line, which
// must lie in the image (the map display computes Long = xref + dx x (column -
// xcenter)). The whole image lies in the Sahel, in degrees.
TEST_F(ExampleSeries, ImagesNameTheirReferencePixelByColumnAndLine) {
    const fs::path example = SourceDir() / "examples" / "sahel";
    for (const char* name : {"d01.img", "d36.img"}) {
        SCOPED_TRACE(name);
        IDAmap map;
        ASSERT_EQ(map.LoadMap((example / name).string().c_str()), 1);
        EXPECT_EQ(map.xcenter, 1.0);
        EXPECT_EQ(map.ycenter, 1.0);
        // (The header holds 6-byte reals.)
        EXPECT_NEAR(map.xref, 1.0, 1e-9);
        EXPECT_NEAR(map.yref, 15.3, 1e-9);
        EXPECT_NEAR(map.dx, 0.01, 1e-12);
        EXPECT_NEAR(map.dy, 0.01, 1e-12);
        // The east edge lies 255 pixels east of the reference pixel, the south
        // edge 255 pixels south.
        EXPECT_NEAR(map.xref + map.dx * (map.GetWidth() - map.xcenter), 3.55, 1e-9);
        EXPECT_NEAR(map.yref - map.dy * (map.GetHeight() - map.ycenter), 12.75, 1e-9);
    }
}

}  // namespace
