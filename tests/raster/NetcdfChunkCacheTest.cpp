// The chunk cache given to NetCDF-4 cubes: two rows of the largest chunked
// variable's chunks (every chunk across the columns, and the whole chunk
// along the other dimensions), nothing for files that are not chunked, a
// scope that raises the library's default and puts it back, and a cube
// chunked over time read step by step with the values written.
#include "maps/DateSource.h"
#include "raster/NetcdfChunkCache.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <gdal.h>
#include <netcdf.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <utility>
#include <string>
#include <vector>

using orvi::testing::InTempFolder;

namespace {

class NetcdfChunkCacheTest : public InTempFolder {};

void Check(int status, const char* what) { ASSERT_EQ(status, NC_NOERR) << what << ": " << nc_strerror(status); }

struct Variable {
    const char* name;
    nc_type type;
    std::vector<size_t> chunks;  // empty: contiguous
};

// A file of `dates` x `lines` x `columns` variables; `format` NC_NETCDF4 or
// NC_CLASSIC_MODEL (classic).
void WriteFile(const std::string& path, int format, int dates, int lines, int columns,
               const std::vector<Variable>& variables) {
    int file = -1;
    Check(nc_create(path.c_str(), NC_CLOBBER | format, &file), "create");
    int dims[3];
    Check(nc_def_dim(file, "time", static_cast<size_t>(dates), &dims[0]), "time");
    Check(nc_def_dim(file, "y", static_cast<size_t>(lines), &dims[1]), "y");
    Check(nc_def_dim(file, "x", static_cast<size_t>(columns), &dims[2]), "x");
    for (const Variable& variable : variables) {
        int id = -1;
        Check(nc_def_var(file, variable.name, variable.type, 3, dims, &id), variable.name);
        if (!variable.chunks.empty()) {
            Check(nc_def_var_chunking(file, id, NC_CHUNKED, variable.chunks.data()), "chunks");
            Check(nc_def_var_deflate(file, id, 1, 1, 1), "deflate");
        }
    }
    Check(nc_close(file), "close");
}

TEST_F(NetcdfChunkCacheTest, TwoRowsOfTheLargestChunkedVariable) {
    // Shorts in chunks of 4 dates x 3 lines x 8 columns over 20 columns: a
    // row of chunks is 3 chunks across (24 columns).
    WriteFile("time.nc", NC_NETCDF4, 6, 10, 20, {{"ndvi", NC_SHORT, {4, 3, 8}}});
    // Floats in chunks of 1 x 5 x 5: 4 x 25 x 5 = 500 bytes a row, below the
    // shorts' 2 x 4 x 3 x 24 = 576.
    WriteFile("two.nc", NC_NETCDF4, 6, 10, 20, {{"ndvi", NC_SHORT, {4, 3, 8}}, {"qa", NC_FLOAT, {1, 5, 5}}});
    WriteFile("floats.nc", NC_NETCDF4, 6, 10, 20, {{"qa", NC_FLOAT, {1, 5, 5}}});
    WriteFile("contiguous.nc", NC_NETCDF4, 6, 10, 20, {{"ndvi", NC_SHORT, {}}});
    WriteFile("classic.nc", NC_CLASSIC_MODEL, 6, 10, 20, {{"ndvi", NC_SHORT, {}}});
    std::ofstream("text.nc") << "not a file of any kind\n";
    const struct {
        const char* file;
        long long bytes;
    } cases[] = {
        {"time.nc", 2LL * 2 * 4 * 3 * 24},
        {"two.nc", 2LL * 2 * 4 * 3 * 24},
        {"floats.nc", 2LL * 4 * 1 * 5 * 20},
        {"contiguous.nc", 0},
        {"classic.nc", 0},
        {"text.nc", 0},
        {"absent.nc", 0},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(orvi::raster::NetcdfChunkRowBytes(c.file), c.bytes) << c.file;
}

TEST_F(NetcdfChunkCacheTest, AScopeRaisesTheDefaultAndPutsItBack) {
    size_t size = 0, slots = 0;
    float preemption = 0;
    ASSERT_EQ(nc_get_chunk_cache(&size, &slots, &preemption), NC_NOERR);
    const struct {
        long long bytes;
        size_t inside;
    } cases[] = {
        {0, size},                                              // nothing asked
        {static_cast<long long>(size / 2), size},               // never lowered
        {static_cast<long long>(size) + 4096, size + 4096},     // raised
        {1LL << 40, size_t{1} << 30},                           // at most 1 GiB
    };
    for (const auto& c : cases) {
        {
            orvi::raster::NetcdfChunkCacheScope scope(c.bytes);
            size_t now = 0, nowSlots = 0;
            float nowPreemption = 0;
            ASSERT_EQ(nc_get_chunk_cache(&now, &nowSlots, &nowPreemption), NC_NOERR);
            EXPECT_EQ(now, c.inside) << c.bytes;
            EXPECT_EQ(nowSlots, slots) << c.bytes;
            EXPECT_EQ(nowPreemption, preemption) << c.bytes;
        }
        size_t after = 0, afterSlots = 0;
        float afterPreemption = 0;
        ASSERT_EQ(nc_get_chunk_cache(&after, &afterSlots, &afterPreemption), NC_NOERR);
        EXPECT_EQ(after, size) << c.bytes;
        EXPECT_EQ(afterSlots, slots) << c.bytes;
    }
}

// A cube chunked over every date and compressed, read date by date by
// windows of lines that straddle its rows of chunks: the values written,
// and the library's default as it was.
TEST_F(NetcdfChunkCacheTest, ACubeChunkedOverTimeReadsStepByStep) {
    constexpr int kDates = 5, kLines = 9, kColumns = 7;
    int file = -1;
    Check(nc_create("cube.nc", NC_CLOBBER | NC_NETCDF4, &file), "create");
    int dims[3];
    Check(nc_def_dim(file, "time", kDates, &dims[0]), "time");
    Check(nc_def_dim(file, "y", kLines, &dims[1]), "y");
    Check(nc_def_dim(file, "x", kColumns, &dims[2]), "x");
    int time = -1, ndvi = -1, y = -1, x = -1;
    Check(nc_def_var(file, "time", NC_DOUBLE, 1, &dims[0], &time), "time");
    // Northings that decrease: the file's first row is the raster's first line.
    Check(nc_def_var(file, "y", NC_DOUBLE, 1, &dims[1], &y), "y");
    Check(nc_def_var(file, "x", NC_DOUBLE, 1, &dims[2], &x), "x");
    for (const auto& [var, name] : {std::pair{y, "projection_y_coordinate"}, std::pair{x, "projection_x_coordinate"}})
        Check(nc_put_att_text(file, var, "standard_name", std::strlen(name), name), "standard_name");
    const std::string units = "days since 2023-01-01";
    Check(nc_put_att_text(file, time, "units", units.size(), units.c_str()), "units");
    Check(nc_def_var(file, "ndvi", NC_SHORT, 3, dims, &ndvi), "ndvi");
    const size_t chunks[3] = {kDates, 4, 3};
    Check(nc_def_var_chunking(file, ndvi, NC_CHUNKED, chunks), "chunks");
    Check(nc_def_var_deflate(file, ndvi, 1, 1, 1), "deflate");
    const double scale = 0.01;
    Check(nc_put_att_double(file, ndvi, "scale_factor", NC_DOUBLE, 1, &scale), "scale");
    Check(nc_enddef(file), "enddef");
    const double days[kDates] = {0, 10, 20, 30, 40};
    Check(nc_put_var_double(file, time, days), "days");
    std::vector<double> northings;
    for (int l = 0; l < kLines; ++l) northings.push_back(1000.0 - 10.0 * l);
    Check(nc_put_var_double(file, y, northings.data()), "northings");
    std::vector<double> eastings;
    for (int c = 0; c < kColumns; ++c) eastings.push_back(500.0 + 10.0 * c);
    Check(nc_put_var_double(file, x, eastings.data()), "eastings");
    std::vector<short> raw;
    for (int k = 0; k < kDates; ++k)
        for (int l = 0; l < kLines; ++l)
            for (int c = 0; c < kColumns; ++c) raw.push_back(static_cast<short>(1000 * k + 10 * l + c));
    Check(nc_put_var_short(file, ndvi, raw.data()), "values");
    Check(nc_close(file), "close");

    size_t before = 0, slots = 0;
    float preemption = 0;
    ASSERT_EQ(nc_get_chunk_cache(&before, &slots, &preemption), NC_NOERR);
    std::vector<orvi::SeriesDate> dates;
    std::string error;
    ASSERT_TRUE(orvi::RasterDates("cube.nc", "cube.nc", dates, error)) << error;
    ASSERT_EQ(dates.size(), static_cast<size_t>(kDates));
    EXPECT_EQ(dates[2].date, "2023-01-21");
    const orvi::GdalDateSource first("cube.nc", 1);
    ASSERT_TRUE(first.Loaded()) << first.LoadError();
    std::vector<std::unique_ptr<orvi::GdalDateSource>> bands;
    for (int k = 1; k <= kDates; ++k) {
        bands.push_back(std::make_unique<orvi::GdalDateSource>(*first.Raster(), k));
        ASSERT_TRUE(bands.back()->Loaded()) << bands.back()->LoadError();
    }
    for (int line = 1; line <= kLines; line += 3)
        for (int k = 0; k < kDates; ++k) {
            std::vector<double> values(3 * kColumns);
            ASSERT_TRUE(bands[static_cast<size_t>(k)]->ReadLines(line, 3, kColumns, values.data(), error)) << error;
            for (int l = 0; l < 3; ++l)
                for (int c = 0; c < kColumns; ++c)
                    EXPECT_DOUBLE_EQ(values[static_cast<size_t>(l * kColumns + c)],
                                     (1000 * k + 10 * (line - 1 + l) + c) * scale)
                        << "date " << k + 1 << " line " << line + l << " column " << c + 1;
        }
    size_t after = 0;
    ASSERT_EQ(nc_get_chunk_cache(&after, &slots, &preemption), NC_NOERR);
    EXPECT_EQ(after, before);
}

}  // namespace
