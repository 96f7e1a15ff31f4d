// A resumed run of a series of GDAL dates checks every file a date is read
// from: a VRT's sources, the file of a NetCDF subdataset, sidecar files,
// each by size, modification time, change time and inode. A change refuses
// the resume and replaces nothing; no change resumes.
#include "GdalFixtures.h"
#include "entry/RunCommands.h"
#include "maps/TimeSerieMap.h"
#include "progress/ProgDlg.h"
#include "support/TestFolder.h"
#include "trace/TraceStream.h"

#include <gtest/gtest.h>

#include <gdal.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using orvi::testing::GdalFixture;
using orvi::testing::InTempFolder;
using orvi::testing::ReadFile;
using orvi::testing::RewriteKeepingTime;
using orvi::testing::SourceDir;
using orvi::testing::WriteFile;
using orvi::testing::WriteGdalFixture;
namespace fs = std::filesystem;

namespace {

// Each change gets its own folder holding a small series: a fresh run is cancelled part way, one
// change is made to the input files, and the run is resumed. WriteSeries writes the images and
// returns the names that WriteParameters puts in the list, and CancelAtLine4 stops the first run
// through its progress view. The outcome, the problem text and the contents of results/ then show
// whether the resume went on or was refused. Paths are relative, so the current folder must be set
// before anything is written or run.
constexpr int kWidth = 6;
constexpr int kHeight = 8;
constexpr int kDates = 36;

// A season per pixel on a base line, as Int16 with the scale 0.0001.
double SeasonRaw(int date, int column, int line) {
    const double peak = 120.0 + 8.0 * column + 5.0 * line;
    const double day = (date - 1) * 10.0 + 5.0;
    const double value = 0.15 + 0.4 * std::exp(-std::pow((day - peak) / 35.0, 2.0));
    return std::round(value * 10000.0);
}

GdalFixture DateFixture(int date, const std::string& driver) {
    GdalFixture fixture;
    fixture.driver = driver;
    // The fixture's preset creation options are kept for GTiff only; another driver is given none.
    if (driver != "GTiff") fixture.options.clear();
    fixture.width = kWidth;
    fixture.height = kHeight;
    fixture.hasScale = true;
    fixture.scale = 0.0001;
    // Samples are appended line by line, columns running fastest, 48 in all.
    for (int line = 1; line <= kHeight; ++line)
        for (int column = 1; column <= kWidth; ++column) fixture.raw.push_back(SeasonRaw(date, column, line));
    return fixture;
}

// A VRT that reads the whole first band of `source` (beside it).
void WriteVrt(const std::string& name, const std::string& source) {
    // relativeToVRT makes GDAL look for the source in the VRT's own folder, so "v1.tif" means
    // gdal/v1.tif although the run starts one folder higher. The temporary stream closes at the
    // end of the statement, so the file is complete on return.
    std::ofstream(name) << "<VRTDataset rasterXSize=\"" << kWidth << "\" rasterYSize=\"" << kHeight
                        << "\">\n  <GeoTransform>10, 0.5, 0, 20, 0, -0.25</GeoTransform>\n"
                        << "  <VRTRasterBand dataType=\"Int16\" band=\"1\">\n    <Scale>0.0001</Scale>\n"
                        << "    <SimpleSource>\n      <SourceFilename relativeToVRT=\"1\">" << source
                        << "</SourceFilename>\n      <SourceBand>1</SourceBand>\n    </SimpleSource>\n"
                        << "  </VRTRasterBand>\n</VRTDataset>\n";
}

// The series in gdal/: date 1 a VRT over v1.tif, date 2 a NetCDF subdataset,
// the others GeoTIFFs.
std::vector<std::string> WriteSeries() {
    fs::create_directories("gdal");
    std::vector<std::string> names;
    for (int date = 1; date <= kDates; ++date) {
        if (date == 1) {
            WriteGdalFixture("gdal/v1.tif", DateFixture(date, "GTiff"));
            WriteVrt("gdal/d1.vrt", "v1.tif");
            names.push_back("gdal/d1.vrt");
        } else if (date == 2) {
            WriteGdalFixture("gdal/d2.nc", DateFixture(date, "netCDF"));
            // This is a GDAL subdataset name, not a path: the file to check, gdal/d2.nc, is only a
            // part of it.
            names.push_back("NETCDF:\"gdal/d2.nc\":Band1");
        } else {
            names.push_back("gdal/d" + std::to_string(date) + ".tif");
            WriteGdalFixture(names.back(), DateFixture(date, "GTiff"));
        }
    }
    return names;
}

void WriteParameters(const std::vector<std::string>& images) {
    std::string text = ReadFile(SourceDir() / "examples" / "sahel" / "sahel.ini");
    // Replaces everything from the key to the end of its line. The key must occur in the example
    // with exactly these spaces; otherwise at is npos and text.replace throws.
    auto replace = [&text](const std::string& key, const std::string& value) {
        const size_t at = text.find(key);
        const size_t end = text.find('\n', at);
        text.replace(at, end - at, key + value);
    };
    replace("GenericFileName  = ", "\"results/s_\"");
    replace("ListFileName     = ", "\"series.lst\"");
    WriteFile("series.ini", text);
    std::ofstream list("series.lst");
    list << "Files, A\n";
    for (size_t k = 0; k < images.size(); ++k) list << k + 1 << ", " << images[k] << "\n";
}

// Presses Cancel once the "Processing" dialog shows line 4.
class CancelAtLine4 {
public:
    CancelAtLine4() {
        SetProgressViewFactory([](void*) { return std::make_unique<View>(); });
    }
    ~CancelAtLine4() { SetProgressViewFactory(nullptr); }
    // A copy would clear the factory in its destructor while the first object still needs it.
    CancelAtLine4(const CancelAtLine4&) = delete;
    CancelAtLine4& operator=(const CancelAtLine4&) = delete;

private:
    class View : public ProgressView {
    public:
        bool Open(const std::string& title) override {
            // Only the dialog with this title may cancel, so another one reaching position 4 does
            // not stop the run.
            processing_ = title == "Processing";
            return true;
        }
        void Close() override {}
        void ShowRange(int, int) override {}
        void ShowPosition(int position, const std::string&) override { position_ = position; }
        void ShowStatus(const std::string&) override {}
        void ShowText(const std::string&, std::string_view) override {}
        int Pump() override { return processing_ && position_ == 4 ? 1 : 0; }

    private:
        bool processing_ = false;
        int position_ = 0;
    };
};

// The same bytes, one of them in the middle changed.
std::string WithAByteChanged(const std::string& bytes) {
    std::string changed = bytes;
    // Flipping the lowest bit always gives a different byte and keeps the size, so a comparison of
    // sizes cannot notice the change. The input must not be empty.
    changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x01);
    return changed;
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    // Directory order is unspecified, so the names are sorted to let two listings be compared.
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct InputChange {
    const char* what;
    // Runs with the change's own folder as the current one, after the cancelled run.
    std::function<void()> apply;
    const char* said;  // in the refusal; "" when the resume goes on
};

class ResumeOfGdalDates : public InTempFolder {};

TEST_F(ResumeOfGdalDates, AnyChangeOfTheFilesADateIsReadFromRefusesTheResume) {
    GDALAllRegister();
    // Date 2 and two of the changes need this driver, which not every GDAL build has.
    if (!GDALGetDriverByName("netCDF")) GTEST_SKIP() << "this GDAL has no netCDF driver";
    const std::vector<InputChange> changes = {
        {"nothing", [] {}, ""},
        {"the VRT's source rewritten, its times set back",
         [] { RewriteKeepingTime("gdal/v1.tif", WithAByteChanged(ReadFile("gdal/v1.tif"))); },
         "v1.tif was modified"},
        {"the NetCDF file rewritten, its times set back",
         [] { RewriteKeepingTime("gdal/d2.nc", WithAByteChanged(ReadFile("gdal/d2.nc"))); },
         "d2.nc was modified"},
        {"the NetCDF file replaced by another",
         [] { WriteGdalFixture("gdal/d2.nc", DateFixture(9, "netCDF")); },
         "d2.nc"},
        {"a GeoTIFF rewritten, its times set back",
         [] { RewriteKeepingTime("gdal/d7.tif", WithAByteChanged(ReadFile("gdal/d7.tif"))); },
         "d7.tif was modified"},
        {"a sidecar file added to a GeoTIFF",
         [] {
             // GDAL reads this file along with d8.tif, so it alters the scale while the GeoTIFF
             // itself stays untouched.
             WriteFile("gdal/d8.tif.aux.xml",
                       "<PAMDataset><PAMRasterBand band=\"1\"><Scale>0.0002</Scale></PAMRasterBand></PAMDataset>\n");
         },
         "the files image"},
    };
    for (const InputChange& change : changes) {
        // The element's index in the vector names the folder: c0 for the first change, c1 for the
        // next.
        const std::string folder = "c" + std::to_string(&change - changes.data());
        fs::create_directories(folder + "/results");
        fs::current_path(folder_ / folder);
        trace_out.close();
        trace_err.close();
        WriteParameters(WriteSeries());
        // Marks the result so that a replaced file can be told from one left alone.
        WriteFile("results/s_MaxTime.tif", "earlier result");
        RunReport report;
        {
            // The block ends the cancelling view before the resume, which has to be able to reach
            // the last line.
            CancelAtLine4 cancel;
            report = RunWholeMap("series.ini", WholeMapStart::Fresh);
        }
        // Without a cancelled run there is nothing to resume, so the test stops here.
        ASSERT_EQ(report.wholeMap.outcome, WholeMapStatistics::Outcome::Cancelled)
            << change.what << ": " << report.wholeMap.problem;
        change.apply();
        // Listed after the cancelled run and before the resume, so it includes whatever that run
        // left; a refusal must neither add nor remove a name.
        const std::vector<std::string> left = FilesIn("results");
        report = RunWholeMap("series.ini", WholeMapStart::Resume);
        const WholeMapStatistics& run = report.wholeMap;
        if (std::string(change.said).empty()) {
            EXPECT_EQ(run.outcome, WholeMapStatistics::Outcome::Completed) << change.what << ": " << run.problem;
            EXPECT_EQ(run.resumedAfterLine, 4) << change.what;
            EXPECT_NE(ReadFile("results/s_MaxTime.tif"), "earlier result");
        } else {
            EXPECT_EQ(run.outcome, WholeMapStatistics::Outcome::ResumeRefused) << change.what;
            EXPECT_NE(run.problem.find(change.said), std::string::npos) << change.what << ": " << run.problem;
            EXPECT_EQ(FilesIn("results"), left) << change.what;
            EXPECT_EQ(ReadFile("results/s_MaxTime.tif"), "earlier result") << change.what;
        }
        // Goes back up so that the next relative folder is created beside this one, not inside it.
        fs::current_path(folder_);
    }
}

}  // namespace
