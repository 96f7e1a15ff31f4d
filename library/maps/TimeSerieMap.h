// The series of IDA images of one run, one map per date in list order, the
// profiles built from it, and the entry points of the whole-map run that
// writes the result images.
//
// Map k (from 1) is dated (k - 1) * SampleRate + DayOfImage, or by the
// calendar dates of the list when it has some (see params/SeriesCalendar.h,
// the member calendar). Every profile the
// series builds is a SignalMatrix of N rows x 15 columns: column 1 the date,
// column 2 the value (MISSING_VALUE where missing).
//
// Grid and decoding. The reference map is the first map that loaded (the
// first map when none did): its height and width are the grid of the run, and
// its Lower, Upper, m and b decode every pixel byte. A map that does not cover
// a pixel of that grid (it failed to load, stands for a "missing" list entry,
// or is smaller) gives a missing sample there.
//
// A date may also be any raster GDAL reads (GeoTIFF, COG, NetCDF, ...): its
// first band, decoded by its own scale, offset, nodata and valid range. A
// series with such a date is a GDAL series: it is checked by grid,
// geotransform and coordinate system, its whole-map run reads the dates'
// lines directly (no "tmp") and writes georeferenced results (GeoTIFF by
// default).
//
// The series keeps the header of each map, not its pixels: profiles and the
// whole-map run read the lines they need from the files, so memory does not
// grow with the size of the images.
//
// The whole-map run (ProcessAll, WriteTempFile, FollowRun) is declared here,
// where the series' callers find it, and defined by the unit that runs it,
// library/wholemap: a program that calls it links orvi_wholemap. It works
// on worker threads across blocks of image lines, as its options say
// (RunOptions: threads, block lines, pixel trace, result format,
// checkpoints, resume, progress observer); its result images, "tmp" and the
// trace files are the same byte for byte whatever the number of threads and
// the block size; what it did is its report (GetStatistics).
#pragma once

#include "maps/DateSource.h"
#include "maps/IDAmap.h"
#include "run/RunOptions.h"
#include "run/WholeMapStatistics.h"
#include "matrix/Calcmat.h"
#include "params/ParamSet.h"
#include "params/SeriesCalendar.h"

#include <memory>
#include <string>
#include <vector>

namespace orvi::run {
struct RunCheckpoint;
}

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
    // The days of the dates: from the list's calendar dates when it has
    // some, else from SampleRate and DayOfImage (the default).
    orvi::SeriesCalendar calendar;

    // Appends the map of fileName: its header is read and checked (IDAmap::
    // LoadHeader), its pixels stay in the file. A file that cannot be loaded
    // leaves a 1 x 1 map that is not loaded (the load reports why on trace_err).
    // A raster GDAL reads is opened through GDAL instead.
    void AddMap(const std::string& fileName);
    // Appends one date of a list whose stacks were opened up
    // (orvi::ExpandSeriesDates): a file as AddMap does, or band `band` of a
    // stack or cube (sharing the GDAL dataset of the date before it when that
    // is another band of the same file).
    void AddDate(const orvi::SeriesDate& date);
    // Date k (from 0): the one list of the series' sources, whatever their
    // format (maps/DateSource.h).
    const orvi::DateSource& Source(int k) const { return *sources_[static_cast<size_t>(k)]; }
    // True when some date is a raster GDAL reads rather than an IDA image.
    bool HasGdalImages() const;
    // Compares every map with the first: height, width, yref, xref, dx, dy,
    // m, b, Lower, Upper and header bytes 22, 23 and 183. 1 when all agree
    // (or there is at most one map), else 0; the answer is also kept. A date
    // the list declares "missing" has no image to compare and is left out; a
    // file that failed to load is compared (as a 1 x 1 map) and differs.
    int CheckFormat();
    // The same comparison among the images that loaded: an image that failed
    // to load is an unreadable date (see LoadError), not a format difference.
    int CheckLoadedFormat();
    int IsFormatConsistent() const { return formatConsistent_; }
    // Why the series is not consistent: the first difference found, naming
    // the image ("image 2 (NAME) differs from image 1: size 512 x 128 against
    // 256 x 256"); "" otherwise.
    const std::string& FormatDifference() const { return formatDifference_; }
    // The first difference of grid (size, placement, geotransform, coordinate
    // system), which would mix pixels of different places; "" when every
    // compared image is on one grid (they may still differ in value coding).
    const std::string& GridDifference() const { return gridDifference_; }
    // Why image k (from 0) could not be loaded, as its reader said it
    // ("open d05.img failure", "cannot read d05.tif: ..."); "" when it loaded
    // or the list declares its date "missing".
    const std::string& LoadError(int k) const { return Source(k).LoadError(); }

    // The profile of the pixel at column x, line y, dated from the series'
    // parameters; maps that do not cover the pixel give MISSING_VALUE.
    matrix GetSignal(int x, int y) const;
    // The profile of the map means, dated from `dates` (not from the series'
    // parameters).
    matrix MeanProfile(const ParamSet& dates) const;

    // Shows the first map and lets the user pick a pixel (IDAmap::PickPoint);
    // when one is picked, processes its profile with display on under the
    // title PointTitle(x, y) and returns PickPoint's answer; 0 when
    // the window was closed without a pick.
    int SignalAtPoint(ParamSet* params);
    // The title of the figures of the pixel at column x, line y:
    // "Signal au coord (x,y)" with the numbers, e.g. "Signal au coord (12,3)".
    static std::string PointTitle(int x, int y);
    // Processes the profile of the map means with display on under the title
    // "Signal Moyen". Always 0.
    int MeanSignal(ParamSet* params);

    // The options of the next WriteTempFile and ProcessAll (threads, block
    // lines, pixel trace, result format, checkpoints, resume, who watches the
    // progress); the defaults until set.
    void SetRunOptions(const orvi::run::RunOptions& options) { options_ = options; }
    const orvi::run::RunOptions& GetRunOptions() const { return options_; }
    // ProcessAll with these options; its report.
    const WholeMapStatistics& Run(const orvi::run::RunOptions& options);

    // Writes the temporary file: height x width records (line 1 first, column
    // 1 first within a line) of N bytes, the pixel's raw byte in maps 1..N
    // (the reference map's Missing byte where a map does not cover it), as
    // the progress stage "Save to Temporary file". 1 when complete; 0 when the
    // user cancelled (the part written stays) or when the file could not be
    // created or written (reported on trace_err; the part written is removed).
    // Also sets the run's grid from the reference map.
    int WriteTempFile(const char* fileName);
    // The whole-map run: the temporary file, the result maps, the pixel loop
    // as the progress stage "Processing", then the result images. Cancelling
    // (or a temporary file that fails) writes no result image. Always 0; what
    // happened is in GetStatistics(). Needs at least two maps.
    int ProcessAll();
    // The checkpoint file of a run with these parameters.
    static std::string CheckpointName(const ParamSet& params);
    // The names whose folders a run with these parameters locks: "tmp", the
    // selected result images and the checkpoint.
    static std::vector<std::string> RunFileNames(const ParamSet& params);
    // The checkpoint a run command takes before it loads the series, so that
    // a run killed while loading can be resumed too; false when it cannot be
    // written.
    static bool TakeLoadingCheckpoint(const ParamSet& params);
    // A resume from a loading checkpoint: checks that the parameter file and
    // the list did not change (else false with the reason) and cuts the
    // trace files back to the checkpoint.
    static bool RewindToLoading(const ParamSet& params, const orvi::run::RunCheckpoint& checkpoint,
                                std::string& problem);

    // A distributed run (several processes started by mpirun or srun): every
    // process loads the series (headers only); process 0 runs ProcessAll and
    // is the only one to lock, write "tmp", the results, the trace files and
    // checkpoints. The others call FollowRun with the series they loaded
    // (null when they could not), given the options of process 0's run
    // (SetRunOptions): it works the blocks of each phase that
    // process 0 hands out, sending their work back, until process 0 calls
    // EndFollowers. An image that some process cannot read (or reads
    // otherwise than process 0) stops the run with one message, on process 0.
    static void FollowRun(TimeSerieMap* series);
    static void EndFollowers();

    int GetCount() const { return static_cast<int>(sources_.size()); }
    // True when map k (from 0) stands for a list entry "missing".
    bool IsDeclaredMissing(int k) const;
    // Map k, from 0: its IDA header (its pixels are read from its file); a
    // date of another format has a new header that is not loaded.
    const IDAmap& GetMap(int k) const { return Source(k).Header(); }
    // Index (from 0) of the reference map; -1 when the series is empty.
    int ReferenceIndex() const;
    // Number of maps that loaded.
    int LoadedCount() const;
    // True when image k (from 0) loaded (an IDA header or a GDAL raster).
    bool IsImageLoaded(int k) const;
    // The lines and columns of image k (from 0).
    int ImageHeight(int k) const;
    int ImageWidth(int k) const;
    // Grid of the run, filled by WriteTempFile from the reference map.
    int GetHeight() const { return height_; }
    int GetWidth() const { return width_; }

    const WholeMapStatistics& GetStatistics() const { return statistics_; }

    // The index of the map whose header the results copy.
    int TemplateIndex() const;
    // The georeference of image k (from 0): a GDAL raster's, or the one an
    // IDA header gives (geographic WGS 84).
    orvi::raster::Georeference ImageGeoreference(int k) const;
    // The values of lines first..first+count-1 (from 1) of every date, pixel
    // after pixel (the N dates of a pixel together), as "tmp" holds bytes,
    // on the run's grid (GetWidth()); MISSING_VALUE where a date has none.
    bool ReadGdalSeriesBlock(int first, int count, std::vector<double>& records,
                              std::vector<double>& buffer, std::string& error) const;

private:
    // Sets the run's grid from the reference image.
    void UseRunGrid();
    int CompareFormats(bool withUnloaded);
    int CheckGdalFormat(bool withUnloaded);
    // Reads lines first..first+count-1 (from 1) of image k as values into out
    // (count x width_ values; MISSING_VALUE where the image has none).
    bool ReadValueLines(int k, int first, int count, double* out, std::vector<double>& buffer,
                        std::string& error) const;
    bool MapCovers(int k, int x, int y) const;
    bool ReadByte(int k, int x, int y, unsigned char& byte) const;
    double MapMean(int k) const;

    // The dates, in list order (an IDA header, or a GDAL band): pixels stay
    // in the files.
    std::vector<std::unique_ptr<orvi::DateSource>> sources_;
    std::string formatDifference_;
    std::string gridDifference_;
    orvi::run::RunOptions options_;
    int height_ = 0;
    int width_ = 0;
    int formatConsistent_ = 0;
    WholeMapStatistics statistics_;
};

