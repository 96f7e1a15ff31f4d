/*
 * Shows one result image of a parameter set and, for each pixel picked on it, processes that
 * pixel's profile from the image series. ShowResults works on a copy of the set inside its working
 * folder, gathers the result images on disk, offers one in a file dialog and loads the choice into
 * an IDAmap. The series is loaded once, at the first pick, and reused for later ones. File names
 * here may be relative, so the steps depend on the current folder, which the WorkingFolderScope
 * objects set in turn.
 */
#include "entry/ShowResults.h"

#include "maps/DecodedImage.h"
#include "entry/RunCommands.h"
#include "maps/TimeSerieMap.h"
#include "params/WorkFolder.h"
#include "params/WorkingFolderScope.h"
#include "platform/Popups.h"
#include "plot/MapDisplay.h"
#include "season/Detection.h"

#include <filesystem>
#include <memory>
#include <system_error>

namespace {

void Tell(const std::string& text) {
    orvi::platform::MessageBox(nullptr, text, kShowResultsTitle, orvi::platform::Buttons::Ok,
                               orvi::platform::Icon::Warning);
}

bool IsFile(const std::string& name) {
    // The error_code form makes a missing or unreachable path count as "no file" instead of
    // throwing.
    std::error_code error;
    return std::filesystem::is_regular_file(name, error);
}

// The result image offered first: the onset time when it exists (where a
// season starts is what a user looks at first), else the first one.
std::string FirstChoice(const std::vector<std::string>& found) {
    for (const std::string& name : found) {
        // The dot closes the quantity's name, so a longer name that merely begins with it does not
        // match, while both .img and .tif do. Only the file name is searched, so a folder's name
        // cannot match. The first season's image wins because ExistingResultImages lists it first.
        const std::string ending = std::string(kSeasonQuantityNames[2]) + ".";
        if (std::filesystem::path(name).filename().string().find(ending) != std::string::npos) return name;
    }
    return found.empty() ? "" : found.front();
}

// Where the set's results go: the folder part of GenericFileName in the
// working folder (created by the run; the working folder when it is missing).
std::string ResultFolder(const ParamSet& set) {
    // GenericFileName is a prefix of the results' names: a result's folder.
    const std::filesystem::path result = AbsoluteName(set.GenericFileName + kSeasonQuantityNames[0]);
    // With GenericFileName "out/run_" the results lie in "out"; the part "run_" only begins their
    // file names.
    std::string folder = result.parent_path().string();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) folder = std::filesystem::current_path(error).string();
    return folder;
}

// Why the series of the set gives no profile, after LoadSeries.
std::string SeriesProblem(const ParamSet& set, const TimeSerieMap* series, const RunReport& report) {
    const std::string list = AbsoluteName(set.ListFileName);
    // A cancelled loading, or unreadable images the user chose not to go on
    // without, were answered already.
    if (report.stage == RunReport::Stage::LoadCancelled || report.stage == RunReport::Stage::Unreadable)
        return "";
    // The null test has to come before LoadedCount below, which dereferences the series.
    if (series == nullptr || report.listCount == 0)
        return "The image list " + list + " cannot be read or names no image: the profile of the picked "
               "pixel cannot be built.";
    if (series->LoadedCount() == 0) {
        std::string text = "No image of the list " + list + " could be loaded:";
        for (const std::string& line : report.unreadableImages) text += "\n" + line;
        return text;
    }
    // An empty text means either a usable series or a failure the user already knows of, so the
    // caller must still test the series itself.
    return "";
}

}  // namespace

std::vector<std::string> ExistingResultImages(const ParamSet& set) {
    std::vector<std::string> found;
    // IsFile below takes relative names, so the working folder must be current during the search.
    // The names returned are absolute and stay valid after this scope ends. If the folder cannot
    // be entered, the list is empty, just as when there are no results.
    WorkingFolderScope folder(set);
    if (!folder.ok()) return found;
    // The first season's results, then the second season's.
    for (const char* prefix : {"", orvi::kSecondSeasonPrefix}) {
        for (int q = 0; q < kSeasonQuantities; ++q) {
            for (const char* extension : {".img", ".tif"}) {
                const std::string name = set.GenericFileName + prefix + kSeasonQuantityNames[q] + extension;
                if (IsFile(name)) found.push_back(AbsoluteName(name));
            }
        }
    }
    return found;
}

// Loads an IDA file directly and decodes other raster kinds, then codes them as an IDA map. The
// caller's map is assigned only after success, so a failure leaves it as it was. The error pointer
// may be null.
bool LoadResultImage(const std::string& path, IDAmap& map, std::string* error) {
    if (!IsFile(path)) {
        if (error) *error = "The result image " + path + " does not exist.";
        return false;
    }
    if (orvi::DetectRasterKind(path) == orvi::RasterKind::Ida) {
        IDAmap loaded;
        if (loaded.LoadMap(path.c_str()) != 1 || !loaded.HasPixels()) {
            if (error) *error = "The result image " + path + " cannot be read (see stderr.txt).";
            return false;
        }
        map = loaded;
        map.SetFileName(path);
        return true;
    }
    std::string reason;
    std::unique_ptr<orvi::DecodedImage> image = orvi::OpenDecodedImage(path, &reason);
    orvi::IdaCodingReport coding;
    IDAmap coded;
    // The tests run left to right, so reason comes from the opening when there is no image, and
    // from the coding otherwise.
    if (!image || !orvi::CodeAsIda(*image, path, path, {}, &coded, &coding, &reason)) {
        if (error) *error = "The result image " + path + " cannot be read: " + reason;
        return false;
    }
    map = coded;
    map.SetFileName(path);
    return true;
}

int ShowResults(ParamSet* params) {
    ParamSet set = *params;
    // Must come before the scope below changes the current folder, or a relative FileName would be
    // resolved from the wrong place. The default name "New" is kept as it is.
    if (!set.FileName.empty() && set.FileName != "New") set.FileName = AbsoluteName(set.FileName);
    WorkingFolderScope folder(set);
    if (!folder.ok()) {
        Tell(folder.error());
        return 0;
    }
    const std::vector<std::string> found = ExistingResultImages(set);
    orvi::platform::FileRequest request;
    request.kind = orvi::platform::FileRequest::Kind::Open;
    request.title = found.empty() ? "Show results: no result of this parameter set yet; choose a result image"
                                  : "Show results: choose a result image";
    request.filter = kResultImageFilter;
    request.fileMustExist = true;
    request.initialName = FirstChoice(found);
    orvi::platform::FileChoice choice;
    {
        // The dialog opens in the current folder: the results' one.
        WorkingFolderScope results(ResultFolder(set));
        choice = orvi::platform::FileDialog(nullptr, request);
    }
    // Cancelling the dialog ends the command without a message.
    if (!choice.ok || choice.paths.empty()) return 0;
    // The dialog moved to the image's folder: the series is the set's, in its
    // working folder.
    WorkingFolderScope back(folder.folder());

    IDAmap map;
    std::string error;
    if (!LoadResultImage(choice.paths.front(), map, &error)) {
        Tell(error);
        return 0;
    }
    std::unique_ptr<TimeSerieMap> series;
    double x = 0, y = 0;
    bool again = false;
    // A pick function returning 0 ends the loop. Loading waits for the first pick, so a user who
    // only looks at the image never waits for the series.
    while ((again ? PickMapPointAgain(map, &x, &y) : PickMapPoint(map, &x, &y)) != 0) {
        again = true;
        if (!series) {
            RunReport report;
            series = LoadSeries(set, SeriesCommand::Point, &report);
            const std::string problem = SeriesProblem(set, series.get(), report);
            // The second and third tests do not cover a cancelled loading, which has an empty
            // problem text: the command then ends silently, as the user already knows why.
            if (!series || !problem.empty() || series->LoadedCount() == 0) {
                if (!problem.empty()) Tell(problem);
                return 0;
            }
            const int reference = series->ReferenceIndex();
            const int width = series->ImageWidth(reference), height = series->ImageHeight(reference);
            // The picked position is used directly as a column and line of the series, so both
            // must have the same size. Only width and height are compared. Once per loading is
            // enough, since neither map nor series is replaced afterwards.
            if (width != map.GetWidth() || height != map.GetHeight()) {
                Tell("The result image " + choice.paths.front() + " has " + std::to_string(map.GetWidth()) +
                     " x " + std::to_string(map.GetHeight()) + " pixels, the images of the list " +
                     AbsoluteName(set.ListFileName) + " " + std::to_string(width) + " x " +
                     std::to_string(height) + ": it is not a result of this series.");
                return 0;
            }
        }
        // The cast drops the fraction, so a pick at x = 12.9 belongs to column 12.
        const int column = static_cast<int>(x), line = static_cast<int>(y);
        matrix signal = series->GetSignal(column, line);
        // Each pick starts from a new copy, so nothing ProcessSignal changes in its parameters can
        // reach the next pick.
        ParamSet copy = set;
        ProcessSignal(signal, copy, 1, TimeSerieMap::PointTitle(column, line));
    }
    return 0;
}
