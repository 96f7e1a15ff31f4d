// orvi-make-example: writes the synthetic example series (images, image list
// and parameter file) into a folder.
#include "ExampleWriter.h"
#include "GeoTiffExample.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Turns the command line into one ExampleSetup and hands it to one of two writers, GeoTIFF or
// plain images. Options are read left to right, so a repeated option overrides the earlier one,
// and those not given keep the defaults of ExampleSetup. Bad arguments end the run with code 2
// before a writer is called; a failed write gives 1.
const char* const kUsage =
    "usage: orvi-make-example --out DIR [--size W H] [--dates N] [--name NAME] [--missing K]\n"
    "                         [--geotiff]\n"
    "\n"
    "Writes a synthetic series of vegetation-index images into DIR: the images\n"
    "d01.img ..., the image list NAME.lst (date K listed as \"missing\", its image\n"
    "not written), the parameter file NAME.ini (results go to results/NAME_*.img)\n"
    "and an empty results/ folder.\n"
    "\n"
    "  --out DIR     the folder to write (created when absent)\n"
    "  --size W H    image width and height in pixels (default 256 256)\n"
    "  --dates N     number of dates, ten days apart (default 36)\n"
    "  --name NAME   name of the list and parameter files (default sahel)\n"
    "  --missing K   the date listed as missing, from 1; 0 for none (default 20)\n"
    "  --geotiff     write the images as GeoTIFF d01.tif ... instead, as products\n"
    "                are downloaded: Int16, scale factor 0.0001, nodata -3000,\n"
    "                valid range -2000..10000, geographic WGS 84\n";

// Accepts 0 to 1000000 and leaves value untouched on failure. Zero has to pass because "--missing
// 0" means none.
bool ReadInt(const char* text, int& value) {
    char* end = nullptr;
    long parsed = std::strtol(text, &end, 10);
    // "12x" stops at the x and "" consumes nothing, so both fail. The upper bound also makes the
    // cast to int fit and rejects the LONG_MAX that strtol returns on overflow.
    if (!end || *end != '\0' || end == text || parsed < 0 || parsed > 1000000) return false;
    value = static_cast<int>(parsed);
    return true;
}

int Usage(const std::string& message) {
    std::fprintf(stderr, "orvi-make-example: %s\n%s", message.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    orvi::example::ExampleSetup setup;
    std::string out;
    bool geotiff = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // True when count more arguments follow option i: with argc 3 and i 1, needs(1) holds and
        // needs(2) does not.
        auto needs = [&](int count) { return i + count < argc; };
        if (arg == "-h" || arg == "--help") {
            std::printf("%s", kUsage);
            return 0;
        } else if (arg == "--geotiff") {
            geotiff = true;
        } else if (arg == "--out" && needs(1)) {
            out = argv[++i];
        } else if (arg == "--size" && needs(2)) {
            if (!ReadInt(argv[i + 1], setup.shape.width) || !ReadInt(argv[i + 2], setup.shape.height))
                return Usage("--size needs two whole numbers");
            // Both values were read by offset, so skip them here; the loop's own increment then
            // reaches the next option.
            i += 2;
        } else if (arg == "--dates" && needs(1)) {
            if (!ReadInt(argv[++i], setup.shape.dates)) return Usage("--dates needs a whole number");
        } else if (arg == "--name" && needs(1)) {
            setup.name = argv[++i];
        } else if (arg == "--missing" && needs(1)) {
            if (!ReadInt(argv[++i], setup.missingDate)) return Usage("--missing needs a whole number");
        } else {
            // A known option with too few values also lands here, since needs() is part of each
            // condition.
            return Usage("unknown or incomplete option " + arg);
        }
    }
    // An explicit empty argument counts as absent.
    if (out.empty()) return Usage("--out DIR is required");
    if (setup.name.empty()) return Usage("--name needs a name");
    std::string error;
    const bool written = geotiff ? orvi::example::WriteGeoTiffExample(out, setup, &error)
                                 : orvi::example::WriteExample(out, setup, &error);
    if (!written) {
        std::fprintf(stderr, "orvi-make-example: %s\n", error.c_str());
        return 1;
    }
    std::printf("wrote %d dates of %d x %d pixels to %s (%s.lst, %s.ini)\n", setup.shape.dates,
                setup.shape.width, setup.shape.height, out.c_str(), setup.name.c_str(), setup.name.c_str());
    return 0;
}
