// The whole-map run's GeoTIFF result: lines staged in "NAME.running", taken
// up again by a resumed run, written as GeoTIFF only when complete, and
// nothing under the final name before Commit.
#include "GdalFixtures.h"
#include "maps/GdalResultWriter.h"
#include "support/TestFolder.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using orvi::testing::InTempFolder;
using orvi::testing::ReadWithGdal;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps the comparison of two files one of bytes. A file that cannot be opened gives
// an empty string, so a caller first asserts that both files were committed.
std::string ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

class GdalResultStaging : public InTempFolder {};

// A 5 x 4 grid with its upper left corner at (2, 14) and half-degree pixels, so it covers x 2 to
// 4.5 and y 14 down to 12. The tests copy this request and change a field or two. The format stays
// at the request's default unless a test sets it.
orvi::raster::ResultRequest Request(const std::string& path) {
    orvi::raster::ResultRequest request;
    request.path = path;
    request.georef.width = 5;
    request.georef.height = 4;
    request.georef.transform = {2.0, 0.5, 0.0, 14.0, 0.0, -0.5};
    request.georef.hasTransform = true;
    request.georef.crsWkt = orvi::testing::EpsgWkt(4326);
    request.description = "MaxTime";
    return request;
}

std::vector<float> Line(int line) {
    std::vector<float> values;
    for (int c = 0; c < 5; ++c) values.push_back(c == line ? -9999.0f : static_cast<float>(line * 10 + c) + 0.25f);
    return values;
}

// The writer takes a line as the raw bytes of its floats, and its first argument is the line
// number counted from 1. The 1 is the number of lines in the buffer.
bool WriteLine(GdalResultWriter& writer, int line, std::string& error) {
    const std::vector<float> values = Line(line);
    return writer.WriteLines(line, 1, reinterpret_cast<const unsigned char*>(values.data()), error);
}

TEST_F(GdalResultStaging, ResumedWriterEndsWithEveryLine) {
    std::string error;
    {
        // The first run writes two lines, syncs, and is killed (no Abandon).
        GdalResultWriter first(Request("r.tif"));
        ASSERT_TRUE(first.Create(false, error)) << error;
        ASSERT_TRUE(WriteLine(first, 1, error)) << error;
        ASSERT_TRUE(WriteLine(first, 2, error)) << error;
        ASSERT_TRUE(first.Sync(error)) << error;
        EXPECT_FALSE(first.Finish(error));  // two lines are missing
        EXPECT_NE(error.find("incomplete"), std::string::npos) << error;
    }
    // Leaving the scope destroyed the first writer without Abandon, after a Finish that was
    // refused. Neither may remove the staged file, or there would be nothing to resume.
    ASSERT_TRUE(fs::exists("r.tif.running"));
    EXPECT_FALSE(fs::exists("r.tif"));

    // Another grid is not this run's file.
    orvi::raster::ResultRequest wider = Request("r.tif");
    // The width alone differs, which is enough to refuse the staged file. The refusal must also
    // leave that file as it is, because the resumed writer below opens the same one.
    wider.georef.width = 6;
    GdalResultWriter stranger(wider);
    EXPECT_FALSE(stranger.Create(true, error));
    EXPECT_NE(error.find("not this run's"), std::string::npos) << error;

    GdalResultWriter resumed(Request("r.tif"));
    ASSERT_TRUE(resumed.Create(true, error)) << error;
    ASSERT_TRUE(WriteLine(resumed, 3, error)) << error;
    ASSERT_TRUE(WriteLine(resumed, 4, error)) << error;
    ASSERT_TRUE(resumed.Finish(error)) << error;
    EXPECT_FALSE(fs::exists("r.tif"));  // only Commit names it
    ASSERT_TRUE(resumed.Commit(error)) << error;
    EXPECT_FALSE(fs::exists("r.tif.running"));

    const orvi::testing::GdalReadBack back = ReadWithGdal("r.tif");
    ASSERT_TRUE(back.opened);
    EXPECT_EQ(back.description, "MaxTime");
    EXPECT_EQ(back.nodata, -9999.0);
    ASSERT_EQ(back.values.size(), 20u);
    for (int line = 1; line <= 4; ++line)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(back.values[static_cast<size_t>((line - 1) * 5 + c)], Line(line)[static_cast<size_t>(c)]);
    // Only the result is left in the folder.
    int files = 0;
    // The comparison adds 1 for each entry other than "config", so a staged or temporary file left
    // behind would make the count 2.
    for (const auto& entry : fs::directory_iterator(".")) files += entry.path().filename() != "config";
    EXPECT_EQ(files, 1);
}

TEST_F(GdalResultStaging, AbandonKeepsTheEarlierResult) {
    std::string error;
    GdalResultWriter earlier(Request("r.tif"));
    ASSERT_TRUE(earlier.Create(false, error));
    for (int line = 1; line <= 4; ++line) ASSERT_TRUE(WriteLine(earlier, line, error));
    // Commit runs only if Finish succeeded, since && stops at the first false.
    ASSERT_TRUE(earlier.Finish(error) && earlier.Commit(error)) << error;
    const auto before = ReadWithGdal("r.tif").values;

    GdalResultWriter cancelled(Request("r.tif"));
    ASSERT_TRUE(cancelled.Create(false, error));
    // 5 - line writes the lines from 4 up to 1: the staged file takes lines in any order, and
    // completeness does not depend on which comes last.
    for (int line = 1; line <= 4; ++line) ASSERT_TRUE(WriteLine(cancelled, 5 - line, error));
    ASSERT_TRUE(cancelled.Finish(error)) << error;
    // Abandon comes after a successful Finish, the latest point at which a run can still be
    // cancelled. The result is complete by then, yet the earlier file must keep its name and the
    // staged file must go.
    cancelled.Abandon();
    EXPECT_EQ(ReadWithGdal("r.tif").values, before);
    EXPECT_FALSE(fs::exists("r.tif.running"));
}

// A result wider than a window of tiles and taller than a row of tiles:
// Finish writes it window by window, and the file has the bytes of one
// written by whole rows of tiles (each row flushed once complete), in every
// format the run writes.
TEST_F(GdalResultStaging, WindowsGiveTheBytesOfWholeRows) {
    const int width = GdalResultWriter::WindowColumns(1 << 20) + 276;  // a window and a part
    const int height = 300;                                            // a row of tiles and a part
    // Guards the premise of the test: if one window could hold the whole width, Finish would have
    // a single window to write and the comparison would prove nothing about their order.
    ASSERT_LT(GdalResultWriter::WindowColumns(width), width);
    auto value = [](int line, int column) {
        return (line * 7 + column) % 97 == 0 ? -9999.0f : static_cast<float>(line) + column * 0.001f;
    };
    for (const std::string format : {"GTiff", "COG"}) {
        orvi::raster::ResultRequest request = Request("windows-" + format + ".tif");
        request.format = format;
        request.georef.width = width;
        request.georef.height = height;
        std::string error;
        GdalResultWriter writer(request);
        ASSERT_TRUE(writer.Create(false, error)) << error;
        std::vector<float> line(static_cast<size_t>(width));
        for (int l = 1; l <= height; ++l) {
            for (int c = 0; c < width; ++c) line[static_cast<size_t>(c)] = value(l, c);
            ASSERT_TRUE(writer.WriteLines(l, 1, reinterpret_cast<const unsigned char*>(line.data()), error));
        }
        ASSERT_TRUE(writer.Finish(error) && writer.Commit(error)) << error;

        // Everything but the path is copied, so grid, description and format cannot be the cause
        // of a difference in the bytes.
        orvi::raster::ResultRequest whole = request;
        whole.path = "rows-" + format + ".tif";
        auto rows = orvi::raster::RasterResultWriter::Create(whole, &error);
        ASSERT_TRUE(rows) << error;
        // This writer counts lines from 0, the staged one from 1, hence value(top + l + 1, c).
        // With 300 lines the loop makes two passes: 256 lines from 0, then min(256, 300 - 256) =
        // 44 lines from 256.
        for (int top = 0; top < height; top += 256) {
            const int count = std::min(256, height - top);
            // The values are widened to double for this writer's interface. Each began as a float,
            // so narrowing it again gives the same number and the bytes can agree.
            std::vector<double> values;
            for (int l = 0; l < count; ++l)
                for (int c = 0; c < width; ++c) values.push_back(value(top + l + 1, c));
            ASSERT_TRUE(rows->WriteLines(top, count, values.data(), &error) && rows->Flush(&error)) << error;
        }
        ASSERT_TRUE(rows->Commit(&error)) << error;

        EXPECT_EQ(ReadBytes(request.path), ReadBytes(whole.path)) << format;
        const auto written = ReadWithGdal(request.path);
        ASSERT_EQ(written.values.size(), static_cast<size_t>(width) * height);
        // Makes sure the pixel checked next holds a real value. It is the last one of the grid, in
        // both the partial window and the partial row of tiles, and a nodata value there could
        // come from a tile that was never filled.
        ASSERT_NE(value(300, width - 1), -9999.0f);
        EXPECT_EQ(written.values[static_cast<size_t>(width) * 299 + width - 1], value(300, width - 1)) << format;
    }
}

}  // namespace

namespace {

// A result of one band per season-year: each band gets its own row of every
// staged line, its description and metadata; a resumed run checks the band
// count as part of the grid.
TEST_F(GdalResultStaging, BandsOfAResultKeepTheirRowsAndLabels) {
    orvi::raster::ResultRequest request = Request("years.tif");
    request.metadata = {{"quantity", "MaxTime"}};
    request.bands = {{"2021", {{"day_one", "2021-01-01"}}}, {"2022", {{"day_one", "2022-01-01"}}},
                     {"2023", {{"day_one", "2023-01-01"}}}};
    std::string error;
    {
        GdalResultWriter writer(request);
        EXPECT_EQ(writer.Bands(), 3);
        ASSERT_TRUE(writer.Create(false, error)) << error;
        for (int line = 1; line <= 4; ++line) {
            std::vector<float> rows;
            for (int band = 1; band <= 3; ++band)
                for (int c = 0; c < 5; ++c) rows.push_back(static_cast<float>(band * 100 + line * 10 + c));
            // The count stays 1: it counts lines of the grid, and the writer knows from the
            // request that each has three rows.
            ASSERT_TRUE(writer.WriteLines(line, 1, reinterpret_cast<const unsigned char*>(rows.data()), error))
                << error;
        }
        ASSERT_TRUE(writer.Sync(error)) << error;
        // One band fewer is another run's file.
        orvi::raster::ResultRequest fewer = request;
        // The stranger tries the staged file while the first writer still has it in use. After the
        // refusal that writer must still be able to finish and commit.
        fewer.bands.pop_back();
        GdalResultWriter stranger(fewer);
        EXPECT_FALSE(stranger.Create(true, error));
        ASSERT_TRUE(writer.Finish(error)) << error;
        ASSERT_TRUE(writer.Commit(error)) << error;
    }
    GDALDatasetH dataset = GDALOpen("years.tif", GA_ReadOnly);
    ASSERT_NE(dataset, nullptr);
    ASSERT_EQ(GDALGetRasterCount(dataset), 3);
    EXPECT_STREQ(GDALGetMetadataItem(dataset, "quantity", nullptr), "MaxTime");
    for (int band = 1; band <= 3; ++band) {
        GDALRasterBandH h = GDALGetRasterBand(dataset, band);
        EXPECT_EQ(std::string(GDALGetDescription(h)), std::to_string(2020 + band));
        EXPECT_EQ(std::string(GDALGetMetadataItem(h, "day_one", nullptr)), std::to_string(2020 + band) + "-01-01");
        int hasNodata = 0;
        EXPECT_EQ(GDALGetRasterNoDataValue(h, &hasNodata), -9999.0);
        EXPECT_TRUE(hasNodata);
        std::vector<float> values(20);
        ASSERT_EQ(GDALRasterIO(h, GF_Read, 0, 0, 5, 4, values.data(), 5, 4, GDT_Float32, 0, 0), CE_None);
        for (int line = 1; line <= 4; ++line)
            for (int c = 0; c < 5; ++c)
                EXPECT_EQ(values[static_cast<size_t>((line - 1) * 5 + c)], static_cast<float>(band * 100 + line * 10 + c));
    }
    GDALClose(dataset);
    EXPECT_FALSE(fs::exists("years.tif.running"));
}

}  // namespace
