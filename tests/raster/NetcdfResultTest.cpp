// The NetCDF result of a run: every quantity a variable over season-years and
// the grid, coordinates and coordinate system GDAL reads back, dated times as
// days since 1970-01-01, and nothing under the final name unless complete.
#include "GdalFixtures.h"
#include "raster/Gdal.h"
#include "raster/NetcdfResult.h"
#include "support/TestFolder.h"

#include <gdal.h>
#include <gtest/gtest.h>
#include <netcdf.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using orvi::testing::InTempFolder;
namespace fs = std::filesystem;

namespace {

class NetcdfResult : public InTempFolder {};

// Value of pixel (column c, line l, from 1) of season-year band b of a variable.
float Value(int variable, int band, int line, int c) {
    if (c == line) return -9999.0f;  // a missing pixel on the diagonal
    return static_cast<float>(variable * 1000 + band * 100 + line * 10 + c);
}

// Two variables on one grid: MaxLevel has neither units nor day offsets, MaxTime has both. The
// tests can so check that the offsets reach the one and leave the other alone.
orvi::raster::NetcdfRequest Request(const std::string& path) {
    orvi::raster::NetcdfRequest request;
    request.path = path;
    request.georef.width = 5;
    request.georef.height = 4;
    request.georef.transform = {2.0, 0.5, 0.0, 14.0, 0.0, -0.5};
    request.georef.hasTransform = true;
    request.georef.crsWkt = orvi::testing::EpsgWkt(4326);
    request.seasonYears = {2021, 2022};
    for (int v = 0; v < 2; ++v) {
        orvi::raster::NetcdfVariable variable;
        variable.name = v == 0 ? "MaxLevel" : "MaxTime";
        variable.longName = v == 0 ? "Max level" : "Max date";
        if (v == 1) {
            variable.units = "days since 1970-01-01";
            // One offset for each season-year, added to the values of that band, so that day 1 of
            // 2021 becomes 18628, which is 2021-01-01. The two offsets are 365 days apart.
            variable.dayOffsets = {18627.0, 18992.0};  // the days before 2021-01-01 and 2022-01-01
        }
        // v is captured by value because the writer calls this function after the loop has ended.
        // It fills one row, with column 1 at row[0]; returning false would stop the write.
        variable.readRow = [v](int band, int line, float* row, std::string&) {
            for (int c = 1; c <= 5; ++c) row[c - 1] = Value(v, band, line, c);
            return true;
        };
        request.variables.push_back(variable);
    }
    request.attributes = {{"source", "orvi test"}};
    return request;
}

std::string TextAttribute(int file, int var, const char* name) {
    size_t length = 0;
    if (nc_inq_attlen(file, var, name, &length) != NC_NOERR) return "<none>";
    std::string text(length, '\0');
    nc_get_att_text(file, var, name, text.data());
    return text;
}

TEST_F(NetcdfResult, VariablesCoordinatesAndDatesReadBack) {
    std::string error;
    ASSERT_TRUE(orvi::raster::WriteNetcdfResult(Request("r.nc"), error)) << error;

    int file = -1;
    ASSERT_EQ(nc_open("r.nc", NC_NOWRITE, &file), NC_NOERR);
    EXPECT_EQ(TextAttribute(file, NC_GLOBAL, "Conventions"), "CF-1.8");
    EXPECT_EQ(TextAttribute(file, NC_GLOBAL, "source"), "orvi test");
    int years = -1, maxTime = -1, maxLevel = -1, x = -1, crs = -1;
    ASSERT_EQ(nc_inq_varid(file, "season_year", &years), NC_NOERR);
    ASSERT_EQ(nc_inq_varid(file, "MaxTime", &maxTime), NC_NOERR);
    ASSERT_EQ(nc_inq_varid(file, "MaxLevel", &maxLevel), NC_NOERR);
    ASSERT_EQ(nc_inq_varid(file, "x", &x), NC_NOERR);
    ASSERT_EQ(nc_inq_varid(file, "crs", &crs), NC_NOERR);
    // nc_get_var_int reads the whole variable without being told the size of the buffer, so the
    // array must have one place for each season-year.
    int labels[2] = {0, 0};
    nc_get_var_int(file, years, labels);
    EXPECT_EQ(labels[0], 2021);
    EXPECT_EQ(labels[1], 2022);
    EXPECT_EQ(TextAttribute(file, maxTime, "units"), "days since 1970-01-01");
    EXPECT_EQ(TextAttribute(file, maxTime, "long_name"), "Max date");
    EXPECT_EQ(TextAttribute(file, maxLevel, "units"), "<none>");
    EXPECT_EQ(TextAttribute(file, maxLevel, "grid_mapping"), "crs");
    EXPECT_EQ(TextAttribute(file, crs, "grid_mapping_name"), "latitude_longitude");
    double xs[5] = {};
    nc_get_var_double(file, x, xs);
    EXPECT_DOUBLE_EQ(xs[0], 2.25);  // the centre of column 1
    // Column 5 has its centre at 2.0 + 4.5 * 0.5 = 4.25.
    EXPECT_DOUBLE_EQ(xs[4], 4.25);
    std::vector<float> all(2 * 4 * 5);
    ASSERT_EQ(nc_get_var_float(file, maxTime, all.data()), NC_NOERR);
    float fill = 0;
    nc_get_att_float(file, maxTime, "_FillValue", &fill);
    EXPECT_EQ(fill, -9999.0f);
    for (int band = 0; band < 2; ++band)
        for (int line = 1; line <= 4; ++line)
            for (int c = 1; c <= 5; ++c) {
                const float expected =
                    c == line ? -9999.0f : Value(1, band, line, c) + (band == 0 ? 18627.0f : 18992.0f);
                EXPECT_EQ(all[static_cast<size_t>((band * 4 + line - 1) * 5 + c - 1)], expected)
                    << band << " " << line << " " << c;
            }
    // Closed here, before GDAL opens the same file on its own.
    nc_close(file);

    // GDAL sees the grid and the coordinate system of each variable.
    orvi::raster::EnsureGdal();
    GDALDatasetH dataset = GDALOpen("NETCDF:\"r.nc\":MaxLevel", GA_ReadOnly);
    ASSERT_NE(dataset, nullptr);
    EXPECT_EQ(GDALGetRasterXSize(dataset), 5);
    EXPECT_EQ(GDALGetRasterYSize(dataset), 4);
    EXPECT_EQ(GDALGetRasterCount(dataset), 2);
    double transform[6] = {};
    ASSERT_EQ(GDALGetGeoTransform(dataset, transform), CE_None);
    // The file's x holds pixel centres, while a geotransform starts at the corner: half a pixel
    // before the first centre, 2.25 - 0.25 = 2.0.
    EXPECT_DOUBLE_EQ(transform[0], 2.0);
    EXPECT_DOUBLE_EQ(transform[3], 14.0);
    EXPECT_DOUBLE_EQ(transform[5], -0.5);
    EXPECT_TRUE(orvi::testing::GdalSameCrs(GDALGetProjectionRef(dataset), orvi::testing::EpsgWkt(4326)));
    float pixel = 0;
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, 2), GF_Read, 1, 2, 1, 1, &pixel, 1, 1, GDT_Float32, 0, 0), CE_None);
    EXPECT_EQ(pixel, Value(0, 1, 3, 2));
    GDALClose(dataset);
}

// A result without a coordinate system or a geotransform has no grid
// mapping: no "crs" variable, and no variable naming one; its values are
// written all the same.
TEST_F(NetcdfResult, UngeoreferencedResultNamesNoGridMapping) {
    orvi::raster::NetcdfRequest request = Request("r.nc");
    request.georef.hasTransform = false;
    request.georef.crsWkt.clear();
    std::string error;
    ASSERT_TRUE(orvi::raster::WriteNetcdfResult(request, error)) << error;
    int file = -1;
    ASSERT_EQ(nc_open("r.nc", NC_NOWRITE, &file), NC_NOERR);
    int crs = -1, maxLevel = -1;
    EXPECT_NE(nc_inq_varid(file, "crs", &crs), NC_NOERR);
    ASSERT_EQ(nc_inq_varid(file, "MaxLevel", &maxLevel), NC_NOERR);
    EXPECT_EQ(TextAttribute(file, maxLevel, "grid_mapping"), "<none>");
    EXPECT_EQ(TextAttribute(file, maxLevel, "long_name"), "Max level");
    std::vector<float> all(2 * 4 * 5);
    ASSERT_EQ(nc_get_var_float(file, maxLevel, all.data()), NC_NOERR);
    EXPECT_EQ(all[1], Value(0, 0, 1, 2));
    nc_close(file);
}

// A row that cannot be read stops the write: the earlier file of that name
// stays as it was and no temporary file is left.
TEST_F(NetcdfResult, FailedWriteKeepsTheEarlierFile) {
    { std::ofstream("r.nc") << "earlier result"; }
    orvi::raster::NetcdfRequest request = Request("r.nc");
    // Only MaxTime gets a failing reader, and only one of its rows fails, in the second
    // season-year. The text it puts in error must reach the caller of WriteNetcdfResult.
    request.variables[1].readRow = [](int band, int line, float*, std::string& error) {
        if (band == 1 && line == 3) {
            error = "line 3 of the staged MaxTime cannot be read";
            return false;
        }
        return true;
    };
    std::string error;
    EXPECT_FALSE(orvi::raster::WriteNetcdfResult(request, error));
    EXPECT_NE(error.find("line 3 of the staged MaxTime"), std::string::npos) << error;
    std::ifstream kept("r.nc");
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "earlier result");
    // Any entry besides r.nc counts, whatever its name, so the test need not know what the
    // temporary file is called.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(".")) files += entry.path().filename() != "r.nc";
    EXPECT_EQ(files, 0);
}

// A disk that fills while the file is written (a file size limit here; the
// data reach the disk only when the file is closed): the writer says so, the
// earlier file stays as it was and no temporary file is left.
TEST_F(NetcdfResult, FullDiskKeepsTheEarlierFile) {
    { std::ofstream("r.nc") << "earlier result"; }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{256 * 1024, 256 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        orvi::raster::NetcdfRequest request = Request("r.nc");
        request.georef.width = 600;
        request.georef.height = 600;
        for (orvi::raster::NetcdfVariable& variable : request.variables)
            variable.readRow = [](int band, int line, float* row, std::string&) {
                // Values that do not compress, so that the file outgrows the limit.
                for (unsigned c = 0; c < 600; ++c)
                    row[c] = static_cast<float>(((band * 600u + static_cast<unsigned>(line)) * 600u + c) *
                                                2654435761u % 1000003u);
                return true;
            };
        std::string error;
        const bool written = orvi::raster::WriteNetcdfResult(request, error);
        std::ofstream("message.txt") << error;
        _exit(written ? 3 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: reported as written";
    std::string message;
    std::getline(std::ifstream("message.txt"), message);
    EXPECT_EQ(message.find("cannot write r.nc"), 0u) << message;
    fs::remove("message.txt");
    std::string text;
    std::getline(std::ifstream("r.nc"), text);
    EXPECT_EQ(text, "earlier result");
    int files = 0;
    for (const auto& entry : fs::directory_iterator(".")) files += entry.path().filename() != "r.nc";
    EXPECT_EQ(files, 0);
}

}  // namespace
