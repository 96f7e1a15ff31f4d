#include "ExampleWriter.h"

#include "imagelist/ImageList.h"
#include "maps/IDAmap.h"
#include "params/ParamSet.h"
#include "trace/TraceStream.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace orvi::example {

std::string ImageName(const ExampleSetup& setup, int date) {
    char name[32];
    std::snprintf(name, sizeof name, setup.shape.dates >= 100 ? "d%03d.img" : "d%02d.img", date);
    return name;
}

bool WriteExample(const std::string& folder, const ExampleSetup& setup, std::string* error) {
    auto fail = [error](const std::string& reason) {
        if (error) *error = reason;
        return false;
    };
    const SeriesShape& shape = setup.shape;
    if (shape.width < 1 || shape.height < 1 || shape.width > 32767 || shape.height > 32767)
        return fail("the image size must be between 1 and 32767");
    if (shape.dates < 2) return fail("a series needs at least 2 dates");

    std::error_code code;
    fs::create_directories(fs::path(folder) / "results", code);
    if (code) return fail("cannot create " + folder + ": " + code.message());

    // The library reports its file errors on the trace streams; keep them here.
    TraceCapture capture;
    TraceCapture::Scope scope(capture);

    IDAmap image;
    if (!image.Create(shape.height, shape.width)) return fail("cannot make an image of that size");
    image.Lower = kLower;
    image.Upper = kUpper;
    image.Missing = kMissing;
    image.SetScale(kScale, kOffset);
    // Georeference: xref/yref are the longitude and latitude of the reference
    // pixel's centre, xcenter/ycenter its column and line (from 1), dx/dy the
    // pixel size in degrees. The reference pixel is the first pixel of the
    // first line, in the north-west corner.
    image.dx = kPixelDegrees;
    image.dy = kPixelDegrees;
    image.xref = kWestLongitude;
    image.yref = kNorthLatitude;
    image.xcenter = 1.0;
    image.ycenter = 1.0;

    std::vector<std::string> entries;
    for (int date = 1; date <= shape.dates; ++date) {
        if (date == setup.missingDate) {
            entries.push_back(ImageList::kMissingEntry);
            continue;
        }
        std::vector<uint8_t> bytes = MakeImage(shape, date - 1);
        std::memcpy(image.Pixels().tab, bytes.data(), bytes.size());
        char title[64];
        std::snprintf(title, sizeof title, "Synthetic NDVI, day %d", (date - 1) * shape.sample_rate + shape.first_day);
        image.SetTitle(title);
        std::string name = ImageName(setup, date);
        if (!image.SaveMap((fs::path(folder) / name).string().c_str()))
            return fail("cannot write " + name + ": " + capture.err_text());
        entries.push_back(name);
    }
    return WriteListAndParameters(folder, setup, entries, error);
}

bool WriteListAndParameters(const std::string& folder, const ExampleSetup& setup,
                            const std::vector<std::string>& entries, std::string* error) {
    auto fail = [error](const std::string& reason) {
        if (error) *error = reason;
        return false;
    };
    const SeriesShape& shape = setup.shape;
    // The library reports its file errors on the trace streams; keep them here.
    TraceCapture capture;
    TraceCapture::Scope scope(capture);
    ImageList list((fs::path(folder) / (setup.name + ".lst")).string().c_str());
    list.Reset();
    list.SetEntries(entries);
    if (!list.WriteList()) return fail("cannot write the image list " + list.GetListFileName());

    ParamSet params;
    params.GenericFileName = "results/" + setup.name + "_";
    params.ListFileName = setup.name + ".lst";
    params.SampleRate = shape.sample_rate;
    params.DayOfImage = shape.first_day;
    params.SeasonBeginMin = 40;
    params.SeasonEndMax = 350;
    // Within the range the parameter dialog offers (1 to 200 days), so that the
    // dialog and the command line run the same detection on this file.
    params.GrowthTimeMax = 200;
    std::string iniName = (fs::path(folder) / (setup.name + ".ini")).string();
    params.Save(iniName.c_str());
    if (!fs::exists(iniName)) return fail("cannot write the parameter file " + iniName);
    return true;
}

}  // namespace orvi::example
