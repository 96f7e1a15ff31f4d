// The series of IDA images of one run, one map per date in list order, and
// the whole-map run that writes the result images.
//
// Map k (from 1) is dated (k - 1) * SampleRate + DayOfImage. Every profile the
// series builds is a SignalMatrix of N rows x 15 columns: column 1 the date,
// column 2 the value (MISSING_VALUE where missing).
//
// Grid and decoding. The reference map is the first map that loaded (the
// first map when none did): its height and width are the grid of the run, and
// its Lower, Upper, m and b decode every pixel byte. A map that does not cover
// a pixel of that grid (it failed to load, stands for a "missing" list entry,
// or is smaller) gives a missing sample there.
//
// The whole-map run works on worker threads across image lines (see
// SetThreadCount); its result images, "tmp" and the trace files are the same
// byte for byte whatever the number of threads.
#pragma once

#include "maps/IDAmap.h"
#include "matrix/Calcmat.h"
#include "params/ParamSet.h"

#include <string>
#include <vector>

// What the last whole-map run did, for summaries.
struct WholeMapStatistics {
    enum class Outcome {
        NotRun,         // ProcessAll was not called (or not yet finished)
        Completed,      // every line processed; results saved (see imagesFailed)
        Cancelled,      // the user cancelled; no result image written
        TempFileError,  // "tmp" could not be created, written or read; no result image
    };
    Outcome outcome = Outcome::NotRun;
    int height = 0;
    int width = 0;
    int dates = 0;
    long linesDone = 0;         // lines whose pixels were all handled
    long pixelsProcessed = 0;   // profiles given to the detection
    long seasonsFound = 0;      // of those, profiles with a season
    long detectionFailures = 0; // of those, profiles without a season
    long pixelsSkipped = 0;     // profiles with more than 3 missing values
    int imagesWritten = 0;      // result images saved
    int imagesFailed = 0;       // result images that could not be saved
    std::vector<std::string> resultFiles;  // the names of the images written
};

class TimeSerieMap {
public:
    // Profiles with more missing values than this are not processed.
    static constexpr int kMaxMissing = 3;
    static constexpr int kSignalColumns = 15;
    static constexpr const char* kTempFileName = "tmp";

    TimeSerieMap();
    virtual ~TimeSerieMap();
    TimeSerieMap(const TimeSerieMap&) = delete;
    TimeSerieMap& operator=(const TimeSerieMap&) = delete;

    // The run's parameters; the run command assigns its own set here.
    ParamSet params;

    // Appends a map loaded from fileName. A file that cannot be loaded leaves
    // a 1 x 1 map that is not loaded (the load reports why on trace_err).
    void AddMap(const std::string& fileName);
    // Compares every map with the first: height, width, yref, xref, dx, dy,
    // m, b, Lower, Upper and header bytes 22, 23 and 183. 1 when all agree
    // (or there is one map), else 0; the answer is also kept.
    int CheckFormat();
    int IsFormatConsistent() const { return formatConsistent_; }

    // The profile of the pixel at column x, line y, dated from the series'
    // parameters; maps that do not cover the pixel give MISSING_VALUE.
    matrix GetSignal(int x, int y) const;
    // The profile of the map means, dated from `dates` (not from the series'
    // parameters).
    matrix MeanProfile(const ParamSet& dates) const;

    // Shows the first map and lets the user pick a pixel (IDAmap::PickPoint);
    // when one is picked, processes its profile with display on under the
    // title "Signal au coord (x,y)" and returns PickPoint's answer; 0 when
    // the window was closed without a pick.
    int SignalAtPoint(ParamSet* params);
    // Processes the profile of the map means with display on under the title
    // "Signal Moyen". Always 0.
    int MeanSignal(ParamSet* params);

    // Writes the temporary file: height x width records (line 1 first, column
    // 1 first within a line) of N bytes, the pixel's raw byte in maps 1..N
    // (the reference map's Missing byte where a map does not cover it), under
    // a "Save to Temporary file" progress dialog. 1 when complete; 0 when the
    // user cancelled (the part written stays) or when the file could not be
    // created or written (reported on trace_err; the part written is removed).
    // Also sets the run's grid from the reference map.
    int WriteTempFile(const char* fileName);
    // The whole-map run: the temporary file, the result maps, the pixel loop
    // under a "Processing" progress dialog, then the result images. Cancelling
    // (or a temporary file that fails) writes no result image. Always 0; what
    // happened is in GetStatistics(). Needs at least two maps.
    int ProcessAll();

    int GetCount() const { return static_cast<int>(maps_.size()); }
    // Map k, from 0.
    const IDAmap& GetMap(int k) const { return maps_[static_cast<size_t>(k)]; }
    // Index (from 0) of the reference map; -1 when the series is empty.
    int ReferenceIndex() const;
    // Number of maps that loaded.
    int LoadedCount() const;
    // Grid of the run, filled by WriteTempFile from the reference map.
    int GetHeight() const { return height_; }
    int GetWidth() const { return width_; }

    const WholeMapStatistics& GetStatistics() const { return statistics_; }

    // Worker threads of the whole-map run: 1 runs the pixel loop on the
    // calling thread; 0 (the default) uses every core. Process-wide.
    static void SetThreadCount(int threads);
    static int GetThreadCount();
    // The number of threads a run will use now (0 resolved to the cores).
    static int EffectiveThreadCount();

private:
    struct LineContext;
    class ResultSet;

    // The index of the map whose header the results copy.
    int TemplateIndex() const;
    bool MapCovers(int k, int x, int y) const;

    std::vector<IDAmap> maps_;
    int height_ = 0;
    int width_ = 0;
    int formatConsistent_ = 0;
    WholeMapStatistics statistics_;
};

// The statistics of the last whole-map run of the process (any series), kept
// after the series is gone, for the command line's summary.
const WholeMapStatistics& LastWholeMapStatistics();
void ResetLastWholeMapStatistics();
