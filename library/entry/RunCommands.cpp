#include "entry/RunCommands.h"

#include "imagelist/ImageList.h"
#include "params/Path.h"
#include "params/WorkFolder.h"
#include "params/WorkingFolderScope.h"
#include "maps/DateSource.h"
#include "run/RunCheckpoint.h"
#include "run/RunLock.h"
#include "platform/Popups.h"
#include "platform/Settings.h"
#include "raster/GdalRaster.h"
#include "raster/Georeference.h"
#include "progress/DialogProgress.h"
#include "progress/ProgDlg.h"
#include "season/Detection.h"
#include "season/SignalFile.h"
#include "trace/TraceStream.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

using orvi::run::RunLock;
using orvi::run::RunCheckpoint;

namespace {

// Clears CurrentProgDlg however the loading ends.
class CurrentDialogScope {
public:
    explicit CurrentDialogScope(CProgDlg& dialog) { CurrentProgDlg = &dialog; }
    ~CurrentDialogScope() { CurrentProgDlg = nullptr; }
    CurrentDialogScope(const CurrentDialogScope&) = delete;
    CurrentDialogScope& operator=(const CurrentDialogScope&) = delete;
};

std::mutex& ChecksMutex() {
    static std::mutex mutex;
    return mutex;
}

SeriesChecks& Checks() {
    static SeriesChecks checks;
    return checks;
}

// The first line stays the warning's own; the second names the image that
// differs and how.
std::string FormatWarningText(const TimeSerieMap& series) {
    std::string text = kFormatWarningText;
    if (!series.FormatDifference().empty()) text += "\nFirst difference: " + series.FormatDifference() + ".";
    return text;
}

// "image 5 (d05.img): REASON" for each listed image that could not be loaded.
std::vector<std::string> UnreadableImages(const TimeSerieMap& series, const std::vector<orvi::SeriesDate>& dates) {
    std::vector<std::string> lines;
    for (int k = 0; k < series.GetCount(); ++k)
        if (!series.IsImageLoaded(k) && !series.IsDeclaredMissing(k))
            lines.push_back("image " + std::to_string(k + 1) + " (" + dates[static_cast<size_t>(k)].label +
                            "): " + series.LoadError(k));
    return lines;
}

std::string UnreadableImagesQuestion(const TimeSerieMap& series, const std::vector<orvi::SeriesDate>& dates,
                                     const std::vector<std::string>& unreadable) {
    std::string text = std::to_string(unreadable.size()) + " of " + std::to_string(series.GetCount()) +
                       " listed images cannot be read:";
    for (const std::string& line : unreadable) text += "\n" + line;
    text += "\nTheir dates will count as missing values.";
    const int reference = series.ReferenceIndex();
    if (reference > 0)
        text += "\nThe first image could not be loaded: the grid and the value coding of image " +
                std::to_string(reference + 1) + " (" + dates[static_cast<size_t>(reference)].label + ") are used.";
    else if (reference == 0 && !series.IsImageLoaded(0))
        text += "\nNo image could be loaded.";
    return text + "\nGo on?";
}

// "d03.img is listed twice (entries 3 and 7)." for each image the list names
// more than once; "" when none is.
std::string RepeatedImagesText(const ParamSet& set, const ImageList& list) {
    std::map<std::string, int> first;
    std::string text;
    for (int k = 0; k < list.GetCount(); ++k) {
        const std::string name = list.GetFileName(k);
        if (name == ImageList::kMissingEntry) continue;
        std::error_code error;
        std::filesystem::path path =
            std::filesystem::absolute(ImageOpenName(set, ImageList::OpenName(name)), error).lexically_normal();
        auto [at, added] = first.emplace(error ? name : path.string(), k);
        if (!added)
            text += (text.empty() ? "" : "\n") + name + " is listed twice (entries " +
                    std::to_string(at->second + 1) + " and " + std::to_string(k + 1) + ").";
    }
    return text;
}

// Dates the series by the list's calendar dates, when it has some: the days
// count from 1 January of the first date's year and the median spacing
// becomes SampleRate. False (stage BadDates) when the dates cannot date it.
bool DateTheSeries(const ImageList& list, const std::vector<orvi::SeriesDate>& dates, const ParamSet& set,
                   TimeSerieMap& series, RunReport& report) {
    std::string problem = list.DateError();
    if (problem.empty()) {
        std::vector<std::string> texts, labels;
        for (const orvi::SeriesDate& date : dates) {
            texts.push_back(date.date);
            labels.push_back(date.label);
        }
        orvi::SeriesCalendar::FromDates(texts, labels, series.calendar, problem);
    }
    if (!problem.empty()) {
        report.stage = RunReport::Stage::BadDates;
        report.datesProblem = "the image list " + set.ListFileName + ": " + problem;
        trace_err << "Image list error: " << report.datesProblem << "\n";
        return false;
    }
    if (!series.calendar.IsDated()) return true;
    report.dayOrigin = series.calendar.Origin();
    const int spacing = series.calendar.MedianSpacing();
    if (spacing > 0 && spacing != set.SampleRate) {
        char median[32];
        std::snprintf(median, sizeof median, "%g", series.calendar.MedianSpacingDays());
        report.sampleRateNote = std::string("the dates of the list are ") + median +
                                " days apart (median): the detection uses SampleRate " + std::to_string(spacing) +
                                " instead of the parameter file's " + std::to_string(set.SampleRate);
        trace_out << "Note: " << report.sampleRateNote << "\n";
        series.params.SampleRate = spacing;
    }
    return true;
}

}  // namespace

orvi::run::ResultFormat ResultFormatOf(const ParamSet& set) {
    switch (set.ResultFormat) {
        case kResultFormatIda: return orvi::run::ResultFormat::Ida;
        case kResultFormatGTiff: return orvi::run::ResultFormat::GTiff;
        case kResultFormatCog: return orvi::run::ResultFormat::Cog;
        case kResultFormatNetCdf: return orvi::run::ResultFormat::NetCdf;
        default: return orvi::run::ResultFormat::Default;
    }
}

void SetSeriesChecks(const SeriesChecks& checks) {
    std::lock_guard<std::mutex> lock(ChecksMutex());
    Checks() = checks;
}

SeriesChecks GetSeriesChecks() {
    std::lock_guard<std::mutex> lock(ChecksMutex());
    return Checks();
}

std::unique_ptr<TimeSerieMap> LoadSeries(const ParamSet& set, SeriesCommand command, RunReport* out) {
    RunReport discarded;
    RunReport& report = out ? *out : discarded;
    const std::string paramFile = report.paramFile;
    const bool paramFileRead = report.paramFileRead;
    report = RunReport();
    report.paramFile = paramFile;
    report.paramFileRead = paramFileRead;
    report.listFile = set.ListFileName;

    // ListFileName may name a stack or a cube itself instead of a list.
    const bool listIsRaster = orvi::NamesRaster(set.ListFileName);
    ImageList list(listIsRaster ? nullptr : set.ListFileName.c_str());
    std::vector<std::string> entries = list.Entries(), openNames, listDates = list.Dates();
    if (listIsRaster) {
        entries = {set.ListFileName};
        listDates = {""};
    }
    for (const std::string& entry : entries)
        openNames.push_back(listIsRaster ? entry : ImageOpenName(set, ImageList::OpenName(entry)));
    // Stacks and cubes give one date per band or time step. A series that is
    // one raster and cannot be read is no series at all (in a list, an
    // unreadable file is one missing date).
    std::vector<orvi::SeriesDate> dates;
    std::string expandProblem;
    const bool unreadable = listIsRaster && !orvi::raster::GdalRaster::Open(set.ListFileName, &expandProblem);
    if (unreadable || !orvi::ExpandSeriesDates(entries, openNames, listDates, dates, expandProblem)) {
        report.stage = RunReport::Stage::BadDates;
        report.datesProblem = (listIsRaster ? "the series " : "the image list ") + set.ListFileName + ": " + expandProblem;
        trace_err << "Image list error: " << report.datesProblem << "\n";
        return nullptr;
    }
    const int n = static_cast<int>(dates.size());
    report.listCount = n;
    report.maxMissing = MaxMissingDates(set, n);
    auto series = std::make_unique<TimeSerieMap>();
    series->params = set;

    const int minimum = command == SeriesCommand::Mean ? 0 : command == SeriesCommand::Point ? 1 : 2;
    if (n < minimum) {
        report.stage = RunReport::Stage::ListTooShort;
        if (command == SeriesCommand::Point) trace_out << "Cancel detect\n";
        return nullptr;
    }
    if (!DateTheSeries(list, dates, set, *series, report)) return nullptr;

    // The whole-map run counts from 1 to n + 1, the tests from 0 to n.
    const int shift = command == SeriesCommand::WholeMap ? 1 : 0;
    CProgDlg dialog("Loading IDAmap", shift, n + shift, "Map");
    {
        CurrentDialogScope current(dialog);
        dialog.Create();
        dialog.SetPos(0);
        for (int i = 0; i < n; ++i) {
            dialog.SetPos(i + shift);
            series->AddDate(dates[static_cast<size_t>(i)]);
            dialog.CheckCancelButton();
            if (command == SeriesCommand::WholeMap && dialog.cancelled()) {
                dialog.Close();
                report.stage = RunReport::Stage::LoadCancelled;
                report.loadedCount = series->LoadedCount();
                return nullptr;
            }
        }
        const std::string repeated = RepeatedImagesText(set, list);
        if (!repeated.empty())
            orvi::platform::MessageBox(nullptr, repeated, kRepeatedImagesTitle,
                                       orvi::platform::Buttons::Ok);
        const SeriesChecks checks = GetSeriesChecks();
        report.unreadableImages = UnreadableImages(*series, dates);
        if (!report.unreadableImages.empty() && checks.unreadable != SeriesChecks::Unreadable::Missing) {
            const bool goOn =
                checks.unreadable == SeriesChecks::Unreadable::Ask &&
                orvi::platform::MessageBox(nullptr, UnreadableImagesQuestion(*series, dates, report.unreadableImages),
                                           kUnreadableImagesTitle,
                                           orvi::platform::Buttons::YesNo) == orvi::platform::Answer::Yes;
            if (!goOn) {
                dialog.Close();
                report.stage = RunReport::Stage::Unreadable;
                report.loadedCount = series->LoadedCount();
                return nullptr;
            }
        }
        // Unreadable images are dealt with above: only the others are compared.
        report.formatConsistent = series->CheckLoadedFormat() != 0;
        report.gridDifference = series->GridDifference();
        if (!report.gridDifference.empty() && checks.refuseOtherGrid) {
            dialog.Close();
            report.stage = RunReport::Stage::OtherGrid;
            report.loadedCount = series->LoadedCount();
            return nullptr;
        }
        if (!report.formatConsistent) {
            orvi::platform::MessageBox(nullptr, FormatWarningText(*series), kFormatWarningTitle,
                                       orvi::platform::Buttons::OkCancel);
        }
        dialog.Close();
    }
    report.loadedCount = series->LoadedCount();
    report.referenceIndex = series->ReferenceIndex();
    report.stage = RunReport::Stage::Loaded;
    return series;
}

namespace {

constexpr const char* kTestFromFileTitle = "Test from File";
constexpr const char* kTestOnMeanTitle = "Test on Mean";
constexpr const char* kTestOnXYTitle = "Test on X,Y";

void Tell(const std::string& text, const std::string& title,
          orvi::platform::Icon icon = orvi::platform::Icon::Warning) {
    orvi::platform::MessageBox(nullptr, text, title, orvi::platform::Buttons::Ok, icon);
}

// The set a command works on: a copy whose parameter file is named by its
// absolute path, since the command may leave the folder the name was given
// from.
ParamSet CommandSet(const ParamSet& given) {
    ParamSet set = given;
    if (!set.FileName.empty() && set.FileName != "New") set.FileName = AbsoluteName(set.FileName);
    return set;
}

// Why the list of the set gives fewer images than a command needs; called in
// the working folder, after LoadSeries stopped at Stage::ListTooShort.
std::string ShortListText(const ParamSet& set, int needed) {
    const std::string list = AbsoluteName(set.ListFileName);
    std::vector<std::string> entries;
    if (set.ListFileName.empty()) return "The parameter set names no image list.";
    std::error_code error;
    if (!std::filesystem::exists(list, error))
        return "The image list " + list + " cannot be read: it does not exist.";
    if (!ImageList::ReadListFile(list, entries))
        return "The image list " + list + " cannot be read.";
    const int n = static_cast<int>(entries.size());
    if (n == 0) return "The image list " + list + " names no image.";
    return "The image list " + list + " names " + std::to_string(n) + " image" + (n == 1 ? "" : "s") +
           "; at least " + std::to_string(needed) + " are needed.";
}

// The images that could not be loaded, one line each, after a first line.
std::string WithUnreadable(std::string text, const RunReport& report) {
    for (const std::string& line : report.unreadableImages) text += "\n" + line;
    return text;
}

// "No image of the list /w/series.lst could be loaded:" and the reasons.
std::string NoImageText(const ParamSet& set, const RunReport& report) {
    return WithUnreadable("No image of the list " + AbsoluteName(set.ListFileName) + " could be loaded:",
                          report);
}

}  // namespace

int TestFromFile(ParamSet* params) {
    orvi::platform::FileRequest request;
    request.kind = orvi::platform::FileRequest::Kind::Open;
    request.filter = "SIGNAL(*.sig)|*.SIG|All Files (*.*)|*.*||";
    request.fileMustExist = true;
    orvi::platform::FileChoice choice = orvi::platform::FileDialog(nullptr, request);
    if (!choice.ok || choice.paths.empty()) return 0;
    // The file is read by its full name; the trace files are the set's.
    const std::string path = choice.paths.front();
    const std::string name = Path(path).GetNameExt();
    ParamSet set = CommandSet(*params);
    WorkingFolderScope folder(set);
    if (!folder.ok()) {
        Tell(folder.error(), kTestFromFileTitle);
        return 0;
    }
    matrix signal;
    std::string reason;
    if (!ReadSignalFile(path, signal, &reason)) {
        // The reason is also on "stderr.txt", but that is read only later.
        const auto first = reason.find_first_not_of(" \n");
        const auto last = reason.find_last_not_of(" \n");
        reason = first == std::string::npos ? "" : reason.substr(first, last - first + 1);
        orvi::platform::MessageBox(nullptr, "Cannot test the signal file " + name + ":\n" + reason,
                                   "Test from File", orvi::platform::Buttons::Ok);
        return 0;
    }
    ProcessSignal(signal, set, 1, name);
    return 0;
}

int TestOnMean(ParamSet* params) { return TestOnMean(params, nullptr); }

int TestOnMean(ParamSet* params, RunReport* out) {
    RunReport discarded;
    RunReport& report = out ? *out : discarded;
    ParamSet set = CommandSet(*params);
    WorkingFolderScope folder(set);
    if (!folder.ok()) {
        Tell(folder.error(), kTestOnMeanTitle);
        return 0;
    }
    std::unique_ptr<TimeSerieMap> series = LoadSeries(set, SeriesCommand::Mean, &report);
    if (!series) {
        if (report.stage == RunReport::Stage::BadDates) Tell(report.datesProblem, kTestOnMeanTitle);
        return 0;
    }
    if (series->GetCount() == 0) {
        Tell(ShortListText(set, 1), kTestOnMeanTitle);
        return 0;
    }
    if (series->LoadedCount() == 0) {
        Tell(NoImageText(set, report), kTestOnMeanTitle);
        return 0;
    }
    // The series' parameters: a list with dates sets their SampleRate.
    set = series->params;
    while (series->MeanSignal(&set) == 1) {
    }
    return 0;
}

int TestOnXY(ParamSet* params) { return TestOnXY(params, nullptr); }

int TestOnXY(ParamSet* params, RunReport* out) {
    RunReport discarded;
    RunReport& report = out ? *out : discarded;
    ParamSet set = CommandSet(*params);
    WorkingFolderScope folder(set);
    if (!folder.ok()) {
        Tell(folder.error(), kTestOnXYTitle);
        return 0;
    }
    std::unique_ptr<TimeSerieMap> series = LoadSeries(set, SeriesCommand::Point, &report);
    if (!series) {
        if (report.stage == RunReport::Stage::ListTooShort)
            Tell(ShortListText(set, 1), kTestOnXYTitle);
        else if (report.stage == RunReport::Stage::BadDates)
            Tell(report.datesProblem, kTestOnXYTitle);
        return 0;
    }
    if (series->LoadedCount() == 0) {
        Tell(NoImageText(set, report), kTestOnXYTitle);
        return 0;
    }
    set = series->params;
    while (series->SignalAtPoint(&set) != 0) {
    }
    return 0;
}

namespace {

constexpr const char* kProcessAllTitle = "Process All points";

// GeoTIFF and COG results of an IDA series are placed by its IDA headers,
// which mean longitude and latitude; coordinates that cannot be degrees get no
// coordinate system. The warning names the series' reference image (the
// images of a consistent series share their placement).
std::string ResultCoordinateWarning(const TimeSerieMap& series, const ParamSet& set,
                                    orvi::run::ResultFormat format) {
    using Format = orvi::run::ResultFormat;
    if (series.HasGdalImages() || (format != Format::GTiff && format != Format::Cog)) return "";
    // (A series of IDA images comes from a list file, never from a raster.)
    if (orvi::NamesRaster(set.ListFileName)) return "";
    const ImageList list(set.ListFileName.c_str());
    const int reference = series.ReferenceIndex();
    if (reference < 0 || reference >= list.GetCount()) return "";
    const IDAmap& map = series.GetMap(reference);
    const orvi::raster::IdaPlacement placement{map.xref, map.yref, map.xcenter, map.ycenter, map.dx, map.dy};
    const std::string problem = orvi::raster::IdaCoordinatesProblem(
        orvi::raster::IdaGeoreference(map.GetWidth(), map.GetHeight(), placement));
    if (problem.empty()) return "";
    return "warning: " + list.GetFileName(reference) + ": " + problem + "; the result images have no coordinate system\n";
}

// A run refused because another one holds one of its folders; the box
// names the folder by its absolute path.
void ReportBusy(const ParamSet& set, const std::string& busy, bool interactive, RunReport& report) {
    report.stage = RunReport::Stage::Loaded;
    report.listFile = set.ListFileName;
    report.wholeMap = WholeMapStatistics();
    report.wholeMap.outcome = WholeMapStatistics::Outcome::Busy;
    report.wholeMap.busyFolder = busy;
    report.wholeMap.problem = "another run is working in the folder " + busy;
    if (interactive)
        orvi::platform::MessageBox(nullptr,
                                   "Another run is working in the folder " + AbsoluteName(busy) +
                                       ".\nWait until it ends, or run in another folder.",
                                   kProcessAllTitle, orvi::platform::Buttons::Ok);
}

// The whole-map run of a set: the folders are locked first, so a second run
// in them is refused before it loads anything.
// loadText: what reading the parameter file wrote to the trace streams,
// kept back until the folders are this run's (a refused run writes nothing).
void RunAllPoints(const ParamSet& set, WholeMapStart start, const orvi::run::RunOptions& given,
                  bool interactive, RunReport& report, TraceCapture* loadText = nullptr) {
    report.coordinateWarning.clear();
    // What an earlier run did is not this attempt's.
    report.wholeMap = WholeMapStatistics();
    RunLock lock;
    std::string busy, error;
    if (!lock.Acquire(TimeSerieMap::RunFileNames(set), busy, error) && !busy.empty()) {
        ReportBusy(set, busy, interactive, report);
        return;
    }
    // A resume checks its checkpoint before anything is loaded; the text the
    // loading writes is written by the interrupted run already (or again,
    // below, when the run restarts from the loading).
    RunCheckpoint checkpoint;
    auto refuse = [&report, &set](const std::string& why) {
        report.stage = RunReport::Stage::Loaded;
        report.listFile = set.ListFileName;
        report.wholeMap = WholeMapStatistics();
        report.wholeMap.outcome = WholeMapStatistics::Outcome::ResumeRefused;
        report.wholeMap.problem = why;
    };
    const std::string checkpointName = TimeSerieMap::CheckpointName(set);
    if (start == WholeMapStart::Resume) {
        const RunCheckpoint::ReadResult read = checkpoint.Read(checkpointName);
        if (read != RunCheckpoint::ReadResult::Read) {
            refuse(RunCheckpoint::DescribeUnusable(read, checkpointName));
            return;
        }
    }
    // The checkpoint of a run killed while renaming its results stays until
    // a run finishes the renames (TimeSerieMap::ProcessAll does, first).
    const bool unfinishedSave =
        start == WholeMapStart::Fresh && checkpoint.Load(checkpointName) && checkpoint.saving;
    // A resumed run wrote that text before its checkpoint already.
    if (loadText && start == WholeMapStart::Fresh) loadText->replay();
    if (start == WholeMapStart::Fresh && !unfinishedSave) TimeSerieMap::TakeLoadingCheckpoint(set);
    TraceCapture loadingText;
    std::unique_ptr<TimeSerieMap> series;
    {
        std::optional<TraceCapture::Scope> held;
        if (start == WholeMapStart::Resume) held.emplace(loadingText);
        series = LoadSeries(set, SeriesCommand::WholeMap, &report);
    }
    bool resume = start == WholeMapStart::Resume;
    if (resume && checkpoint.loading) {
        std::string problem;
        if (!TimeSerieMap::RewindToLoading(set, checkpoint, problem)) {
            refuse(problem);
            return;
        }
        loadingText.replay();
        resume = false;  // the run starts again from the loading
    }
    // A run that does not reach the whole map leaves no checkpoint of its
    // own; an interrupted run's checkpoint stays for a later resume.
    auto dropCheckpoint = [&checkpointName, resume, unfinishedSave] {
        if (!resume && !unfinishedSave) std::remove(checkpointName.c_str());
    };
    if (!series) {
        dropCheckpoint();
        return;
    }
    // With fewer than two images every profile would be missing: nothing to run.
    if (series->LoadedCount() < 2) {
        dropCheckpoint();
        report.stage = RunReport::Stage::TooFewImages;
        trace_err << "Process all points: " << series->LoadedCount() << " of " << series->GetCount()
                  << " images could be loaded; the whole map needs at least 2\n";
        return;
    }
    // Without an observer of the caller's, the run shows the progress
    // dialogs of whatever view the program installed.
    DialogProgress dialogs;
    orvi::run::RunOptions options = given;
    if (options.resultFormat == orvi::run::ResultFormat::Default) options.resultFormat = ResultFormatOf(set);
    options.resume = resume;
    if (!options.progress) options.progress = &dialogs;
    report.wholeMap = series->Run(options);
    report.coordinateWarning =
        ResultCoordinateWarning(*series, set, options.resultFormat);
}

}  // namespace

bool MakeResultsFolder(const ParamSet& set, std::string& created, std::string& message) {
    created.clear();
    const std::filesystem::path folder = std::filesystem::path(set.GenericFileName).parent_path();
    std::error_code error;
    if (folder.empty() || std::filesystem::exists(folder, error)) return true;
    if (!std::filesystem::create_directories(folder, error) && error) {
        message = "cannot create the results folder " + folder.string() + " (GenericFileName " +
                  set.GenericFileName + "): " + error.message();
        return false;
    }
    created = folder.string();
    return true;
}

bool CanResume(const ParamSet& set) {
    RunCheckpoint checkpoint;
    if (!checkpoint.Load(TimeSerieMap::CheckpointName(set))) return false;
    // The checkpoint names the parameter file as its run was given it: the
    // same file under another name (relative or absolute) counts.
    return !checkpoint.files.empty() &&
           AbsoluteName(checkpoint.files.front().name) == AbsoluteName(set.FileName);
}

namespace {

// The box at the end of Process All points: what the run did, with the
// warning icon when something needs the user's attention.
void TellHowTheRunEnded(const RunReport& report) {
    const WholeMapStatistics& run = report.wholeMap;
    using Outcome = WholeMapStatistics::Outcome;
    const bool clean = (run.outcome == Outcome::Completed && run.imagesFailed == 0 &&
                        UnstoredValueWarnings(run).empty() && report.coordinateWarning.empty()) ||
                       run.outcome == Outcome::Cancelled;
    const std::string created = report.createdResultsFolder.empty()
                                    ? ""
                                    : "The results folder " + AbsoluteName(report.createdResultsFolder) +
                                          " did not exist and was created.\n";
    Tell(DescribeWholeMapRun(run) + report.coordinateWarning + created, kProcessAllTitle,
         clean ? orvi::platform::Icon::Information : orvi::platform::Icon::Warning);
}

}  // namespace

int ProcessAllPoints(ParamSet* params) { return ProcessAllPoints(params, orvi::run::RunOptions()); }

int ProcessAllPoints(ParamSet* params, const orvi::run::RunOptions& options, RunReport* out) {
    RunReport discarded;
    RunReport& report = out ? *out : discarded;
    report = RunReport();
    ParamSet set = CommandSet(*params);
    WorkingFolderScope folder(set);
    if (!folder.ok()) {
        Tell(folder.error(), kProcessAllTitle);
        return 0;
    }
    // A results folder that does not exist is made, as the command line does;
    // the end box says so.
    std::string created, problem;
    if (!MakeResultsFolder(set, created, problem)) {
        Tell("The run did not start: " + problem + ".", kProcessAllTitle);
        return 0;
    }
    // A folder another run holds is said before anything is offered.
    {
        RunLock probe;
        std::string busy, error;
        if (!probe.Acquire(TimeSerieMap::RunFileNames(set), busy, error) && !busy.empty()) {
            ReportBusy(set, busy, true, report);
            return 0;
        }
    }
    WholeMapStart start = WholeMapStart::Fresh;
    if (CanResume(set)) {
        const orvi::platform::Answer answer = orvi::platform::MessageBox(
            nullptr,
            "An interrupted run of " + set.FileName +
                " can be resumed where it stopped.\nResume it? (No starts the run afresh.)",
            kProcessAllTitle, orvi::platform::Buttons::YesNo);
        if (answer == orvi::platform::Answer::Yes) start = WholeMapStart::Resume;
    }
    RunAllPoints(set, start, options, true, report);
    report.createdResultsFolder = created;
    switch (report.stage) {
    case RunReport::Stage::ListTooShort: Tell(ShortListText(set, 2), kProcessAllTitle); break;
    case RunReport::Stage::TooFewImages:
        Tell(WithUnreadable(std::to_string(report.loadedCount) + " of " + std::to_string(report.listCount) +
                            " images of the list " + AbsoluteName(set.ListFileName) +
                            " could be loaded; the whole map needs at least 2.",
                            report),
             kProcessAllTitle);
        break;
    case RunReport::Stage::Loaded:
        if (report.wholeMap.outcome != WholeMapStatistics::Outcome::Busy) TellHowTheRunEnded(report);
        break;
    case RunReport::Stage::BadDates: Tell(report.datesProblem, kProcessAllTitle); break;
    case RunReport::Stage::NotRun:
    case RunReport::Stage::LoadCancelled:
    case RunReport::Stage::Unreadable:
    case RunReport::Stage::OtherGrid: break;
    }
    return 0;
}

std::string UnstoredValueWarnings(const WholeMapStatistics& run) {
    std::string text;
    for (size_t r = 0; r < run.resultNames.size() && r < run.unstoredValues.size(); ++r) {
        const long unstored = run.unstoredValues[r];
        if (unstored == 0) continue;
        const long detected = r < run.detectedValues.size() ? run.detectedValues[r] : 0;
        text += "warning: " + run.resultNames[r] + ": " +
                (unstored == detected
                     ? "none of the " + std::to_string(detected) + " detected values fit"
                     : std::to_string(unstored) + " of the " + std::to_string(detected) +
                           " detected values do not fit") +
                " its value coding (m, b, Lower, Upper); they are stored as missing\n";
    }
    return text;
}

std::string DescribeWholeMapRun(const WholeMapStatistics& run) {
    using Outcome = WholeMapStatistics::Outcome;
    std::string text;
    switch (run.outcome) {
        case Outcome::Completed: {
            if (run.resultFiles.size() == 1 && run.imagesWritten > 1) {
                // One file holds every result (NetCDF).
                text = std::to_string(run.imagesWritten) + " results written to " +
                       AbsoluteName(run.resultFiles.front());
            } else {
                text = std::to_string(run.imagesWritten) + " result image" +
                       (run.imagesWritten == 1 ? "" : "s") + " written";
                if (!run.resultFiles.empty())
                    text += " in " + AbsoluteName(RunLock::FolderOf(run.resultFiles.front()));
            }
            text += ".\n";
            if (run.imagesFailed > 0)
                text += std::to_string(run.imagesFailed) + " could not be written (see stderr.txt)" +
                        (run.checkpointKept ? "; resuming the run writes them without detecting again" : "") +
                        ".\n";
            break;
        }
        case Outcome::Cancelled:
            text = "The run was cancelled";
            if (run.phase == WholeMapStatistics::Phase::TempFile)
                text += " while the temporary file tmp was written (line " +
                        std::to_string(run.tempLinesDone) + " of " + std::to_string(run.height) + ")";
            else if (run.phase == WholeMapStatistics::Phase::Saving)
                text += " before the results were saved";
            else
                text += " after " + std::to_string(run.linesDone) + " of " + std::to_string(run.height) +
                        " lines";
            text += "; no result image was replaced.\n";
            if (run.checkpointKept) text += "It can be resumed.\n";
            break;
        case Outcome::NothingProcessed:
            text = "No pixel could be processed: every profile has more than " +
                   std::to_string(run.maxMissing) +
                   " missing values. No result image was written; earlier results are untouched.\n";
            break;
        case Outcome::TempFileError:
            text = "The temporary file tmp could not be written or read (see stderr.txt); no result "
                   "image was replaced.\n";
            break;
        case Outcome::Busy:
        case Outcome::ResultError:
        case Outcome::ResumeRefused:
        case Outcome::InputError:
        case Outcome::OutOfMemory:
            text = "The run stopped: " + run.problem + ". No result image was replaced.\n";
            break;
        case Outcome::NotRun:
            return "The whole-map run did not start.\n";
    }
    if (!run.seasonYears.empty() && (run.linesDone > 0 || run.outcome == Outcome::Completed)) {
        text += "season-years";
        for (int label : run.seasonYears) text += " " + std::to_string(label);
        text += " (one season each; the counts are of pixel-years)\n";
    }
    if (run.linesDone > 0 || run.outcome == Outcome::Completed) {
        text += "pixels processed " + std::to_string(run.pixelsProcessed) + "\n";
        text += "seasons found " + std::to_string(run.seasonsFound) + "\n";
        text += "detection failures " + std::to_string(run.detectionFailures) + "\n";
        text += "skipped for missing data " + std::to_string(run.pixelsSkipped) + "\n";
        text += "pixels with dates filled " + std::to_string(run.pixelsFilled) + "\n";
    }
    if (run.outcome == Outcome::Completed) text += UnstoredValueWarnings(run);
    return text;
}

int RunWholeMap(const char* paramFile) {
    RunWholeMap(paramFile, WholeMapStart::Fresh);
    return 0;
}

void FollowWholeMap(const char* paramFile, const orvi::run::RunOptions& options) {
    ParamSet set;
    std::unique_ptr<TimeSerieMap> series;
    {
        TraceCapture quiet;
        TraceCapture::Scope scope(quiet);
        set.Load(paramFile);  // as process 0: a file that cannot be read leaves the defaults
        series = LoadSeries(set, SeriesCommand::WholeMap);
    }
    orvi::run::RunOptions followed = options;
    if (followed.resultFormat == orvi::run::ResultFormat::Default) followed.resultFormat = ResultFormatOf(set);
    if (series) series->SetRunOptions(followed);
    TimeSerieMap::FollowRun(series.get());
}

RunReport RunWholeMap(const char* paramFile, WholeMapStart start, const orvi::run::RunOptions& options) {
    RunReport report;
    ParamSet set;
    std::string name;
    if (paramFile) {
        name = paramFile;
    } else {
        name = orvi::platform::CurrentSettings().ReadString("Settings", "Recent", "New");
    }
    report.paramFile = name;
    TraceCapture loadText;
    {
        TraceCapture::Scope held(loadText);
        report.paramFileRead = set.Load(name.c_str()) != 0;
    }
    set = CommandSet(set);
    {
        WorkingFolderScope folder(set);
        if (folder.ok()) {
            RunAllPoints(set, start, options, false, report, &loadText);
        } else {
            loadText.replay();
            trace_err << folder.error() << "\n";
        }
    }
    // Remembered by its absolute name: a program started in another folder
    // finds the same file again.
    orvi::platform::CurrentSettings().WriteString("Settings", "Recent", set.FileName);
    return report;
}
