// The four run commands of the parameter dialog's Run menu, and the whole-map
// run of a parameter file, without any window of their own: progress goes
// through CProgDlg (whatever view the program installed), message and file
// dialogs through the platform popups, figures through the display hooks
// (IDAmap::SetDisplay, SetSignalDisplayHook). With none installed they run
// headless.
//
// Each command copies the given set at once and works on its copy; the
// caller's set is never changed. Every command returns 0.
#pragma once

#include "run/RunOptions.h"
#include "maps/TimeSerieMap.h"
#include "params/ParamSet.h"

#include <memory>
#include <string>
#include <vector>

// What a run command (or RunWholeMap) found, for the command line and the tests.
struct RunReport {
    enum class Stage {
        NotRun,         // nothing started yet
        ListTooShort,   // fewer list entries than the command needs: nothing loaded
        LoadCancelled,  // the user cancelled while the images loaded
        TooFewImages,   // fewer than two images loaded: the whole map was not run
        Unreadable,     // listed images cannot be read and the series was refused (or not
                        // gone on with): nothing was run
        OtherGrid,      // the dates are not on one grid and the series was refused
        BadDates,       // the list's calendar dates cannot date the series (datesProblem):
                        // nothing loaded
        Loaded,         // the series loaded and the command's work ran
    };
    Stage stage = Stage::NotRun;
    bool paramFileRead = true;   // RunWholeMap only: the parameter file could be read
    std::string paramFile;       // RunWholeMap only
    std::string listFile;        // ListFileName of the set
    int listCount = 0;           // entries of the image list
    int loadedCount = 0;         // images that loaded
    int referenceIndex = -1;     // the map whose grid and decoding the run uses (from 0)
    bool formatConsistent = false;
    // The listed images that could not be loaded (dates the list declares
    // "missing" are none of them): "image 5 (d05.img): REASON" each.
    std::vector<std::string> unreadableImages;
    // The first image whose grid differs from the first one's, and how
    // (GridDifference of the series); "" when all are on one grid.
    std::string gridDifference;
    // BadDates: why the list's dates cannot date the series, naming the list.
    std::string datesProblem;
    // A list with calendar dates: the day 1 of the profiles' days and of the
    // results' times ("2023-01-01"); "" for a list without dates.
    std::string dayOrigin;
    // A list with calendar dates whose median spacing is not the parameter
    // file's SampleRate: the sentence saying which SampleRate the detection
    // uses; "" otherwise.
    std::string sampleRateNote;
    // The most missing dates a profile of the series may have and still be
    // processed (MaxMissingDates of the set, for the list's length).
    int maxMissing = kDefaultMaxMissing;
    WholeMapStatistics wholeMap; // ProcessAllPoints only
    // ProcessAllPoints only: the results folder it created ("" when it existed).
    std::string createdResultsFolder;
    // ProcessAllPoints only: a line saying that the GeoTIFF or COG results of
    // an IDA series have no coordinate system because its IDA header's
    // coordinates cannot be degrees, naming the image; "" otherwise.
    std::string coordinateWarning;
};

// A run command: bound to a slot of the parameter dialog's Run menu.
using RunCommand = int (*)(ParamSet* params);

// "Test from &File": asks for a signal file (".sig") and processes its
// profile with display on, under the file's name.
int TestFromFile(ParamSet* params);
// "Test on &Mean": loads the series and processes the profile of the image
// means with display on. What the loading found goes to *report.
int TestOnMean(ParamSet* params);
int TestOnMean(ParamSet* params, RunReport* report);
// "Test on &X,Y": loads the series, then lets the user pick pixels on the
// first image and processes each picked profile with display on.
int TestOnXY(ParamSet* params);
int TestOnXY(ParamSet* params, RunReport* report);
// "Process &All points": loads the series (cancellable per image) and runs
// the whole map, writing the result images. When an interrupted run of the
// same parameter file left a checkpoint, a Yes/No box offers to resume it
// (Yes resumes, No starts afresh). A message box says how the run ended:
// images written and where, the counts, and the values a result image could
// not hold; a run refused because another one holds the folder says so.
// The run takes the options given (the default ones without); a null
// progress observer shows the progress dialogs of the view the program
// installed. What happened goes to *report.
int ProcessAllPoints(ParamSet* params);
int ProcessAllPoints(ParamSet* params, const orvi::run::RunOptions& options, RunReport* report = nullptr);

// The whole-map run of a parameter file with no dialog: loads the file into a
// new set (a file that cannot be read leaves the defaults, reported on
// trace_err), runs ProcessAllPoints on it, then writes the set's FileName to
// "Settings"/"Recent" of the current settings store. A null name takes the
// name stored under "Recent" (default "New"). Returns 0.
int RunWholeMap(const char* paramFile);
// The same with the run's options, continuing the interrupted run of the
// parameter file from its checkpoint (Resume) or starting afresh (Fresh,
// which removes a stale checkpoint); options.resume is set from `start`.
// Shows no message box of its own. Returns what happened.
enum class WholeMapStart { Fresh, Resume };
RunReport RunWholeMap(const char* paramFile, WholeMapStart start, const orvi::run::RunOptions& options = {});

// The part of a process other than 0 in the distributed whole-map run of a
// parameter file: loads the parameter file and the series without a word
// (process 0 traces them), then works what process 0 hands out until it
// ends the run (TimeSerieMap::FollowRun), with the options of process 0's run.
void FollowWholeMap(const char* paramFile, const orvi::run::RunOptions& options);

// A few lines telling what a whole-map run did, for the end of the dialog's
// run and for summaries: the images written and their folder, the counts,
// and a warning per result image whose value coding could not hold some (or
// all) of the detected values.
std::string DescribeWholeMapRun(const WholeMapStatistics& run);
// The warnings about values a result image could not hold, one line each
// ("" when every detected value was stored).
std::string UnstoredValueWarnings(const WholeMapStatistics& run);
// True when an interrupted run of the parameter file `set` left a checkpoint.
bool CanResume(const ParamSet& set);
// Creates the folder of the set's GenericFileName (a relative name from the
// current folder, which is the set's working folder during a command) when it
// does not exist; `created` then names it. False with a message when it
// cannot be created.
bool MakeResultsFolder(const ParamSet& set, std::string& created, std::string& message);


// The series loading shared by TestOnMean, TestOnXY and ProcessAllPoints:
// reads the set's image list and, when it has enough entries for the command,
// loads every image under the "Loading IDAmap" progress dialog (which
// receives the trace text meanwhile), checks the format and warns through a
// message box when it is not consistent. Returns the series, or null when the
// list is too short (TestOnXY then writes "Cancel detect\n" to trace_out) or
// the loading of a whole-map run was cancelled. What it found goes to
// *report (its paramFile and paramFileRead are kept).
// A list with calendar dates dates the series by them (the series' calendar)
// and its median spacing becomes the series' SampleRate (series->params),
// with a note on trace_out when the set's differs; dates that cannot date the
// series (some entries without, malformed, not increasing) stop it before
// any image is loaded (stage BadDates, the reason on trace_err).
enum class SeriesCommand { Mean, Point, WholeMap };

// What LoadSeries does with listed images that cannot be loaded, and with
// dates that are not on one grid. Process-wide. The default is the desktop's:
// a Yes/No box names the unreadable images (Yes goes on with their dates
// missing), and dates on other grids draw the format warning.
struct SeriesChecks {
    enum class Unreadable {
        Ask,      // the Yes/No box; No stops the command (stage Unreadable)
        Refuse,   // stage Unreadable at once, without a box
        Missing,  // their dates count as missing, without a box
    };
    Unreadable unreadable = Unreadable::Ask;
    bool refuseOtherGrid = false;  // stage OtherGrid instead of the format warning
};
void SetSeriesChecks(const SeriesChecks& checks);
// The result format the parameter file asks for (ResultFormat; Default when
// it sets none), which a whole-map run takes when its caller gives none.
orvi::run::ResultFormat ResultFormatOf(const ParamSet& set);
SeriesChecks GetSeriesChecks();
std::unique_ptr<TimeSerieMap> LoadSeries(const ParamSet& set, SeriesCommand command,
                                         RunReport* report = nullptr);

// The texts of the format warning.
inline constexpr const char* kFormatWarningText = "IDA serie error...";
inline constexpr const char* kFormatWarningTitle =
    "Some of images in the serie have different format";
// The title of the box about images that cannot be read.
inline constexpr const char* kUnreadableImagesTitle = "Some images of the series cannot be read";
// The title of the warning about an image the list names more than once.
inline constexpr const char* kRepeatedImagesTitle = "The image list names an image twice";
