// `orvi convert` and `orvi info` on GDAL rasters, run as a program: round
// trips, messages, exit codes, and damaged input that leaves nothing behind.
#include "GdalFixtures.h"
#include "maps/IDAmap.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using orvi::testing::InTempFolder;
using orvi::testing::ReadFile;
using orvi::testing::SourceDir;
namespace fs = std::filesystem;

namespace {

// Set by main before the tests start, and absolute so that it still resolves after a change of
// working folder.
std::string orvi_path;  // the built `orvi`, from the command line

struct CliRun {
    // The exit code, or -1 when the program did not exit normally, for example when a signal ended
    // it.
    int status;
    std::string out;
    std::string err;
};

// The arguments go to the shell as they stand, so a caller must quote names with spaces. Settings
// are looked for in the local "config" folder rather than the user's own, and standard input is
// empty so that the program cannot wait for it.
CliRun Orvi(const std::string& arguments) {
    const std::string command = "XDG_CONFIG_HOME='" + fs::absolute("config").string() + "' '" + orvi_path +
                                "' " + arguments + " >cli-out.txt 2>cli-err.txt </dev/null";
    const int raw = std::system(command.c_str());
    // std::system gives a wait status, not an exit code, hence the macros. The output files are
    // read here, before they are removed below.
    CliRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile("cli-out.txt"), ReadFile("cli-err.txt")};
    fs::remove("cli-out.txt");
    fs::remove("cli-err.txt");
    return run;
}

class CliConvert : public InTempFolder {};

TEST_F(CliConvert, ExampleImageRoundTripsThroughGeoTiff) {
    fs::copy_file(SourceDir() / "examples" / "sahel" / "d10.img", "d10.img");
    IDAmap original;
    ASSERT_TRUE(original.LoadMap("d10.img"));

    CliRun run = Orvi("convert d10.img d10.tif");
    ASSERT_EQ(run.status, 0) << run.err;
    // Comparing find with 0 asks that the output begins with this text; 65536 is 256 x 256.
    EXPECT_EQ(run.out.find("wrote d10.tif (GTiff, 65536 pixels, "), 0u) << run.out;

    run = Orvi("info d10.tif");
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* line : {"type      Float32\n", "crs       WGS 84 (EPSG:4326)\n", "nodata    -9999\n",
                             "size      256 columns x 256 lines\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "in\n" << run.out;

    char scale[100];
    // 17 significant digits give back the same double, so back.img is coded with the original's
    // scale and its bytes can be compared one to one.
    std::snprintf(scale, sizeof scale, "--scale %.17g %.17g", original.m, original.b);
    run = Orvi(std::string("convert ") + scale + " d10.tif back.img");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("wrote back.img (IDA, 65536 pixels, "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("outside"), std::string::npos) << run.out;
    IDAmap back;
    ASSERT_TRUE(back.LoadMap("back.img"));
    for (int y = 1; y <= 256; ++y)
        for (int x = 1; x <= 256; ++x) {
            const bool valid = original.GetValue(x, y) != MISSING_VALUE;
            // A pixel that read as missing in the original need not keep its byte: it comes back
            // as the one code the new image uses for missing.
            ASSERT_EQ(back.GetByte(x, y), valid ? original.GetByte(x, y) : back.Missing) << x << "," << y;
        }

    // A coding that cannot hold the higher values says how many.
    run = Orvi("convert --scale 0.0005 0 d10.tif narrow.img");
    ASSERT_EQ(run.status, 0) << run.err;
    // With a step of 0.0005 and offset 0, even byte 255 would stand for just 0.1275, so higher
    // values cannot be coded. The command still succeeds.
    EXPECT_NE(run.out.find("values lie outside what the coding holds and became missing"), std::string::npos)
        << run.out;
}

// An IDA header means longitude and latitude: an image whose coordinates
// cannot be degrees is converted with its geotransform but no coordinate
// system, and the command warns once, naming it.
TEST_F(CliConvert, IdaCoordinatesThatCannotBeDegreesGetNoCoordinateSystem) {
    struct Case {
        const char* name;
        // The pixel size is used for both dx and dy.
        double xref, yref, pixel;
        bool degrees;
    };
    const Case cases[] = {
        {"degrees", 1.0, 15.3, 0.01, true},                 // the example's header
        {"metres", 300000.0, 1700000.0, 1000.0, false},     // a projected grid's numbers
        {"beyond the pole", 1.0, 95.0, 0.01, false},
    };
    IDAmap map;
    // Loaded once; the cases change the placement in the header and share the same pixels.
    ASSERT_TRUE(map.LoadMap((SourceDir() / "examples" / "sahel" / "d10.img").string().c_str()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = std::string(c.name) + ".img";
        const std::string out = std::string(c.name) + ".tif";
        map.xref = c.xref;
        map.yref = c.yref;
        map.dx = c.pixel;
        map.dy = c.pixel;
        ASSERT_TRUE(map.SaveMap(in.c_str()));
        // The quotes are needed for the case whose name, and so whose files, contain spaces.
        const CliRun run = Orvi("convert '" + in + "' '" + out + "'");
        ASSERT_EQ(run.status, 0) << run.err;
        const orvi::testing::GdalReadBack back = orvi::testing::ReadWithGdal(out);
        ASSERT_TRUE(back.opened);
        // The IDA reference is the centre of a pixel while GDAL's origin is the outer corner, half
        // a pixel away: 1.0 with pixels of 0.01 gives 0.995 here, and 15.3 gives 15.305 for the
        // upper edge. The tolerances scale with the pixel, so that they suit metres as well as
        // degrees.
        EXPECT_NEAR(back.transform[0], c.xref - c.pixel / 2, 1e-6 * c.pixel);
        EXPECT_NEAR(back.transform[1], c.pixel, 1e-9 * c.pixel);
        EXPECT_NEAR(back.transform[3], c.yref + c.pixel / 2, 1e-6 * c.pixel);
        const std::string said = "orvi convert: warning: " + in + ": the IDA header's coordinates (";
        const size_t warning = run.err.find(said);
        if (c.degrees) {
            EXPECT_TRUE(orvi::testing::GdalSameCrs(back.crsWkt, orvi::testing::EpsgWkt(4326)));
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(back.crsWkt, "");
            ASSERT_NE(warning, std::string::npos) << run.err;
            // The search starts after the first warning, so a second one of any kind fails the
            // test.
            EXPECT_EQ(run.err.find("warning", warning + said.size()), std::string::npos) << "said once:\n" << run.err;
            EXPECT_NE(run.err.find("cannot be longitude and latitude in degrees; " + out +
                                   " has no coordinate system\n"),
                      std::string::npos)
                << run.err;
        }
    }
}

TEST_F(CliConvert, DamagedInputFailsCleanly) {
    orvi::testing::GdalFixture f;
    f.width = 64;
    f.height = 64;
    f.raw.resize(64 * 64);
    // Varied but repeatable values below 20000: k = 3 gives 23757 % 20000 = 3757.
    for (size_t k = 0; k < f.raw.size(); ++k) f.raw[k] = static_cast<double>((k * 7919) % 20000);
    orvi::testing::WriteGdalFixture("whole.tif", f);
    const std::string bytes = ReadFile("whole.tif");
    // The unnamed stream is destroyed at the end of the statement, which closes the file before
    // the program reads it.
    std::ofstream("half.tif", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    std::ofstream("text.tif") << "not an image\n";

    for (const char* input : {"half.tif", "text.tif", "absent.tif"}) {
        SCOPED_TRACE(input);
        CliRun run = Orvi(std::string("convert ") + input + " out.img");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.find(std::string("orvi convert: cannot read ")), 0u) << run.err;
        EXPECT_NE(run.err.find(input), std::string::npos) << run.err;
        run = Orvi(std::string("info ") + input);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.find("orvi info: cannot read "), 0u) << run.err;
    }
    // The failing conversions share this output name, so one check after the loop covers them; the
    // loop below looks for leftover temporary files.
    EXPECT_FALSE(fs::exists("out.img"));
    for (const auto& entry : fs::directory_iterator("."))
        EXPECT_EQ(entry.path().filename().string().find(".out.partial"), std::string::npos);
}

TEST_F(CliConvert, WrongArgumentsAreUsageErrors) {
    orvi::testing::GdalFixture f;
    orvi::testing::WriteGdalFixture("in.tif", f);
    struct Case {
        const char* arguments;
        int status;
        const char* message;
    };
    // Status 2 is for arguments that are wrong in themselves, 1 for requests that are well formed
    // but cannot be carried out. In the third case "in.tif" lands where the second number belongs.
    const Case cases[] = {
        {"convert in.tif", 2, "give IN and OUT"},
        {"convert --scale 0 1 in.tif out.img", 2, "--scale needs two numbers"},
        {"convert --scale 1 in.tif out.img", 2, "--scale needs two numbers"},
        {"convert --bogus in.tif out.img", 2, "unknown option --bogus"},
        {"convert in.tif out.unknown-extension", 1, "name one with --format"},
        {"convert --format NoSuchFormat in.tif out.x", 1, "NoSuchFormat"},
        {"info --png p.png in.tif", 1, "--png draws IDA images"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        CliRun run = Orvi(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // The same input converts with good arguments, so the failures above come from the arguments
    // and not from the file.
    CliRun run = Orvi("convert --format COG in.tif cog.tif");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(orvi::testing::ReadWithGdal("cog.tif").layout, "COG");
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already taken its own flags out of argv, so what is left at index 1 is
    // the program's path.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PATH/TO/orvi\n", argv[0]);
        return 2;
    }
    orvi_path = fs::absolute(argv[1]).string();
    return RUN_ALL_TESTS();
}
