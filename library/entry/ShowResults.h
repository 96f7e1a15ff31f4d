// "Show results": a result image of a whole-map run (the set's own results,
// or any result image of an earlier run) shown in the map display with its
// colour bar; a pixel picked on it runs the point test on the set's series, as
// "Test on X,Y" does, so that an odd patch of a result leads to the profile
// that made it. The map comes back after each test, the tested pixel marked,
// until it is closed without a pick.
#pragma once

#include "maps/IDAmap.h"
#include "params/ParamSet.h"

#include <string>
#include <vector>

// The result images of the set's run that exist: GenericFileName + quantity
// + ".img" or ".tif", taken in the set's working folder, as absolute names in
// quantity order, then the second season's (GenericFileName + "Season2" +
// quantity).
std::vector<std::string> ExistingResultImages(const ParamSet& set);

// Loads a result image for display: an IDA image as it is, a raster GDAL
// reads coded into the bytes of an IDA image that spans its values. False
// with the reason, naming the file, when it cannot be read.
bool LoadResultImage(const std::string& path, IDAmap& map, std::string* error);

// The command of the parameter dialog's Run menu. Asks for a result image in
// a file dialog opened on the set's results (on its onset-time image when
// there is one), shows it, and runs the point test on every pixel picked.
// Problems (no working folder, an image that cannot be read, a series that
// does not load or has another size than the image) are said in a message
// box. Always 0; the caller's set is not changed.
int ShowResults(ParamSet* params);

// Texts of the command.
inline constexpr const char* kShowResultsTitle = "Show results";
inline constexpr const char* kResultImageFilter =
    "Result images|*.img;*.tif;*.tiff|All Files (*.*)|*.*||";
