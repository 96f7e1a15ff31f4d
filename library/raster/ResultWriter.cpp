/*
 * Creates a GDAL dataset under a hidden name, takes windows of doubles into it as Float32, and
 * gives it the final name at Commit. A driver that can create files is written directly; one that
 * can only copy is staged as a GeoTIFF and converted at Commit. The calls run Create, then any
 * number of writes and flushes, then a single Commit or Abandon. The shared state is dataset_,
 * null once closed, and done_, which marks that no cleanup is left for the destructor.
 */
#include "raster/ResultWriter.h"

#include "io/FileIo.h"
#include "raster/Gdal.h"

#include <cpl_string.h>
#include <gdal.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace orvi::raster {

namespace {

// Both the nodata tag of each band and the value put in place of samples that single precision
// cannot hold.
constexpr float kNodata = -9999.0f;  // MISSING_VALUE

// Flushes a file's data to the disk, so a rename after it cannot expose an
// empty or partial file after a power loss.
void SyncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A capability the driver does not list counts as absent.
bool DriverCan(GDALDriverH driver, const char* capability) {
    const char* value = GDALGetMetadataItem(driver, capability, nullptr);
    return value && CPLTestBool(value);
}

// Options of the file written while lines arrive. DEFLATE at its fastest
// level after the floating-point predictor: smaller files than the default
// level without it, in half the time.
CPLStringList WritingOptions(const std::string& driverName, int threads, int bands) {
    // Stays empty for drivers other than GTiff, since creation options belong to one driver.
    CPLStringList options;
    if (driverName == "GTiff") {
        // Each band's tiles apart, so that a band written window by window
        // writes every tile once, whole.
        if (bands > 1) options.SetNameValue("INTERLEAVE", "BAND");
        options.SetNameValue("TILED", "YES");
        // With tiles of 256 lines, a caller that flushes after whole tile rows should write lines
        // in multiples of 256.
        options.SetNameValue("BLOCKXSIZE", "256");
        options.SetNameValue("BLOCKYSIZE", "256");
        options.SetNameValue("COMPRESS", "DEFLATE");
        // The floating-point predictor requires floating-point samples, which the GDT_Float32 in
        // Create provides.
        options.SetNameValue("PREDICTOR", "3");
        options.SetNameValue("ZLEVEL", "1");
        // The compressed size is unknown at creation and a classic TIFF ends at 4 GB, so BigTIFF
        // is chosen early when the size might come near that.
        options.SetNameValue("BIGTIFF", "IF_SAFER");
        if (threads > 1) options.SetNameValue("NUM_THREADS", std::to_string(threads).c_str());
    }
    return options;
}

}  // namespace

std::string TemporaryNameFor(const std::string& path, const std::string& tag) {
    // Atomic and shared by all calls, so writers on several threads get different names even for
    // the same path.
    static std::atomic<unsigned> counter{0};
    const fs::path final_path(path);
    // In process 4711, a first call for "/out/map.tif" with the tag "stage" gives
    // "/out/.map.partial-4711-0-stage.tif".
    const std::string name = "." + final_path.stem().string() + ".partial-" +
                             std::to_string(::getpid()) + "-" + std::to_string(counter++) +
                             (tag.empty() ? "" : "-" + tag) + final_path.extension().string();
    return (final_path.parent_path() / name).string();
}

std::unique_ptr<RasterResultWriter> RasterResultWriter::Create(const ResultRequest& request,
                                                               std::string* error) {
    GdalErrorScope errors;
    auto fail = [&](const std::string& reason) {
        if (error) *error = "cannot write " + request.path + ": " + reason;
        return nullptr;
    };
    // Checked before any file exists, so there is nothing to clean up.
    if (request.georef.width < 1 || request.georef.height < 1) return fail("the image has no pixels");
    GDALDriverH driver = GDALGetDriverByName(request.format.c_str());
    if (!driver || !DriverCan(driver, GDAL_DCAP_RASTER))
        return fail("\"" + request.format + "\" is not a raster format GDAL knows");

    // The constructor is private, which rules out make_unique. From here on, a failing return
    // destroys the writer, and its destructor cleans up unless done_ is set.
    std::unique_ptr<RasterResultWriter> writer(new RasterResultWriter);
    writer->request_ = request;
    GDALDriverH writing = driver;
    // Writing by windows needs a driver with Create; CreateCopy only turns a finished dataset into
    // another.
    if (!DriverCan(driver, GDAL_DCAP_CREATE)) {
        if (!DriverCan(driver, GDAL_DCAP_CREATECOPY))
            return fail("GDAL cannot write the format \"" + request.format + "\"");
        // Formats made by copy (COG among them) are staged as a GeoTIFF.
        writer->copyAtCommit_ = true;
        writing = GDALGetDriverByName("GTiff");
        // The stage gets ".tif" whatever the final extension, while staged_ keeps the final one.
        // Both lie in the final folder.
        writer->temporary_ = TemporaryNameFor(request.path, "stage") + ".tif";
        writer->staged_ = TemporaryNameFor(request.path, "");
    } else {
        writer->temporary_ = TemporaryNameFor(request.path, "");
    }

    // Chosen by the driver that really creates the file, so a staged COG gets the GeoTIFF options.
    CPLStringList options = WritingOptions(GDALGetDriverShortName(writing), request.threads, request.BandCount());
    GDALDatasetH dataset = GDALCreate(writing, writer->temporary_.c_str(), request.georef.width,
                                      request.georef.height, request.BandCount(), GDT_Float32, options.List());
    if (!dataset) {
        writer->done_ = true;  // nothing to remove but what GDAL may have left
        writer->RemoveFiles(writer->temporary_);
        return fail(errors.LastError("the file cannot be created"));
    }
    writer->dataset_ = dataset;
    // Without this test the default identity would be recorded as if it were a real placement.
    if (request.georef.hasTransform) {
        double transform[6];
        for (int k = 0; k < 6; ++k) transform[k] = request.georef.transform[k];
        GDALSetGeoTransform(dataset, transform);
    }
    if (!request.georef.crsWkt.empty()) GDALSetProjection(dataset, request.georef.crsWkt.c_str());
    // With one band the request's labels go on the band itself; with several they describe the
    // dataset and each band has its own.
    if (request.bands.empty()) {
        GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
        GDALSetRasterNoDataValue(band, kNodata);
        if (!request.description.empty()) GDALSetDescription(band, request.description.c_str());
        for (const auto& [name, value] : request.metadata)
            GDALSetMetadataItem(band, name.c_str(), value.c_str(), nullptr);
    } else {
        if (!request.description.empty()) GDALSetDescription(dataset, request.description.c_str());
        for (const auto& [name, value] : request.metadata)
            GDALSetMetadataItem(dataset, name.c_str(), value.c_str(), nullptr);
        for (size_t b = 0; b < request.bands.size(); ++b) {
            // GDAL counts bands from 1.
            GDALRasterBandH band = GDALGetRasterBand(dataset, static_cast<int>(b) + 1);
            GDALSetRasterNoDataValue(band, kNodata);
            const BandLabel& label = request.bands[b];
            if (!label.description.empty()) GDALSetDescription(band, label.description.c_str());
            for (const auto& [name, value] : label.metadata)
                GDALSetMetadataItem(band, name.c_str(), value.c_str(), nullptr);
        }
    }
    // The results of the setters above are not tested one by one; their errors are looked at here
    // together. On failure the returning writer closes and removes its file.
    if (errors.HadError()) return fail(errors.LastError("the file cannot be set up"));
    return writer;
}

// Does nothing after a Commit, which sets done_.
RasterResultWriter::~RasterResultWriter() { Abandon(); }

// A window of full width in band 1.
bool RasterResultWriter::WriteLines(int first, int count, const double* values, std::string* error) {
    return WriteWindow(0, first, request_.georef.width, count, values, error);
}

bool RasterResultWriter::WriteWindow(int left, int first, int columns, int count, const double* values,
                                     std::string* error, int band) {
    const int width = request_.georef.width;
    const int height = request_.georef.height;
    if (band < 1 || band > request_.BandCount()) {
        if (error)
            *error = "cannot write band " + std::to_string(band) + " of " + request_.path + ": it has " +
                     std::to_string(request_.BandCount()) + " bands";
        return false;
    }
    // Written as a subtraction so that first + count cannot overflow in the test. With 100 lines
    // and a count of 30, first may be at most 70.
    if (!dataset_ || first < 0 || count < 1 || first > height - count || left < 0 || columns < 1 ||
        left > width - columns) {
        if (error)
            *error = "cannot write lines " + std::to_string(first + 1) + " to " +
                     std::to_string(first + count) + " of " + request_.path +
                     (dataset_ ? ": the image has " + std::to_string(height) + " lines" +
                                     (columns == width ? "" : " of " + std::to_string(width) + " columns")
                               : ": the file is closed");
        return false;
    }
    // Widened before multiplying, as the product of two ints could overflow.
    const size_t n = static_cast<size_t>(columns) * static_cast<size_t>(count);
    // The comparison below is false for NaN, so one test catches NaN, infinities and values such
    // as 1e39.
    std::vector<float> samples(n);
    // Values single precision cannot hold are written as nodata, like NaN.
    for (size_t k = 0; k < n; ++k)
        samples[k] = std::fabs(values[k]) <= FLT_MAX ? static_cast<float>(values[k]) : kNodata;
    GdalErrorScope errors;
    GDALRasterBandH target = GDALGetRasterBand(static_cast<GDALDatasetH>(dataset_), band);
    // Buffer and window have the same size, so nothing is resampled; the zeros mean tightly packed
    // samples.
    const CPLErr result = GDALRasterIO(target, GF_Write, left, first, columns, count, samples.data(), columns,
                                       count, GDT_Float32, 0, 0);
    if (result != CE_None || errors.HadError()) {
        if (error)
            *error = "cannot write " + request_.path + ": " + errors.LastError("write failure");
        return false;
    }
    return true;
}

// Succeeds when already closed, so Abandon may call it in any state.
bool RasterResultWriter::CloseDataset(std::string* error) {
    if (!dataset_) return true;
    GdalErrorScope errors;
    GDALDatasetH dataset = static_cast<GDALDatasetH>(dataset_);
    // Cleared first, so that later writes are refused and Abandon does not close it again, even
    // when closing fails.
    dataset_ = nullptr;
    // GDAL holds blocks back in its cache, so write errors can surface as late as this; the scope
    // is tested only after the close.
    GDALFlushCache(dataset);
    GDALClose(dataset);
    if (errors.HadError()) {
        if (error) *error = "cannot write " + request_.path + ": " + errors.LastError("write failure");
        return false;
    }
    return true;
}

// Runs after CloseDataset, as the stage must be complete on disk before it is opened again. On
// failure both temporary files are gone.
bool RasterResultWriter::CopyToFinalFormat(std::string* error) {
    GdalErrorScope errors;
    GDALDriverH driver = GDALGetDriverByName(request_.format.c_str());
    GDALDatasetH source = GDALOpenEx(temporary_.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr,
                                     nullptr, nullptr);
    GDALDatasetH copy = nullptr;
    if (source) {
        CPLStringList options;
        if (request_.format == "COG") {
            // The COG driver has its own option names: LEVEL stands for ZLEVEL, and PREDICTOR=YES
            // picks the predictor that suits the sample type.
            options.SetNameValue("COMPRESS", "DEFLATE");
            options.SetNameValue("PREDICTOR", "YES");
            options.SetNameValue("LEVEL", "1");
            if (request_.threads > 1) options.SetNameValue("NUM_THREADS", std::to_string(request_.threads).c_str());
        }
        copy = GDALCreateCopy(driver, staged_.c_str(), source, FALSE, options.List(), nullptr, nullptr);
        // Closing finishes the copy, so its errors are tested further down. After this the pointer
        // serves only as a sign of success.
        if (copy) GDALClose(copy);
        GDALClose(source);
    }
    // The stage has served its purpose either way, and it is removed only once the source is
    // closed.
    RemoveFiles(temporary_);
    if (!copy || errors.HadError()) {
        RemoveFiles(staged_);
        if (error)
            *error = "cannot write " + request_.path + ": " + errors.LastError("the conversion failed");
        return false;
    }
    return true;
}

// Leaves the dataset open for more writes, unlike CloseDataset.
bool RasterResultWriter::Flush(std::string* error) {
    GdalErrorScope errors;
    if (!dataset_) {
        if (error) *error = "cannot write " + request_.path + ": it is closed";
        return false;
    }
    GDALFlushCache(static_cast<GDALDatasetH>(dataset_));
    if (errors.HadError()) {
        if (error) *error = "cannot write " + request_.path + ": " + errors.LastError("write failure");
        return false;
    }
    return true;
}

bool RasterResultWriter::Commit(std::string* error) {
    // A writer completes once: after a success, a failure or an Abandon, another Commit is
    // refused.
    if (done_) {
        if (error) *error = "cannot write " + request_.path + ": the file was already completed or abandoned";
        return false;
    }
    if (!CloseDataset(error)) {
        // done_ is still false here, so Abandon removes the temporary file.
        Abandon();
        return false;
    }
    std::string written = temporary_;
    if (copyAtCommit_) {
        if (!CopyToFinalFormat(error)) {
            // CopyToFinalFormat has already removed both files, so only the mark is needed.
            done_ = true;
            return false;
        }
        written = staged_;
    }
    // Must follow the close, which hands the last blocks to the system, and precede the rename.
    SyncFile(written);
    GdalErrorScope errors;
    GDALDriverH driver = GDALGetDriverByName(request_.format.c_str());
    // Takes the new name before the old one. GDAL does the renaming so that a format's side files
    // move along with the main file.
    if (GDALRenameDataset(driver, request_.path.c_str(), written.c_str()) != CE_None) {
        if (error)
            *error = "cannot write " + request_.path + ": " + errors.LastError("the file cannot be renamed");
        RemoveFiles(written);
        done_ = true;
        return false;
    }
    io::SyncFolderOf(request_.path);
    done_ = true;
    return true;
}

// Accepts names that do not exist, so callers need not know how far the writing got.
void RasterResultWriter::RemoveFiles(const std::string& name) {
    std::error_code ignored;
    if (fs::exists(name, ignored)) {
        // GDAL knows a format's side files (an ENVI header, for instance).
        GdalErrorScope quiet;
        // With a null driver GDAL works out the format from the file. The plain removes below
        // catch what it does not recognise, such as a half-written file.
        GDALDeleteDataset(nullptr, name.c_str());
    }
    fs::remove(name, ignored);
    fs::remove(name + ".aux.xml", ignored);
}

void RasterResultWriter::Abandon() {
    if (done_) return;
    // Set first, so that a second call, as from the destructor, returns at once.
    done_ = true;
    std::string ignored;
    // Closed before the removal, since closing still writes to the file. Its error is dropped
    // because the data is being discarded.
    CloseDataset(&ignored);
    RemoveFiles(temporary_);
    // Empty unless the format is made by copy.
    if (!staged_.empty()) RemoveFiles(staged_);
}

}  // namespace orvi::raster
