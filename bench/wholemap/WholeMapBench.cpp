// Whole-map run benchmark: makes a synthetic series (1000 x 1000 pixels, 36
// dates by default) in a temporary folder, then runs the whole map once per
// thread count, each run in its own child process so that its peak memory is
// its own. Prints, per thread count, the time of each phase, pixels per
// second and per CPU-second, the peak resident memory (VmHWM) and the peak
// anonymous memory (RssAnon, sampled from /proc/self/status while the run
// works), against the targets. The run streams: its memory must not grow with
// the image size. The same series is run as IDA images and as Int16 GeoTIFF
// products (tiled, compressed, with a scale factor and nodata, read through
// GDAL), so that the cost of GDAL input is measured against IDA input, and,
// on request, as one multi-band GeoTIFF stack of the same dates (each band a
// date, read by blocks of lines like single files) or as one CF NetCDF cube
// of them (a variable over time, y and x whose time axis dates the series,
// loaded as `orvi run` loads a cube named by ListFileName).
//
//   bench_wholemap [--size W H] [--dates N] [--threads LIST] [--series ida,geotiff,stack,cube]
//                  [--cube-chunks T,Y,X|contiguous] [--repeat K] [--pixel-trace on|off]
//                  [--more-quantities] [--season2] [--keep]
//
// Each thread count runs K times (default 3); the fastest run is shown.
#include "ExampleWriter.h"
#include "GeoTiffExample.h"
#include "entry/RunCommands.h"
#include "maps/TimeSerieMap.h"
#include "params/SeasonQuantities.h"
#include "trace/TraceStream.h"

#include <cpl_string.h>
#include <gdal.h>
#include <netcdf.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool pixel_trace = true;  // --pixel-trace on|off

struct Figures {
    double loadSeconds = 0;
    double runSeconds = 0;
    long pixels = 0;
    long processed = 0;
    long skipped = 0;
    double cpuSeconds = 0;  // user + system time of the run, all threads
    double tempSeconds = 0, pixelSeconds = 0, saveSeconds = 0;
    long maxRssKiB = 0;
    long maxAnonKiB = 0;
    long long maxCacheBytes = 0;  // the most GDAL's block cache held
    int outcome = 0;
};

// A field of /proc/self/status in KiB ("VmHWM", "RssAnon"); 0 when absent.
long StatusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return 0;
}

// Samples the anonymous resident memory, and what GDAL's block cache holds,
// every few milliseconds while alive.
class AnonSampler {
public:
    AnonSampler() : thread_([this] {
        while (!stop_) {
            long now = StatusKiB("RssAnon");
            if (now > peak_) peak_ = now;
            const long long cached = GDALGetCacheUsed64();
            if (cached > cachePeak_) cachePeak_ = cached;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }) {}
    long long CachePeak() const { return cachePeak_; }
    ~AnonSampler() { Stop(); }
    long Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return peak_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> peak_{0};
    std::atomic<long long> cachePeak_{0};
    std::thread thread_;
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// --more-quantities: every opt-in result the result format can hold is asked
// for too (IDA results: not the integrals and rates), and the quality band.
bool moreQuantities = false;
// --season2: the second season of every result asked for.
bool secondSeason = false;

void AskForMoreQuantities(ParamSet& params, orvi::run::ResultFormat results, bool geotiff) {
    const bool ida = results == orvi::run::ResultFormat::Ida ||
                     (results == orvi::run::ResultFormat::Default && !geotiff);
    for (const orvi::SeasonQuantity& quantity : orvi::kSeasonQuantityTable)
        if (quantity.optIn && !(ida && quantity.ida == orvi::IdaCoding::None)) params.*quantity.flag = 1;
    params.ProcQualityBand = 1;
}

enum class Kind { Ida, GeoTiff, Stack, Cube };
constexpr const char* kStackName = "stack.tif";
constexpr const char* kCubeName = "cube.nc";
// The cube's time axis starts on 1 January of this year, so that its dates
// give the days the single files have (day = (k - 1) x SampleRate + DayOfImage).
constexpr const char* kCubeOrigin = "2001-01-01";

// How the cube's variable is stored: chunks of T dates x Y lines x X columns,
// DEFLATE level 1 (the layout of a compressed cube); all zero: contiguous and
// uncompressed (what a NetCDF writer gives without encoding options).
struct CubeLayout {
    size_t dates = 1, lines = 256, columns = 256;
    bool Contiguous() const { return dates == 0; }
};
CubeLayout cubeLayout;

// The first GeoTIFF date of the example that is not missing: the model whose
// grid, georeference and coding the stack and the cube take. Null with a reason.
GDALDatasetH OpenModelDate(const orvi::example::ExampleSetup& setup, std::string* error) {
    GDALAllRegister();
    const int first = setup.missingDate == 1 ? 2 : 1;
    GDALDatasetH model = GDALOpen(orvi::example::GeoTiffImageName(setup, first).c_str(), GA_ReadOnly);
    if (!model) *error = "cannot open the GeoTIFF example";
    return model;
}

// The GeoTIFF example's dates as one Int16 stack in the current folder (tiled
// 256 x 256, DEFLATE, pixel-interleaved as stacks usually are): band k is
// date k, the missing date a band of nodata. False with a reason.
bool WriteStack(const orvi::example::ExampleSetup& setup, std::string* error) {
    GDALDatasetH model = OpenModelDate(setup, error);
    if (!model) return false;
    const int width = GDALGetRasterXSize(model), height = GDALGetRasterYSize(model);
    CPLStringList options;
    for (const char* option : {"TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256", "COMPRESS=DEFLATE", "BIGTIFF=IF_SAFER"})
        options.AddString(option);
    GDALDatasetH stack = GDALCreate(GDALGetDriverByName("GTiff"), kStackName, width, height, setup.shape.dates,
                                    GDT_Int16, options.List());
    if (!stack) {
        GDALClose(model);
        *error = "cannot create the stack";
        return false;
    }
    double transform[6];
    if (GDALGetGeoTransform(model, transform) == CE_None) GDALSetGeoTransform(stack, transform);
    GDALSetProjection(stack, GDALGetProjectionRef(model));
    GDALRasterBandH modelBand = GDALGetRasterBand(model, 1);
    int has = 0;
    const double nodata = GDALGetRasterNoDataValue(modelBand, &has);
    std::vector<int16_t> lines;
    bool ok = true;
    for (int date = 1; date <= setup.shape.dates && ok; ++date) {
        GDALRasterBandH band = GDALGetRasterBand(stack, date);
        GDALSetRasterScale(band, GDALGetRasterScale(modelBand, nullptr));
        GDALSetRasterOffset(band, GDALGetRasterOffset(modelBand, nullptr));
        if (has) GDALSetRasterNoDataValue(band, nodata);
        GDALDatasetH source = date == setup.missingDate
                                  ? nullptr
                                  : GDALOpen(orvi::example::GeoTiffImageName(setup, date).c_str(), GA_ReadOnly);
        for (int line = 0; line < height && ok; line += 256) {
            const int count = std::min(256, height - line);
            lines.assign(static_cast<size_t>(count) * width, static_cast<int16_t>(has ? nodata : 0));
            if (source)
                ok = GDALRasterIO(GDALGetRasterBand(source, 1), GF_Read, 0, line, width, count, lines.data(), width,
                                  count, GDT_Int16, 0, 0) == CE_None;
            ok = ok && GDALRasterIO(band, GF_Write, 0, line, width, count, lines.data(), width, count, GDT_Int16, 0,
                                    0) == CE_None;
        }
        if (source) GDALClose(source);
    }
    GDALClose(model);
    GDALClose(stack);
    if (!ok) *error = "cannot write the stack";
    return ok;
}

// A failed netCDF call: the reason, once.
bool NcOk(int status, const char* what, std::string* error) {
    if (status == NC_NOERR) return true;
    if (error->empty()) *error = std::string("cannot write the cube: ") + what + ": " + nc_strerror(status);
    return false;
}

bool NcText(int file, int var, const char* name, const std::string& value, std::string* error) {
    return NcOk(nc_put_att_text(file, var, name, value.size(), value.c_str()), name, error);
}

// The GeoTIFF example's dates as one CF-1.8 NetCDF-4 cube in the current
// folder: variable "ndvi" (time, y, x), Int16 with scale_factor, _FillValue
// and valid_range as the GeoTIFFs have them, a time axis "days since
// 2001-01-01" giving each date its day, latitude and longitude of the pixel
// centres and a "crs" grid mapping. The missing date is a time step of
// fill values. False with a reason.
bool WriteCube(const orvi::example::ExampleSetup& setup, std::string* error) {
    GDALDatasetH model = OpenModelDate(setup, error);
    if (!model) return false;
    const int width = GDALGetRasterXSize(model), height = GDALGetRasterYSize(model);
    const int dates = setup.shape.dates;
    double transform[6] = {0, 1, 0, 0, 0, -1};
    GDALGetGeoTransform(model, transform);
    GDALRasterBandH modelBand = GDALGetRasterBand(model, 1);
    int has = 0;
    const double nodataValue = GDALGetRasterNoDataValue(modelBand, &has);
    const int16_t fill = static_cast<int16_t>(has ? nodataValue : orvi::example::kGeoTiffNodata);
    const double scale = GDALGetRasterScale(modelBand, nullptr);
    std::string wkt = GDALGetProjectionRef(model);

    int file = -1;
    if (!NcOk(nc_create(kCubeName, NC_CLOBBER | NC_NETCDF4, &file), "the file", error)) {
        GDALClose(model);
        return false;
    }
    bool ok = true;
    int dimTime = -1, dimY = -1, dimX = -1;
    ok = ok && NcOk(nc_def_dim(file, "time", static_cast<size_t>(dates), &dimTime), "time", error);
    ok = ok && NcOk(nc_def_dim(file, "y", static_cast<size_t>(height), &dimY), "y", error);
    ok = ok && NcOk(nc_def_dim(file, "x", static_cast<size_t>(width), &dimX), "x", error);
    int varTime = -1, varY = -1, varX = -1, varCrs = -1, varNdvi = -1;
    ok = ok && NcOk(nc_def_var(file, "time", NC_DOUBLE, 1, &dimTime, &varTime), "time", error);
    ok = ok && NcText(file, varTime, "standard_name", "time", error);
    ok = ok && NcText(file, varTime, "units", std::string("days since ") + kCubeOrigin, error);
    ok = ok && NcText(file, varTime, "calendar", "standard", error);
    ok = ok && NcOk(nc_def_var(file, "y", NC_DOUBLE, 1, &dimY, &varY), "y", error);
    ok = ok && NcText(file, varY, "standard_name", "latitude", error);
    ok = ok && NcText(file, varY, "units", "degrees_north", error);
    ok = ok && NcOk(nc_def_var(file, "x", NC_DOUBLE, 1, &dimX, &varX), "x", error);
    ok = ok && NcText(file, varX, "standard_name", "longitude", error);
    ok = ok && NcText(file, varX, "units", "degrees_east", error);
    ok = ok && NcOk(nc_def_var(file, "crs", NC_INT, 0, nullptr, &varCrs), "crs", error);
    ok = ok && NcText(file, varCrs, "grid_mapping_name", "latitude_longitude", error);
    ok = ok && NcText(file, varCrs, "crs_wkt", wkt, error);
    ok = ok && NcText(file, varCrs, "spatial_ref", wkt, error);
    const int dims[3] = {dimTime, dimY, dimX};
    ok = ok && NcOk(nc_def_var(file, "ndvi", NC_SHORT, 3, dims, &varNdvi), "ndvi", error);
    if (ok && !cubeLayout.Contiguous()) {
        const size_t chunks[3] = {std::min(cubeLayout.dates, static_cast<size_t>(dates)),
                                  std::min(cubeLayout.lines, static_cast<size_t>(height)),
                                  std::min(cubeLayout.columns, static_cast<size_t>(width))};
        // Written date by date: the cache keeps a row of chunks of every
        // date until the row is complete, so that no chunk is compressed twice.
        const size_t across = (static_cast<size_t>(width) + chunks[2] - 1) / chunks[2];
        const size_t rowBytes = 2 * chunks[0] * chunks[1] * across * chunks[2] * sizeof(int16_t);
        ok = NcOk(nc_def_var_chunking(file, varNdvi, NC_CHUNKED, chunks), "chunks", error) &&
             NcOk(nc_def_var_deflate(file, varNdvi, 1, 1, 1), "compression", error) &&
             NcOk(nc_set_var_chunk_cache(file, varNdvi, std::max<size_t>(rowBytes, 16u << 20), 4133, 0.75f),
                  "the chunk cache", error);
    } else if (ok) {
        ok = NcOk(nc_def_var_chunking(file, varNdvi, NC_CONTIGUOUS, nullptr), "layout", error);
    }
    ok = ok && NcOk(nc_def_var_fill(file, varNdvi, 0, &fill), "_FillValue", error);
    ok = ok && NcOk(nc_put_att_double(file, varNdvi, "scale_factor", NC_DOUBLE, 1, &scale), "scale_factor", error);
    const int16_t range[2] = {orvi::example::kGeoTiffValidMin, orvi::example::kGeoTiffValidMax};
    ok = ok && NcOk(nc_put_att_short(file, varNdvi, "valid_range", NC_SHORT, 2, range), "valid_range", error);
    ok = ok && NcText(file, varNdvi, "long_name", "vegetation index", error);
    ok = ok && NcText(file, varNdvi, "grid_mapping", "crs", error);
    ok = ok && NcText(file, NC_GLOBAL, "Conventions", "CF-1.8", error);
    ok = ok && NcOk(nc_enddef(file), "the header", error);

    std::vector<double> values;
    for (int date = 1; date <= dates; ++date)
        values.push_back((date - 1) * setup.shape.sample_rate + setup.shape.first_day - 1);
    ok = ok && NcOk(nc_put_var_double(file, varTime, values.data()), "time", error);
    values.clear();
    for (int line = 0; line < height; ++line) values.push_back(transform[3] + (line + 0.5) * transform[5]);
    ok = ok && NcOk(nc_put_var_double(file, varY, values.data()), "y", error);
    values.clear();
    for (int column = 0; column < width; ++column) values.push_back(transform[0] + (column + 0.5) * transform[1]);
    ok = ok && NcOk(nc_put_var_double(file, varX, values.data()), "x", error);

    // Date by date, 256 lines at a time (the chunks' rows when chunked).
    const int rows = cubeLayout.Contiguous() ? 256 : static_cast<int>(std::min<size_t>(cubeLayout.lines, height));
    std::vector<int16_t> lines;
    for (int date = 1; date <= dates && ok; ++date) {
        GDALDatasetH source = date == setup.missingDate
                                  ? nullptr
                                  : GDALOpen(orvi::example::GeoTiffImageName(setup, date).c_str(), GA_ReadOnly);
        for (int line = 0; line < height && ok; line += rows) {
            const int count = std::min(rows, height - line);
            lines.assign(static_cast<size_t>(count) * width, fill);
            if (source &&
                GDALRasterIO(GDALGetRasterBand(source, 1), GF_Read, 0, line, width, count, lines.data(), width,
                             count, GDT_Int16, 0, 0) != CE_None) {
                *error = "cannot read the GeoTIFF example";
                ok = false;
            }
            const size_t start[3] = {static_cast<size_t>(date - 1), static_cast<size_t>(line), 0};
            const size_t counts[3] = {1, static_cast<size_t>(count), static_cast<size_t>(width)};
            ok = ok && NcOk(nc_put_vara_short(file, varNdvi, start, counts, lines.data()), "ndvi", error);
        }
        if (source) GDALClose(source);
    }
    const int closed = nc_close(file);
    ok = ok && NcOk(closed, "closing", error);
    GDALClose(model);
    return ok;
}

// Loads the series and runs the whole map in this (child) process.
Figures RunOnce(const orvi::example::ExampleSetup& setup, Kind kind, int threads,
                orvi::run::ResultFormat results) {
    Figures f;
    auto started = std::chrono::steady_clock::now();
    ParamSet params;
    params.Load((setup.name + ".ini").c_str());
    if (moreQuantities) AskForMoreQuantities(params, results, kind != Kind::Ida);
    if (secondSeason) params.Season2 = 1;
    std::unique_ptr<TimeSerieMap> loaded;
    if (kind == Kind::Cube) {
        // Named by ListFileName as a user names a cube: its dates come from
        // its time axis.
        params.ListFileName = kCubeName;
        loaded = LoadSeries(params, SeriesCommand::WholeMap);
        if (!loaded) return f;  // outcome 0: the run failed
    } else {
        loaded = std::make_unique<TimeSerieMap>();
        loaded->params = params;
        for (int date = 1; date <= setup.shape.dates; ++date) {
            if (kind == Kind::Stack)
                loaded->AddDate({kStackName, date, "", kStackName});
            else
                loaded->AddMap(date == setup.missingDate  ? "missing"
                               : kind == Kind::GeoTiff ? orvi::example::GeoTiffImageName(setup, date)
                                                       : orvi::example::ImageName(setup, date));
        }
        loaded->CheckFormat();
    }
    TimeSerieMap& series = *loaded;
    f.loadSeconds = Seconds(started);
    started = std::chrono::steady_clock::now();
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    AnonSampler sampler;
    orvi::run::RunOptions options;
    options.threads = threads;
    options.resultFormat = results;
    options.pixelTrace = pixel_trace;
    series.Run(options);
    f.runSeconds = Seconds(started);
    f.maxAnonKiB = sampler.Stop();
    f.maxCacheBytes = sampler.CachePeak();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    auto cpu = [](const rusage& u) {
        return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    f.cpuSeconds = cpu(after) - cpu(before);
    const WholeMapStatistics& s = series.GetStatistics();
    f.pixels = static_cast<long>(s.height) * s.width;
    f.processed = s.pixelsProcessed;
    f.skipped = s.pixelsSkipped;
    f.outcome = s.outcome == WholeMapStatistics::Outcome::Completed ? 1 : 0;
    f.tempSeconds = s.tempSeconds;
    f.pixelSeconds = s.pixelSeconds;
    f.saveSeconds = s.saveSeconds;
    trace_out.close();
    trace_err.close();
    f.maxRssKiB = StatusKiB("VmHWM");
    return f;
}

bool RunInChild(const orvi::example::ExampleSetup& setup, Kind kind, int threads,
                orvi::run::ResultFormat results, Figures& figures) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        close(fds[0]);
        Figures f = RunOnce(setup, kind, threads, results);
        ssize_t written = write(fds[1], &f, sizeof f);
        _exit(written == static_cast<ssize_t>(sizeof f) ? 0 : 1);
    }
    close(fds[1]);
    ssize_t got = read(fds[0], &figures, sizeof figures);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return got == static_cast<ssize_t>(sizeof figures) && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// "ida", "gtiff" or "cog"; false for another word.
bool ParseResults(const std::string& word, orvi::run::ResultFormat& format) {
    if (word == "ida") format = orvi::run::ResultFormat::Ida;
    else if (word == "gtiff") format = orvi::run::ResultFormat::GTiff;
    else if (word == "cog") format = orvi::run::ResultFormat::Cog;
    else return false;
    return true;
}

const char* ResultsName(orvi::run::ResultFormat format) {
    switch (format) {
        case orvi::run::ResultFormat::Ida: return "IDA results";
        case orvi::run::ResultFormat::GTiff: return "GeoTIFF results";
        case orvi::run::ResultFormat::Cog: return "COG results";
        case orvi::run::ResultFormat::NetCdf: return "NetCDF results";
        case orvi::run::ResultFormat::Default: break;
    }
    return "results in the series' default format";
}

}  // namespace

int main(int argc, char** argv) {
    orvi::example::ExampleSetup setup;
    setup.shape.width = 1000;
    setup.shape.height = 1000;
    setup.shape.dates = 36;
    setup.name = "bench";
    std::vector<int> threadCounts = {1, 2};
    std::vector<std::string> kinds = {"ida", "geotiff"};
    // Default: IDA results for an IDA series, GeoTIFF for a GeoTIFF one.
    std::vector<orvi::run::ResultFormat> resultFormats = {orvi::run::ResultFormat::Default};
    int repeat = 3;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--size" && i + 2 < argc) {
            setup.shape.width = std::atoi(argv[++i]);
            setup.shape.height = std::atoi(argv[++i]);
        } else if (arg == "--dates" && i + 1 < argc) {
            setup.shape.dates = std::atoi(argv[++i]);
        } else if (arg == "--threads" && i + 1 < argc) {
            threadCounts.clear();
            std::stringstream list(argv[++i]);
            for (std::string item; std::getline(list, item, ',');) threadCounts.push_back(std::atoi(item.c_str()));
        } else if (arg == "--repeat" && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--series" && i + 1 < argc) {
            kinds.clear();
            std::stringstream list(argv[++i]);
            for (std::string item; std::getline(list, item, ',');) {
                if (item != "ida" && item != "geotiff" && item != "stack" && item != "cube") {
                    std::fprintf(stderr, "bench_wholemap: --series takes ida, geotiff, stack and/or cube\n");
                    return 2;
                }
                kinds.push_back(item);
            }
        } else if (arg == "--cube-chunks" && i + 1 < argc) {
            const std::string text = argv[++i];
            unsigned long t = 0, y = 0, x = 0;
            if (text == "contiguous") {
                cubeLayout = {0, 0, 0};
            } else if (std::sscanf(text.c_str(), "%lu,%lu,%lu", &t, &y, &x) == 3 && t > 0 && y > 0 && x > 0) {
                cubeLayout = {t, y, x};
            } else {
                std::fprintf(stderr, "bench_wholemap: --cube-chunks takes T,Y,X (all above 0) or contiguous\n");
                return 2;
            }
        } else if (arg == "--results" && i + 1 < argc) {
            resultFormats.clear();
            std::stringstream list(argv[++i]);
            for (std::string item; std::getline(list, item, ',');) {
                orvi::run::ResultFormat format;
                if (!ParseResults(item, format)) {
                    std::fprintf(stderr, "bench_wholemap: --results takes ida, gtiff and/or cog\n");
                    return 2;
                }
                resultFormats.push_back(format);
            }
        } else if (arg == "--pixel-trace" && i + 1 < argc) {
            pixel_trace = std::string(argv[++i]) != "off";
        } else if (arg == "--more-quantities") {
            moreQuantities = true;
        } else if (arg == "--season2") {
            secondSeason = true;
        } else if (arg == "--keep") {
            keep = true;
        } else if (arg.rfind("--benchmark_", 0) == 0) {
            // Options meant for the Google Benchmark programs run alongside.
        } else {
            std::fprintf(stderr,
                         "usage: bench_wholemap [--size W H] [--dates N] [--threads 1,2] "
                         "[--series ida,geotiff,stack,cube] [--cube-chunks T,Y,X|contiguous] "
                         "[--results ida,gtiff,cog] [--repeat K] "
                         "[--pixel-trace on|off] [--more-quantities] [--season2] [--keep]\n");
            return 2;
        }
    }

    std::string pattern = (fs::temp_directory_path() / "orvi-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("bench_wholemap: mkdtemp");
        return 1;
    }
    const fs::path folder = pattern;
    std::string error;
    const double limitMiB = 128.0;  // the run streams: memory bounded whatever the image size
    bool ok = true;
    std::vector<double> singleRates;     // per series kind, one thread: pixels per second
    std::vector<double> singleCpuRates;  // and per CPU-second
    double geotiffRate = 0, stackRate = 0, cubeRate = 0;
    for (const std::string& name : kinds) {
        const Kind kind = name == "stack"     ? Kind::Stack
                          : name == "cube"    ? Kind::Cube
                          : name == "geotiff" ? Kind::GeoTiff
                                              : Kind::Ida;
        // One file holding every date.
        const bool oneFile = kind == Kind::Stack || kind == Kind::Cube;
        const bool geotiff = kind != Kind::Ida;
        const fs::path place = folder / name;
        auto started = std::chrono::steady_clock::now();
        bool made = geotiff ? orvi::example::WriteGeoTiffExample(place.string(), setup, &error)
                            : orvi::example::WriteExample(place.string(), setup, &error);
        if (made && oneFile) {
            // Written by a child process: the memory GDAL takes to write it
            // must not be inherited by the runs' processes and counted there.
            fs::current_path(place);
            int fds[2];
            made = pipe(fds) == 0;
            const pid_t writer = made ? fork() : -1;
            if (writer == 0) {
                close(fds[0]);
                std::string why;
                const bool written = kind == Kind::Stack ? WriteStack(setup, &why) : WriteCube(setup, &why);
                if (!written && write(fds[1], why.data(), why.size()) < 0) why.clear();
                _exit(written ? 0 : 1);
            }
            if (made) close(fds[1]);
            int status = 1;
            made = writer > 0 && waitpid(writer, &status, 0) == writer && WIFEXITED(status) &&
                   WEXITSTATUS(status) == 0;
            char why[512] = {};
            const ssize_t got = writer > 0 ? read(fds[0], why, sizeof why - 1) : 0;
            if (writer > 0) close(fds[0]);
            if (!made)
                error = got > 0 ? std::string(why, static_cast<size_t>(got))
                                : std::string("cannot write the ") + (kind == Kind::Stack ? "stack" : "cube");
        }
        if (!made) {
            std::fprintf(stderr, "bench_wholemap: %s\n", error.c_str());
            return 1;
        }
        const double makeSeconds = Seconds(started);
        fs::current_path(place);
        long imageBytes = 0;
        for (int date = 1; date <= setup.shape.dates && !oneFile; ++date) {
            std::error_code ignored;
            auto size = fs::file_size(geotiff ? orvi::example::GeoTiffImageName(setup, date)
                                              : orvi::example::ImageName(setup, date),
                                      ignored);
            if (!ignored) imageBytes += static_cast<long>(size);
        }
        if (oneFile) {
            std::error_code ignored;
            const auto size = fs::file_size(kind == Kind::Stack ? kStackName : kCubeName, ignored);
            if (!ignored) imageBytes = static_cast<long>(size);
        }
        std::string cubeText;
        if (kind == Kind::Cube)
            cubeText = cubeLayout.Contiguous()
                           ? "one Int16 CF NetCDF cube (time, y, x; contiguous, uncompressed)"
                           : "one Int16 CF NetCDF cube (time, y, x; chunks " + std::to_string(cubeLayout.dates) +
                                 " x " + std::to_string(cubeLayout.lines) + " x " +
                                 std::to_string(cubeLayout.columns) + ", DEFLATE)";
        std::printf("whole-map run on %s: %d x %d pixels, %d dates (%.1f MiB of images), series made in %.2f s\n",
                    kind == Kind::Stack     ? "one Int16 GeoTIFF stack (a band per date, tiled, DEFLATE)"
                    : kind == Kind::Cube    ? cubeText.c_str()
                    : kind == Kind::GeoTiff ? "Int16 GeoTIFF (tiled, DEFLATE, through GDAL)"
                                            : "IDA images",
                    setup.shape.width, setup.shape.height, setup.shape.dates, imageBytes / 1048576.0,
                    makeSeconds);
        for (size_t r = 0; r < resultFormats.size(); ++r) {
        const orvi::run::ResultFormat results = resultFormats[r];
        std::printf("%s\n", ResultsName(results));
        std::printf("%7s %7s %7s %7s %7s %7s %7s %10s %12s %9s %9s %9s %8s\n", "threads", "load s", "tmp s",
                    "pixel s", "save s", "run s", "cpu s", "pixels/s", "pixels/cpu-s", "peak MiB",
                    "anon MiB", "cache MiB", "speed-up");
        double single = 0;
        for (int threads : threadCounts) {
            // The fastest of a few runs: a busy moment of a shared machine
            // says nothing of the run.
            Figures f;
            bool failed = false;
            for (int k = 0; k < repeat && !failed; ++k) {
                Figures one;
                failed = !RunInChild(setup, kind, threads, results, one) || !one.outcome;
                if (!failed && (k == 0 || one.runSeconds < f.runSeconds)) f = one;
            }
            if (failed) {
                std::fprintf(stderr, "bench_wholemap: the run on %d threads failed\n", threads);
                ok = false;
                continue;
            }
            double rate = f.pixels / f.runSeconds;
            if (threads == 1) {
                single = rate;
                if (r == 0 && !oneFile) singleCpuRates.push_back(f.pixels / f.cpuSeconds);
            }
            double peakMiB = f.maxRssKiB / 1024.0;
            const double cacheMiB = f.maxCacheBytes / 1048576.0;
            std::printf("%7d %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %10.0f %12.0f %9.1f %9.1f %9.1f %7.2fx\n",
                        threads, f.loadSeconds, f.tempSeconds, f.pixelSeconds, f.saveSeconds,
                        f.runSeconds, f.cpuSeconds, rate, f.pixels / f.cpuSeconds, peakMiB,
                        f.maxAnonKiB / 1024.0, cacheMiB, single > 0 ? rate / single : 0.0);
            if (peakMiB > limitMiB + cacheMiB)
                std::printf("  peak memory above the limit of %.1f MiB and GDAL's block cache\n", limitMiB);
        }
        if (r == 0 && !oneFile) singleRates.push_back(single);
        if (r == 0 && kind == Kind::GeoTiff) geotiffRate = single;
        if (r == 0 && kind == Kind::Stack) stackRate = single;
        if (r == 0 && kind == Kind::Cube) cubeRate = single;
        }
        fs::current_path(folder);
    }
    if (geotiffRate > 0 && stackRate > 0)
        std::printf("GeoTIFF stack / one GeoTIFF per date on 1 thread: run time %.2fx (target <= 1.2x)\n",
                    geotiffRate / stackRate);
    if (geotiffRate > 0 && cubeRate > 0)
        std::printf("NetCDF cube / one GeoTIFF per date on 1 thread: run time %.2fx (target <= 1.2x)\n",
                    geotiffRate / cubeRate);
    if (singleRates.size() == 2 && singleRates[0] > 0 && singleRates[1] > 0 && singleCpuRates.size() == 2)
        std::printf("GeoTIFF series / IDA series on 1 thread: run time %.2fx, CPU time %.2fx (target <= 1.5x)\n",
                    singleRates[0] / singleRates[1], singleCpuRates[0] / singleCpuRates[1]);
    std::printf("targets: >= 80000 pixels/s on 1 thread, >= 1.8x that on 2, peak <= %.1f MiB and GDAL's block cache\n"
                "(pixels/s is wall-clock and needs idle cores; pixels/cpu-s is what one core does)\n",
                limitMiB);
    fs::current_path(folder.parent_path());
    if (!keep) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    } else {
        std::printf("series kept in %s\n", folder.c_str());
    }
    return ok ? 0 : 1;
}
