// Results written through GDAL: georeference, coordinate system, nodata,
// band description, tiling and compression read back through GDAL; the file
// appears under its final name only when committed.
#include "GdalFixtures.h"
#include "matrix/Calcmat.h"
#include "raster/Georeference.h"
#include "raster/ResultWriter.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

using orvi::raster::Georeference;
using orvi::raster::RasterResultWriter;
using orvi::raster::ResultRequest;
using orvi::testing::InTempFolder;
using orvi::testing::ReadFile;
using orvi::testing::ReadWithGdal;
namespace fs = std::filesystem;

namespace {

class ResultWriting : public InTempFolder {};

// Pixels of 1000 m with the upper left corner at (300000, 1700000). The y step is negative because
// lines run from north to south. A width of 0 is let through, for the test of refusals.
Georeference Utm(int width, int height) {
    Georeference g;
    g.width = width;
    g.height = height;
    g.transform = {300000.0, 1000.0, 0.0, 1700000.0, 0.0, -1000.0};
    g.hasTransform = true;
    g.crsWkt = orvi::testing::EpsgWkt(32628);
    return g;
}

// Files of the folder other than the trace files.
std::vector<std::string> FolderFiles() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("."))
        if (entry.is_regular_file() && entry.path().filename() != "stdout.txt" &&
            entry.path().filename() != "stderr.txt")
            names.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared with a fixed list. Subfolders and what is in them are left out.
    std::sort(names.begin(), names.end());
    return names;
}

// Every fifth value is missing, from index 0 on; the others are half their index, so index 7 holds
// 3.5. Halves of this size are exact in a float.
std::vector<double> Ramp(int width, int height) {
    std::vector<double> values(static_cast<size_t>(width) * height);
    for (size_t k = 0; k < values.size(); ++k) values[k] = (k % 5 == 0) ? MISSING_VALUE : 0.5 * k;
    return values;
}

TEST_F(ResultWriting, GeoTiffReadsBackWithGeoreferenceNodataAndDescription) {
    const int width = 300, height = 270;  // more than one 256 x 256 tile each way
    ResultRequest request{"results/r_OnsetTime.tif", "GTiff", Utm(width, height), "OnsetTime"};
    // The folder has to exist beforehand: Create refuses a path in an absent one, as
    // RefusesWithAClearMessage checks.
    fs::create_directory("results");
    std::string error;
    auto writer = RasterResultWriter::Create(request, &error);
    ASSERT_TRUE(writer) << error;
    EXPECT_FALSE(fs::exists(request.path));
    EXPECT_TRUE(fs::exists(writer->TemporaryName()));
    // The temporary file lies in the result's own folder, so both names are on one file system,
    // where a rename can put the result in place without copying it.
    EXPECT_EQ(fs::path(writer->TemporaryName()).parent_path(), fs::path("results"));

    // Blocks of lines, out of order as worker threads would finish them.
    const std::vector<double> values = Ramp(width, height);
    for (int first : {200, 0, 100, 7, 207}) {
        const int count = first == 200 ? 7 : first == 207 ? 63 : first == 0 ? 7 : first == 7 ? 93 : 100;
        ASSERT_TRUE(writer->WriteLines(first, count, values.data() + static_cast<size_t>(first) * width,
                                       &error))
            << error;
    }
    EXPECT_FALSE(writer->WriteLines(height - 1, 2, values.data(), &error));
    ASSERT_TRUE(writer->Commit(&error)) << error;
    EXPECT_FALSE(fs::exists(writer->TemporaryName()));

    const auto back = ReadWithGdal(request.path);
    ASSERT_TRUE(back.opened);
    EXPECT_EQ(back.driver, "GTiff");
    EXPECT_EQ(back.type, "Float32");
    EXPECT_EQ(back.width, width);
    EXPECT_EQ(back.height, height);
    EXPECT_TRUE(back.hasTransform);
    EXPECT_EQ(back.transform, request.georef.transform);
    EXPECT_TRUE(orvi::testing::GdalSameCrs(back.crsWkt, request.georef.crsWkt)) << back.crsWkt;
    EXPECT_TRUE(back.hasNodata);
    EXPECT_EQ(back.nodata, -9999.0);
    EXPECT_EQ(back.description, "OnsetTime");
    EXPECT_EQ(back.compression, "DEFLATE");
    EXPECT_EQ(back.blockWidth, 256);
    EXPECT_EQ(back.blockHeight, 256);
    ASSERT_EQ(back.values.size(), values.size());
    // The file stores Float32, so the expected values are narrowed to float before the exact
    // comparison.
    for (size_t k = 0; k < values.size(); ++k)
        ASSERT_EQ(back.values[k], static_cast<double>(static_cast<float>(values[k]))) << k;
    EXPECT_EQ(FolderFiles(), std::vector<std::string>{});  // nothing beside results/
}

TEST_F(ResultWriting, CogIsMadeAtCommit) {
    ResultRequest request{"r_MaxTime.tif", "COG", Utm(40, 30), "MaxTime"};
    std::string error;
    auto writer = RasterResultWriter::Create(request, &error);
    ASSERT_TRUE(writer) << error;
    const std::vector<double> values = Ramp(40, 30);
    ASSERT_TRUE(writer->WriteLines(0, 30, values.data(), &error)) << error;
    ASSERT_TRUE(writer->Commit(&error)) << error;
    const auto back = ReadWithGdal(request.path);
    ASSERT_TRUE(back.opened);
    EXPECT_EQ(back.layout, "COG");
    EXPECT_EQ(back.compression, "DEFLATE");
    EXPECT_EQ(back.description, "MaxTime");
    EXPECT_EQ(back.nodata, -9999.0);
    EXPECT_EQ(back.transform, request.georef.transform);
    // By Ramp, index 1 is the first real value and index 0 is missing, which the file stores as
    // its nodata value.
    EXPECT_EQ(back.values[1], 0.5);
    EXPECT_EQ(back.values[0], -9999.0);
    // Whatever file the lines were gathered in before the COG was made must be gone after Commit.
    EXPECT_EQ(FolderFiles(), std::vector<std::string>{"r_MaxTime.tif"});
}

TEST_F(ResultWriting, AbandonLeavesAnEarlierResultUntouched) {
    for (const char* format : {"GTiff", "COG"}) {
        SCOPED_TRACE(format);
        // Plain text, not a raster: the later comparisons then show that the file was neither
        // replaced nor changed. It is written anew for each format.
        orvi::testing::WriteFile("r.tif", "an earlier result");
        ResultRequest request{"r.tif", format, Utm(10, 10), "BaseLine"};
        std::string error;
        {
            auto writer = RasterResultWriter::Create(request, &error);
            ASSERT_TRUE(writer) << error;
            const std::vector<double> values = Ramp(10, 10);
            // Half of the ten lines, so the writer is destroyed with a result that is begun but
            // incomplete.
            ASSERT_TRUE(writer->WriteLines(0, 5, values.data(), &error)) << error;
            // Destroyed without Commit: a cancelled run.
        }
        EXPECT_EQ(ReadFile("r.tif"), "an earlier result");
        auto writer = RasterResultWriter::Create(request, &error);
        ASSERT_TRUE(writer) << error;
        writer->Abandon();
        // After Abandon there is nothing left to put in place, so Commit must report failure and
        // not touch the earlier file.
        EXPECT_FALSE(writer->Commit(&error));
        EXPECT_EQ(ReadFile("r.tif"), "an earlier result");
        // The second writer still exists here, so its temporary file must have been removed by
        // Abandon itself and not by the destructor.
        EXPECT_EQ(FolderFiles(), std::vector<std::string>{"r.tif"});
    }
}

TEST_F(ResultWriting, RefusesWithAClearMessage) {
    std::string error;
    EXPECT_FALSE(RasterResultWriter::Create({"absent/r.tif", "GTiff", Utm(4, 4), "x"}, &error));
    EXPECT_EQ(error.find("cannot write absent/r.tif: "), 0u) << error;
    EXPECT_FALSE(RasterResultWriter::Create({"r.tif", "NoSuchFormat", Utm(4, 4), "x"}, &error));
    EXPECT_NE(error.find("NoSuchFormat"), std::string::npos) << error;
    EXPECT_FALSE(RasterResultWriter::Create({"r.tif", "GTiff", Utm(0, 4), "x"}, &error));
    EXPECT_NE(error.find("no pixels"), std::string::npos) << error;
    // None of the three refusals may leave a file behind, not even a temporary one.
    EXPECT_EQ(FolderFiles(), std::vector<std::string>{});
}

// A disk that fills while the result is written (a file size limit here): the
// writer says so, and the earlier result of that name survives.
TEST_F(ResultWriting, FullDiskKeepsTheEarlierResult) {
    orvi::testing::WriteFile("r.tif", "an earlier result");
    // The limit is set in a child process, because it holds for the whole process and a lowered
    // hard limit cannot normally be raised again. The parent only waits and judges.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Passing the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored the write call fails instead, and the writer gets an error to report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        ResultRequest request{"r.tif", "GTiff", Utm(1000, 1000), "BaseLine"};
        std::vector<double> values(1000 * 100);
        // The multiplication scatters the values, so they compress poorly. The grid has 1000 x
        // 1000 x 4 bytes, about 4 MB, and stays far above the 64 KB limit even when compressed.
        for (size_t k = 0; k < values.size(); ++k) values[k] = static_cast<double>((k * 2654435761u) % 1000003);
        std::string error;
        auto writer = RasterResultWriter::Create(request, &error);
        // The child leaves through _exit so that it does not run the exit handlers and test
        // reporting it inherited from the parent.
        if (!writer) _exit(2);
        bool ok = true;
        // The failure may appear in a WriteLines call or only in Commit, when buffered data goes
        // to disk. Both are accepted; only success on both counts ends with code 3.
        for (int first = 0; first < 1000 && ok; first += 100) ok = writer->WriteLines(first, 100, values.data(), &error);
        if (ok) ok = writer->Commit(&error);
        if (ok) _exit(3);
        // The message is short enough to fit under the limit and is how the error text gets to the
        // parent.
        std::ofstream("message.txt") << error;
        // _exit runs no destructors, so the writer is destroyed by hand here; otherwise its
        // temporary file would stay and fail the last check of the test.
        writer.reset();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit code, so this is checked before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: not created, 3: reported as written";
    EXPECT_EQ(ReadFile("message.txt").find("cannot write r.tif: "), 0u) << ReadFile("message.txt");
    EXPECT_EQ(ReadFile("r.tif"), "an earlier result");
    // Removed once it has been read, so that the listing below shows only what the writer left.
    fs::remove("message.txt");
    EXPECT_EQ(FolderFiles(), std::vector<std::string>{"r.tif"});
}

}  // namespace
