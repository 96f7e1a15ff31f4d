/*
 * Writes a result cube to a NetCDF-4 file: dimensions, variables and attributes are defined first,
 * then define mode ends and each variable's values are streamed row by row from its readRow
 * callback. The netCDF calls that build the file go through one NetcdfFile, which remembers the
 * first error and skips what follows, so the code runs straight on and the outcome is judged after
 * Close. The file is built under a temporary name, then closed, synced and renamed in that order;
 * a failure at one of these steps removes it.
 */
#include "raster/NetcdfResult.h"

#include "io/FileIo.h"
#include "raster/ResultWriter.h"

#include <hdf5.h>
#include <netcdf.h>
#include <ogr_srs_api.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace orvi::raster {

namespace {

constexpr float kFill = -9999.0f;  // MISSING_VALUE
constexpr size_t kChunk = 256;

// The netCDF calls of one file: the first failure is kept with its message,
// and every later call is skipped.
class NetcdfFile {
public:
    explicit NetcdfFile(std::string shownName) : shownName_(std::move(shownName)) {}
    // Covers an exit without Close; the status is dropped because nobody is left to report it to.
    ~NetcdfFile() {
        if (open_) nc_close(id_);
    }
    NetcdfFile(const NetcdfFile&) = delete;
    NetcdfFile& operator=(const NetcdfFile&) = delete;

    bool Ok() const { return error_.empty(); }
    const std::string& Error() const { return error_; }
    int Id() const { return id_; }

    // Runs one netCDF call unless an earlier one failed.
    template <typename Call>
    void Do(const char* what, const Call& call) {
        if (!Ok()) return;
        // The call arrives as a callable, so after a failure none of it runs, and ids still at -1
        // never reach the library.
        const int status = call();
        if (status != NC_NOERR) error_ = "cannot write " + shownName_ + ": " + what + ": " + nc_strerror(status);
    }
    // Records a failure from outside netCDF, such as a row that cannot be read. An earlier error
    // is kept, since it is the cause.
    void Fail(const std::string& reason) {
        if (Ok()) error_ = "cannot write " + shownName_ + ": " + reason;
    }

    void Create(const std::string& path) {
        Do("the file cannot be created", [&] { return nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, &id_); });
        // After a failed create id_ names no open file, so neither Close nor the destructor may
        // close it.
        open_ = Ok();
    }
    void Text(int var, const std::string& name, const std::string& value) {
        // The length passed leaves out the terminating null, which therefore does not become part
        // of the attribute.
        Do("an attribute", [&] { return nc_put_att_text(id_, var, name.c_str(), value.size(), value.c_str()); });
    }
    void Close() {
        if (!open_) return;
        // Cleared before the call so that the destructor does not close the same id again, even
        // when this close fails.
        open_ = false;
        const int status = nc_close(id_);
        // Buffered data may reach the disk only at close, so a full disk can first show up here.
        if (status != NC_NOERR && Ok()) error_ = "cannot write " + shownName_ + ": " + nc_strerror(status);
    }

private:
    std::string shownName_;
    std::string error_;
    int id_ = -1;
    bool open_ = false;
};

// Flushes the file's data to the disk, so that the rename after it cannot
// expose a partial file after a power loss.
bool SyncFile(const std::string& path, std::string& reason) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        // errno is read before close, which could overwrite it.
        reason = io::ErrnoText(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

bool IsGeographic(const std::string& wkt) {
    if (wkt.empty()) return false;
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    // The import moves the pointer it is given along the text, hence a separate variable; the
    // characters themselves are not changed. WKT that cannot be parsed counts as not geographic.
    char* text = const_cast<char*>(wkt.c_str());
    const bool geographic = OSRImportFromWkt(srs, &text) == OGRERR_NONE && OSRIsGeographic(srs);
    OSRDestroySpatialReference(srs);
    return geographic;
}

std::string TransformText(const Georeference& georef) {
    std::string text;
    char number[40];
    for (double value : georef.transform) {
        // Seventeen significant digits let each double be read back exactly. The identity
        // transform gives "0 1 0 0 0 1".
        std::snprintf(number, sizeof number, "%.17g", value);
        text += (text.empty() ? "" : " ") + std::string(number);
    }
    return text;
}

// Whether the result has a grid mapping to describe: a coordinate system or
// a geotransform. Without either there is no "crs" variable, and no variable
// names one (a grid mapping without attributes is not one).
bool HasGridMapping(const Georeference& georef) { return georef.hasTransform || !georef.crsWkt.empty(); }

// Defines the coordinate variables x and y (pixel centres) and the "crs"
// variable; writes the centres once the file leaves define mode.
void DefineGrid(NetcdfFile& file, const Georeference& georef, int dimY, int dimX, int& varY, int& varX) {
    const bool geographic = IsGeographic(georef.crsWkt);
    varY = varX = -1;
    // One-dimensional coordinates fit only an unrotated grid, where x depends on the column alone
    // and y on the line alone. Otherwise both ids stay -1, WriteCentres writes nothing, and the
    // transform is recorded only in GeoTransform.
    if (georef.hasTransform && georef.transform[2] == 0.0 && georef.transform[4] == 0.0) {
        file.Do("the coordinates", [&] { return nc_def_var(file.Id(), "y", NC_DOUBLE, 1, &dimY, &varY); });
        file.Do("the coordinates", [&] { return nc_def_var(file.Id(), "x", NC_DOUBLE, 1, &dimX, &varX); });
        if (geographic) {
            file.Text(varY, "standard_name", "latitude");
            file.Text(varY, "units", "degrees_north");
            file.Text(varX, "standard_name", "longitude");
            file.Text(varX, "units", "degrees_east");
        } else if (!georef.crsWkt.empty()) {
            file.Text(varY, "standard_name", "projection_y_coordinate");
            file.Text(varX, "standard_name", "projection_x_coordinate");
        }
    }
    if (!HasGridMapping(georef)) return;
    int crs = -1;
    // A scalar whose value is never written: it exists to carry the attributes below.
    file.Do("the coordinate system", [&] { return nc_def_var(file.Id(), "crs", NC_INT, 0, nullptr, &crs); });
    if (geographic) file.Text(crs, "grid_mapping_name", "latitude_longitude");
    if (!georef.crsWkt.empty()) {
        // The same text goes under two names: CF readers look for crs_wkt, GDAL for spatial_ref.
        file.Text(crs, "crs_wkt", georef.crsWkt);
        file.Text(crs, "spatial_ref", georef.crsWkt);
    }
    if (georef.hasTransform) file.Text(crs, "GeoTransform", TransformText(georef));
}

void WriteCentres(NetcdfFile& file, const Georeference& georef, int varY, int varX) {
    // Testing y is enough, as DefineGrid defines x and y together.
    if (varY < 0) return;
    std::vector<double> ys(static_cast<size_t>(georef.height)), xs(static_cast<size_t>(georef.width));
    for (int l = 1; l <= georef.height; ++l) ys[static_cast<size_t>(l - 1)] = georef.CentreY(1, l);
    for (int c = 1; c <= georef.width; ++c) xs[static_cast<size_t>(c - 1)] = georef.CentreX(c, 1);
    file.Do("the coordinates", [&] { return nc_put_var_double(file.Id(), varY, ys.data()); });
    file.Do("the coordinates", [&] { return nc_put_var_double(file.Id(), varX, xs.data()); });
}

}  // namespace

bool WriteNetcdfResult(const NetcdfRequest& request, std::string& error) {
    const Georeference& georef = request.georef;
    if (georef.width < 1 || georef.height < 1 || request.seasonYears.empty()) {
        error = "cannot write " + request.path + ": the result has no pixels or no season-year";
        return false;
    }
    const std::string temporary = TemporaryNameFor(request.path, "");
    // Messages name the final path, not the temporary file that is actually written.
    NetcdfFile file(request.path);
    file.Create(temporary);

    int dims[3] = {-1, -1, -1};
    file.Do("the dimensions", [&] {
        return nc_def_dim(file.Id(), "season_year", request.seasonYears.size(), &dims[0]);
    });
    file.Do("the dimensions", [&] { return nc_def_dim(file.Id(), "y", static_cast<size_t>(georef.height), &dims[1]); });
    file.Do("the dimensions", [&] { return nc_def_dim(file.Id(), "x", static_cast<size_t>(georef.width), &dims[2]); });
    int varYear = -1;
    file.Do("the season-years", [&] { return nc_def_var(file.Id(), "season_year", NC_INT, 1, &dims[0], &varYear); });
    file.Text(varYear, "long_name", "season-year (the year in which it begins)");
    int varY = -1, varX = -1;
    DefineGrid(file, georef, dims[1], dims[2], varY, varX);

    // Each chunk holds a single season-year. netCDF refuses a chunk longer than a fixed dimension,
    // hence the minimum: a grid of 100 lines by 1000 columns gets chunks of 1 x 100 x 256.
    const size_t chunks[3] = {1, std::min(kChunk, static_cast<size_t>(georef.height)),
                              std::min(kChunk, static_cast<size_t>(georef.width))};
    std::vector<int> ids;
    for (const NetcdfVariable& variable : request.variables) {
        int id = -1;
        file.Do("a variable", [&] { return nc_def_var(file.Id(), variable.name.c_str(), NC_FLOAT, 3, dims, &id); });
        file.Do("a variable", [&] { return nc_def_var_chunking(file.Id(), id, NC_CHUNKED, chunks); });
        // The last three arguments turn on byte shuffling, turn on deflate and set level 1.
        file.Do("a variable", [&] { return nc_def_var_deflate(file.Id(), id, 1, 1, 1); });
        // The 0 keeps filling enabled, and the fill value must have the variable's own type,
        // float.
        file.Do("a variable", [&] { return nc_def_var_fill(file.Id(), id, 0, &kFill); });
        file.Text(id, "long_name", variable.longName);
        if (!variable.units.empty()) file.Text(id, "units", variable.units);
        if (HasGridMapping(georef)) file.Text(id, "grid_mapping", "crs");
        // Pushed even after a failure, so ids[v] always matches request.variables[v].
        ids.push_back(id);
    }
    file.Text(NC_GLOBAL, "Conventions", "CF-1.8");
    for (const auto& [name, value] : request.attributes) file.Text(NC_GLOBAL, name, value);
    file.Do("the header", [&] { return nc_enddef(file.Id()); });

    file.Do("the season-years", [&] { return nc_put_var_int(file.Id(), varYear, request.seasonYears.data()); });
    WriteCentres(file, georef, varY, varX);

    std::vector<float> row(static_cast<size_t>(georef.width));
    for (size_t v = 0; v < request.variables.size() && file.Ok(); ++v) {
        const NetcdfVariable& variable = request.variables[v];
        for (int band = 0; band < static_cast<int>(request.seasonYears.size()) && file.Ok(); ++band) {
            // A dayOffsets that is not empty needs one entry per season-year. An offset of 18262
            // (2020-01-01) turns the value 120.5 into 18382.5.
            const double offset =
                variable.dayOffsets.empty() ? 0.0 : variable.dayOffsets[static_cast<size_t>(band)];
            for (int line = 1; line <= georef.height && file.Ok(); ++line) {
                std::string reason;
                if (!variable.readRow(band, line, row.data(), reason)) {
                    file.Fail(reason);
                    break;
                }
                // Missing values must stay exactly kFill: shifted, they would no longer match the
                // declared fill value and would read as dates.
                if (offset != 0.0)
                    for (float& value : row)
                        if (value != kFill) value = static_cast<float>(value + offset);
                const size_t start[3] = {static_cast<size_t>(band), static_cast<size_t>(line - 1), 0};
                const size_t count[3] = {1, 1, static_cast<size_t>(georef.width)};
                file.Do("the values", [&] { return nc_put_vara_float(file.Id(), ids[v], start, count, row.data()); });
            }
        }
    }
    // Must come before the Ok test, because closing can itself record the error.
    file.Close();
    // A failed removal is ignored so that the caller gets the original error.
    std::error_code ignored;
    if (!file.Ok()) {
        error = file.Error();
        std::filesystem::remove(temporary, ignored);
        return false;
    }
    std::string reason;
    if (!SyncFile(temporary, reason)) {
        error = "cannot write " + request.path + ": " + reason;
        std::filesystem::remove(temporary, ignored);
        return false;
    }
    std::error_code renamed;
    // Replaces any earlier result in one step; until here that file has not been touched.
    std::filesystem::rename(temporary, request.path, renamed);
    if (renamed) {
        error = "cannot write " + request.path + ": " + renamed.message();
        std::filesystem::remove(temporary, ignored);
        return false;
    }
    io::SyncFolderOf(request.path);
    return true;
}

// The call's status is dropped, so calling this too late gives no sign of it.
void LeaveHdf5FilesAtExit() { H5dont_atexit(); }

}  // namespace orvi::raster
