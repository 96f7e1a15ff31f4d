/*
 * Collects several results in staging files and turns them into one NetCDF file. Each writer
 * registers itself in the shared set, and the first Commit reads the rows of every registered part
 * back through ReadRow. So all writers must exist, with their lines written, until that Commit has
 * run.
 */
#include "maps/NetcdfResultWriter.h"

#include <utility>

namespace {

constexpr int kHeaderBytes = 64;

// The grid, the season-years and the variable, so that a resumed run knows
// the staged file is its own.
std::string StagingHeader(const orvi::raster::NetcdfRequest& request, size_t index) {
    std::string header = "orvi-netcdf-part 1 " + std::to_string(request.georef.width) + " " +
                         std::to_string(request.georef.height) + " " +
                         std::to_string(request.seasonYears.size()) + " " + request.variables[index].name + "\n";
    // Pads the text with zero bytes to the fixed header size, whatever the number of digits or the
    // length of the name.
    header.resize(kHeaderBytes, '\0');
    return header;
}

}  // namespace

// A staged line holds the rows of all season-years: width 100 and 3 season-years make 4 x 100 x 3
// = 1200 bytes. set_ is declared before file_, so it is already filled when file_ is built from
// it.
NetcdfResultWriter::NetcdfResultWriter(std::shared_ptr<NetcdfResultSet> set, size_t index, std::string stagingName)
    : set_(std::move(set)),
      index_(index),
      file_(std::move(stagingName), StagingHeader(set_->request, index),
            4LL * set_->request.georef.width * static_cast<long long>(set_->request.seasonYears.size()),
            set_->request.georef.height) {
    if (set_->parts.size() <= index_) set_->parts.resize(index_ + 1, nullptr);
    set_->parts[index_] = this;
}

NetcdfResultWriter::~NetcdfResultWriter() {
    // The set holds plain pointers, so a writer that goes away must clear its own; Commit reports
    // an empty place as an error.
    if (index_ < set_->parts.size()) set_->parts[index_] = nullptr;
}

bool NetcdfResultWriter::Create(bool resume, std::string& error) {
    return file_.Create(resume, set_->request.path, error);
}

bool NetcdfResultWriter::WriteLines(int first, int count, const unsigned char* samples, std::string& error) {
    return file_.WriteLines(first, count, samples, error);
}

bool NetcdfResultWriter::Sync(std::string& error) { return file_.Sync(error); }

// The file is not closed here, because the first Commit still has to read it.
bool NetcdfResultWriter::Finish(std::string& error) { return file_.CheckComplete(error); }

bool NetcdfResultWriter::ReadRow(int band, int line, float* row, std::string& error) const {
    const long long width = set_->request.georef.width;
    // Bands count from 0 here: with width 100, band 2 starts 800 bytes into the line and is 400
    // bytes long.
    return file_.ReadLinePart(line, 4LL * width * band, 4LL * width, reinterpret_cast<unsigned char*>(row), error);
}

bool NetcdfResultWriter::Commit(std::string& error) {
    // Only one attempt is made: after a failure the stored error is what every later Commit
    // returns.
    if (!set_->written && set_->error.empty()) {
        orvi::raster::NetcdfRequest request = set_->request;
        for (size_t v = 0; v < request.variables.size(); ++v) {
            const NetcdfResultWriter* part = v < set_->parts.size() ? set_->parts[v] : nullptr;
            if (!part) {
                set_->error = "cannot write " + request.path + ": the result " + request.variables[v].name +
                              " is not there";
                break;
            }
            request.variables[v].readRow = [part](int band, int line, float* row, std::string& reason) {
                return part->ReadRow(band, line, row, reason);
            };
        }
        if (set_->error.empty() && orvi::raster::WriteNetcdfResult(request, set_->error)) set_->written = true;
    }
    if (!set_->written) {
        error = set_->error;
        return false;
    }
    file_.Remove();
    return true;
}

void NetcdfResultWriter::Abandon() { file_.Remove(); }
