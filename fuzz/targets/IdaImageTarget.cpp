// The IDA image: LoadMap of any bytes; a loaded map decodes every pixel by the
// value coding, and a save and load reproduces the file byte for byte (a real
// whose exponent byte is 0 comes back as six zero bytes).
#include "maps/IDAmap.h"
#include "targets/TargetSupport.h"
#include "trace/TraceStream.h"

namespace orvi::fuzz {

namespace {

constexpr int kRealOffsets[] = {120, 126, 132, 138, 144, 150, 156, 162, 171, 177};

int Int16At(const uint8_t* p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

}  // namespace

void FuzzIdaImage(const uint8_t* data, size_t size, FuzzReport& report) {
    TraceCapture capture;
    TraceCapture::Scope scope(capture);
    ClearScratchFolder();
    const std::string input = WriteScratchFile("input.img", data, size);

    IDAmap map;
    const int loaded = map.LoadMap(input.c_str());
    const size_t header = IDAmap::kHeaderSize;
    const int height = size >= header ? Int16At(data + 30) : 0;
    const int width = size >= header ? Int16At(data + 32) : 0;
    const bool holds = size >= header && height >= 1 && width >= 1 &&
                       size - header >= static_cast<size_t>(height) * static_cast<size_t>(width);
    if (loaded != (holds ? 1 : 0) || map.IsLoaded() != loaded) {
        report.Fail("LoadMap answered " + std::to_string(loaded) + " for a file that " +
                    (holds ? "holds" : "does not hold") + " its pixels");
        return;
    }
    if (!loaded) {
        // Refused: the map stays a new, unloaded map.
        if (!map.Covers(1, 1) || map.GetValue(1, 1) != MISSING_VALUE)
            report.Fail("a refused image left a map that answers values");
        ExpectOnlyFiles({"input.img"}, report);
        return;
    }
    if (map.GetHeight() != height || map.GetWidth() != width)
        report.Fail("the map's size is not the header's");

    // Every pixel decodes by the value coding; the mean is that of the valid
    // pixels, added in storage order.
    double sum = 0.0;
    long count = 0;
    for (int y = 1; y <= height; ++y) {
        for (int x = 1; x <= width; ++x) {
            const uint8_t c = data[header + static_cast<size_t>(y - 1) * width + (x - 1)];
            if (map.GetByte(x, y) != c) report.Fail("a pixel byte differs from the file");
            const bool valid = c >= map.Lower && c <= map.Upper;
            const double expected = valid ? c * map.m + map.b : MISSING_VALUE;
            if (!SameBits(map.GetValue(x, y), expected)) {
                report.Fail("GetValue(" + std::to_string(x) + ", " + std::to_string(y) +
                            ") does not follow the value coding");
                return;
            }
            if (valid && c != map.Missing) {
                sum += c * map.m + map.b;
                ++count;
            }
        }
    }
    const double mean = count > 0 ? sum / static_cast<double>(count) : MISSING_VALUE;
    if (!SameBits(map.GetMean(), mean)) report.Fail("GetMean is not the mean of the valid pixels");
    map.PrintHeader();

    // Save and load: the same bytes, the same values.
    const std::string copy = ScratchPathOf("copy.img");
    if (map.SaveMap(copy.c_str()) != 1) {
        report.Fail("SaveMap into the scratch folder failed");
        return;
    }
    std::string expected(reinterpret_cast<const char*>(data),
                         header + static_cast<size_t>(height) * static_cast<size_t>(width));
    for (int offset : kRealOffsets)
        if (expected[static_cast<size_t>(offset)] == 0) expected.replace(static_cast<size_t>(offset), 6, 6, '\0');
    if (ReadWholeFile(copy) != expected) report.Fail("SaveMap did not reproduce the loaded file");

    IDAmap again;
    if (again.LoadMap(copy.c_str()) != 1) {
        report.Fail("the saved image does not load");
        return;
    }
    for (int y = 1; y <= height; ++y)
        for (int x = 1; x <= width; ++x)
            if (!SameBits(again.GetValue(x, y), map.GetValue(x, y))) {
                report.Fail("a saved and loaded image decodes another value");
                return;
            }

    // Saving again under the same name replaces the file and leaves no
    // temporary file.
    if (map.SaveMap(nullptr) != 1) report.Fail("SaveMap under the stored name failed");
    ExpectOnlyFiles({"input.img", "copy.img"}, report);
}

}  // namespace orvi::fuzz
