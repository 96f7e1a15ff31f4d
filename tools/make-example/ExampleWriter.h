// Writes a synthetic series to a folder: the IDA images of every date, the
// image list (one date listed as "missing", its image not written) and a
// parameter file ready for the whole-map run.
#pragma once

#include "SeriesModel.h"

#include <string>
#include <vector>

namespace orvi::example {

struct ExampleSetup {
    SeriesShape shape;
    std::string name = "sahel";  // NAME.lst, NAME.ini, results/NAME_*.img
    // The date (from 1) listed as "missing"; 0 for none.
    int missingDate = 20;
};

// The image file name of date k (from 1): "d01.img" ... (three digits from 100 dates on).
std::string ImageName(const ExampleSetup& setup, int date);

// Writes everything into `folder` (created when absent, with its "results"
// subfolder). False with a reason in *error when something cannot be written.
bool WriteExample(const std::string& folder, const ExampleSetup& setup, std::string* error);

// Writes the series' image list NAME.lst (the given entries, in date order)
// and its parameter file NAME.ini into `folder`; false with the reason in
// *error. Shared by the IDA and the GeoTIFF series.
bool WriteListAndParameters(const std::string& folder, const ExampleSetup& setup,
                            const std::vector<std::string>& entries, std::string* error);

}  // namespace orvi::example
