#include "maps/TimeSerieMap.h"

#include "cluster/Cluster.h"
#include "cluster/RunOrders.h"
#include "imagelist/ImageList.h"
#include "maps/DateSource.h"
#include "maps/DecodedImage.h"
#include "maps/GdalResultWriter.h"
#include "maps/NetcdfResultWriter.h"
#include "io/FileIo.h"
#include "maps/IdaRaster.h"
#include "run/MemoryBudget.h"
#include "run/PhasePipeline.h"
#include "run/RunCheckpoint.h"
#include "run/RunLock.h"
#include "params/SeasonQuantities.h"
#include "raster/Gdal.h"
#include "raster/GdalRaster.h"
#include "raster/Georeference.h"
#include "version/Version.h"
#include "season/Detection.h"
#include "season/PixelRule.h"
#include "season/SeasonYears.h"
#include "season/Preparation.h"
#include "trace/TraceStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>

namespace {

using orvi::io::ErrnoText;
using orvi::io::ReadFully;
using orvi::io::SyncFolderOf;
using orvi::io::WriteFully;

// Why a finished result cannot be renamed to `name`: something other than a
// file (or a link) is there, or a folder with the sticky bit keeps another
// user's file. "" when the name is free or holds a file the run may replace.
std::string ResultNameProblem(const std::string& name) {
    struct stat status {};
    if (::lstat(name.c_str(), &status) != 0) return "";
    if (S_ISDIR(status.st_mode)) return name + " is a folder; a result image cannot replace it";
    if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode))
        return name + " is not a regular file; a result image cannot replace it";
    const std::string folder = std::filesystem::path(name).parent_path().string();
    struct stat parent {};
    const uid_t user = ::geteuid();
    if (user != 0 && ::stat(folder.empty() ? "." : folder.c_str(), &parent) == 0 &&
        (parent.st_mode & S_ISVTX) && status.st_uid != user && parent.st_uid != user)
        return name + " belongs to another user in a folder that only lets its owners replace files";
    return "";
}

// Starts writing a part of a file to disk without waiting, so that the sync
// that makes the whole file durable at the end has little left to wait for.
void StartWriteback(int fd, long long offset, size_t bytes) {
    ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(bytes), SYNC_FILE_RANGE_WRITE);
}

struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
    // Closes and removes the file: a part that must not be taken for the whole.
    void Remove(const char* name) {
        if (fd >= 0) ::close(fd);
        fd = -1;
        ::unlink(name);
    }
};

}  // namespace


// ---------------------------------------------------------------------------
// The series

TimeSerieMap::TimeSerieMap() = default;
TimeSerieMap::~TimeSerieMap() = default;

void TimeSerieMap::AddMap(const std::string& fileName) { AddDate(orvi::SeriesDate{fileName, 0, "", fileName}); }

void TimeSerieMap::AddDate(const orvi::SeriesDate& date) {
    const std::string& fileName = date.openName;
    const bool declaredMissing = fileName == ImageList::kMissingEntry;
    std::unique_ptr<orvi::DateSource> source;
    if (!declaredMissing && !fileName.empty() &&
        (date.band > 0 || orvi::raster::DetectRasterKind(fileName) == orvi::raster::RasterKind::Gdal)) {
        // Another band of the stack the previous date came from shares its file.
        const auto* previous = sources_.empty() ? nullptr
                                                : dynamic_cast<const orvi::GdalDateSource*>(sources_.back().get());
        if (date.band > 1 && previous && previous->Raster() && previous->Raster()->Name() == fileName)
            source = std::make_unique<orvi::GdalDateSource>(*previous->Raster(), date.band);
        else
            source = std::make_unique<orvi::GdalDateSource>(fileName, date.band);
        if (!source->Loaded()) trace_err << "Raster error: " << source->LoadError() << "\n";
    } else {
        // Why the load fails is traced and also kept as the reason.
        std::string message;
        source = std::make_unique<orvi::IdaDateSource>(fileName, message);
        if (!source->Loaded()) trace_err << message << "\n";
    }
    // The pixels are read later, perhaps after the current folder changed
    // (a file dialog moves it): keep the name that finds the file then.
    // (GDAL's names of subdatasets are not files: they are kept as given.)
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(fileName, error);
    const bool gdal = source->Kind() == orvi::DateSource::Format::Gdal;
    const bool keepName = error || fileName.empty() || declaredMissing ||
                          (gdal && source->Loaded() && !std::filesystem::exists(fileName, error));
    if (!keepName) source->SetName(absolute.string());
    sources_.push_back(std::move(source));
}

bool TimeSerieMap::HasGdalImages() const {
    return std::any_of(sources_.begin(), sources_.end(), [](const auto& source) {
        return source->Kind() == orvi::DateSource::Format::Gdal && source->Loaded();
    });
}

bool TimeSerieMap::IsImageLoaded(int k) const {
    return Source(k).Loaded();
}

int TimeSerieMap::ImageHeight(int k) const {
    return Source(k).Height();
}

int TimeSerieMap::ImageWidth(int k) const {
    return Source(k).Width();
}

orvi::raster::Georeference TimeSerieMap::ImageGeoreference(int k) const {
    return Source(k).Georef();
}

bool TimeSerieMap::IsDeclaredMissing(int k) const {
    return Source(k).Name() == ImageList::kMissingEntry;
}

namespace {

std::string Numbers(std::initializer_list<double> values) {
    std::string text;
    for (double value : values) {
        char number[32];
        std::snprintf(number, sizeof number, "%.10g", value);
        text += (text.empty() ? "" : ", ") + std::string(number);
    }
    return text;
}

// How IDA header b differs from a, the grid first: "" when it does not.
std::string IdaGridDifference(const IDAmap& a, const IDAmap& b) {
    if (a.GetHeight() != b.GetHeight() || a.GetWidth() != b.GetWidth())
        return "size " + std::to_string(a.GetWidth()) + " x " + std::to_string(a.GetHeight()) + " against " +
               std::to_string(b.GetWidth()) + " x " + std::to_string(b.GetHeight());
    if (a.yref != b.yref || a.xref != b.xref || a.dx != b.dx || a.dy != b.dy)
        return "placement (xref, yref, dx, dy) " + Numbers({a.xref, a.yref, a.dx, a.dy}) + " against " +
               Numbers({b.xref, b.yref, b.dx, b.dy});
    return "";
}

std::string IdaCodingDifference(const IDAmap& a, const IDAmap& b) {
    if (a.m != b.m || a.b != b.b || a.Lower != b.Lower || a.Upper != b.Upper)
        return "value coding (m, b, Lower, Upper) " + Numbers({a.m, a.b, double(a.Lower), double(a.Upper)}) +
               " against " + Numbers({b.m, b.b, double(b.Lower), double(b.Upper)});
    for (int offset : {IDAmap::kCheckedByte22, IDAmap::kCheckedByte23, IDAmap::kCheckedByte183})
        if (a.HeaderByte(offset) != b.HeaderByte(offset))
            return "header byte " + std::to_string(offset) + ": " + std::to_string(a.HeaderByte(offset)) +
                   " against " + std::to_string(b.HeaderByte(offset));
    return "";
}

}  // namespace

int TimeSerieMap::CheckFormat() { return CompareFormats(true); }

int TimeSerieMap::CheckLoadedFormat() { return CompareFormats(false); }

int TimeSerieMap::CompareFormats(bool withUnloaded) {
    formatConsistent_ = 0;
    formatDifference_.clear();
    gridDifference_.clear();
    if (HasGdalImages()) return CheckGdalFormat(withUnloaded);
    std::vector<int> compared;
    for (int k = 0; k < GetCount(); ++k)
        if (!IsDeclaredMissing(k) && (withUnloaded || IsImageLoaded(k))) compared.push_back(k);
    auto differs = [this](int first, int k, const std::string& how) {
        return "image " + std::to_string(k + 1) + " (" + Source(k).Label() + ") differs from image " +
               std::to_string(first + 1) + ": " + how;
    };
    for (size_t i = 1; i < compared.size(); ++i) {
        const int first = compared.front();
        const IDAmap& a = GetMap(first);
        const IDAmap& b = GetMap(compared[i]);
        const std::string grid = IdaGridDifference(a, b);
        if (!grid.empty() && gridDifference_.empty()) gridDifference_ = differs(first, compared[i], grid);
        const std::string how = grid.empty() ? IdaCodingDifference(a, b) : grid;
        if (!how.empty() && formatDifference_.empty()) formatDifference_ = differs(first, compared[i], how);
    }
    formatConsistent_ = formatDifference_.empty() ? 1 : 0;
    return formatConsistent_;
}

// A GDAL series: every image shares the first compared one's size,
// geotransform and coordinate system; each date decodes its own samples.
int TimeSerieMap::CheckGdalFormat(bool withUnloaded) {
    int first = -1;
    for (int k = 0; k < GetCount(); ++k) {
        if (IsDeclaredMissing(k)) continue;
        if (!IsImageLoaded(k)) {
            if (!withUnloaded) continue;
            formatDifference_ = "image " + std::to_string(k + 1) + " (" + Source(k).Label() +
                                ") could not be loaded";
            gridDifference_ = formatDifference_;
            return 0;
        }
        if (first < 0) {
            first = k;
            continue;
        }
        const std::string difference =
            orvi::raster::GeoreferenceDifference(ImageGeoreference(first), ImageGeoreference(k));
        if (!difference.empty()) {
            formatDifference_ = "image " + std::to_string(k + 1) + " (" + Source(k).Label() +
                                ") differs from image " + std::to_string(first + 1) + ": " + difference;
            gridDifference_ = formatDifference_;
            return 0;
        }
    }
    formatConsistent_ = 1;
    return 1;
}

int TimeSerieMap::ReferenceIndex() const {
    if (sources_.empty()) return -1;
    for (int k = 0; k < GetCount(); ++k)
        if (IsImageLoaded(k)) return k;
    return 0;
}

int TimeSerieMap::LoadedCount() const {
    int count = 0;
    for (int k = 0; k < GetCount(); ++k) count += IsImageLoaded(k) ? 1 : 0;
    return count;
}

// The results copy the second map, unless it cannot serve: not loaded, or not
// of the run's grid. Then they copy the reference map.
int TimeSerieMap::TemplateIndex() const {
    int reference = ReferenceIndex();
    if (sources_.size() < 2) return reference;
    const IDAmap& second = GetMap(1);
    const IDAmap& ref = GetMap(reference);
    if (second.IsLoaded() && second.GetHeight() == ref.GetHeight() &&
        second.GetWidth() == ref.GetWidth())
        return 1;
    return reference;
}

bool TimeSerieMap::MapCovers(int k, int x, int y) const {
    return IsImageLoaded(k) && x >= 1 && y >= 1 && x <= ImageWidth(k) && y <= ImageHeight(k);
}

bool TimeSerieMap::ReadValueLines(int k, int first, int count, double* out, std::vector<double>& buffer,
                                  std::string& error) const {
    const size_t width = static_cast<size_t>(width_);
    std::fill(out, out + static_cast<size_t>(count) * width, MISSING_VALUE);
    if (!IsImageLoaded(k) || first > ImageHeight(k)) return true;
    const int lines = std::min(count, ImageHeight(k) - first + 1);
    const size_t imageWidth = static_cast<size_t>(ImageWidth(k));
    const size_t columns = std::min(width, imageWidth);
    buffer.resize(static_cast<size_t>(lines) * imageWidth);
    // An IDA image in a GDAL series decodes its own bytes.
    if (!Source(k).ReadLines(first, lines, static_cast<int>(imageWidth), buffer.data(), error)) return false;
    for (int line = 0; line < lines; ++line)
        std::copy_n(buffer.data() + static_cast<size_t>(line) * imageWidth, columns,
                    out + static_cast<size_t>(line) * width);
    return true;
}

bool TimeSerieMap::ReadGdalSeriesBlock(int first, int count, std::vector<double>& records,
                                       std::vector<double>& buffer, std::string& error) const {
    const size_t n = static_cast<size_t>(GetCount());
    const size_t samples = static_cast<size_t>(count) * static_cast<size_t>(width_);
    records.resize(samples * n);
    std::vector<double> lines(samples);
    for (size_t k = 0; k < n; ++k) {
        if (!ReadValueLines(static_cast<int>(k), first, count, lines.data(), buffer, error)) return false;
        for (size_t p = 0; p < samples; ++p) records[p * n + k] = lines[p];
    }
    return true;
}

// The raw byte of map k at column x, line y, read from its file; false when
// it cannot be read (the file changed since its header was read).
bool TimeSerieMap::ReadByte(int k, int x, int y, unsigned char& byte) const {
    std::vector<unsigned char> line(static_cast<size_t>(Source(k).Width()));
    std::string error;
    if (!Source(k).ReadBytes(y, 1, Source(k).Width(), line.data(), error)) return false;
    byte = line[static_cast<size_t>(x - 1)];
    return true;
}

// Days are computed in doubles: a parameter file may hold any 32-bit
// SampleRate and DayOfImage.
matrix TimeSerieMap::GetSignal(int x, int y) const {
    const int n = GetCount();
    matrix signal(n, kSignalColumns);
    std::vector<double> line;
    std::string error;
    for (int k = 1; k <= n; ++k) {
        signal(k, 1) = calendar.Day(k, params.SampleRate, params.DayOfImage);
        signal(k, 2) = MISSING_VALUE;
        if (!MapCovers(k - 1, x, y)) continue;
        const orvi::DateSource& source = Source(k - 1);
        if (source.Kind() == orvi::DateSource::Format::Gdal) {
            line.resize(static_cast<size_t>(source.Width()));
            if (source.ReadLines(y, 1, source.Width(), line.data(), error))
                signal(k, 2) = line[static_cast<size_t>(x - 1)];
            else
                trace_err << "Raster error: " << error << "\n";
            continue;
        }
        unsigned char byte = 0;
        if (ReadByte(k - 1, x, y, byte)) signal(k, 2) = source.Header().ByteToValue(byte);
    }
    return signal;
}

// The mean of map k's valid pixels, read from its file by blocks of lines and
// summed in the order IDAmap::GetMean sums, so the two agree to the last bit.
double TimeSerieMap::MapMean(int k) const {
    const orvi::DateSource& source = Source(k);
    if (source.Kind() == orvi::DateSource::Format::Gdal) {
        if (!source.Loaded()) return MISSING_VALUE;
        const int width = source.Width();
        const int block = BlockLinesFor(width, 8);
        std::vector<double> lines(static_cast<size_t>(block) * static_cast<size_t>(width));
        double sum = 0.0;
        long count = 0;
        std::string error;
        for (int first = 1; first <= source.Height(); first += block) {
            const int n = std::min(block, source.Height() - first + 1);
            if (!source.ReadLines(first, n, width, lines.data(), error)) {
                trace_err << "Raster error: " << error << " in MeanSignal()\n";
                return MISSING_VALUE;
            }
            for (size_t i = 0; i < static_cast<size_t>(n) * static_cast<size_t>(width); ++i) {
                if (lines[i] == MISSING_VALUE) continue;
                sum += lines[i];
                ++count;
            }
        }
        return count > 0 ? sum / static_cast<double>(count) : MISSING_VALUE;
    }
    const IDAmap& map = source.Header();
    if (!map.IsLoaded()) return MISSING_VALUE;  // a map that did not load has no pixels to average
    if (map.HasPixels()) return map.GetMean();
    std::string error;
    if (!source.Hold(error)) return MISSING_VALUE;
    struct Released {
        const orvi::DateSource& source;
        ~Released() { source.Release(); }
    } released{source};
    const int width = map.GetWidth();
    const int block = BlockLinesFor(width, 1);
    std::vector<unsigned char> lines(static_cast<size_t>(block) * static_cast<size_t>(width));
    double sum = 0.0;
    long count = 0;
    for (int first = 1; first <= map.GetHeight(); first += block) {
        const int n = std::min(block, map.GetHeight() - first + 1);
        if (!source.ReadBytes(first, n, width, lines.data(), error)) {
            trace_err << "IDA File error: " << error << " in MeanSignal()\n";
            return MISSING_VALUE;
        }
        const unsigned char* c = lines.data();
        for (size_t i = 0; i < static_cast<size_t>(n) * static_cast<size_t>(width); ++i, ++c) {
            if (*c >= map.Lower && *c <= map.Upper && *c != map.Missing) {
                sum += *c * map.m + map.b;
                ++count;
            }
        }
    }
    return count > 0 ? sum / static_cast<double>(count) : MISSING_VALUE;
}

matrix TimeSerieMap::MeanProfile(const ParamSet& dates) const {
    const int n = GetCount();
    matrix signal(n, kSignalColumns);
    for (int k = 1; k <= n; ++k) {
        signal(k, 1) = calendar.Day(k, dates.SampleRate, dates.DayOfImage);
        signal(k, 2) = MapMean(k - 1);
    }
    return signal;
}

std::string TimeSerieMap::PointTitle(int x, int y) {
    return "Signal au coord (" + std::to_string(x) + "," + std::to_string(y) + ")";
}

int TimeSerieMap::SignalAtPoint(ParamSet* given) {
    if (sources_.empty()) return 0;
    // The picture the user picks on is the one image held whole.
    const orvi::DateSource& source = Source(0);
    const std::string& name = source.Name();
    IDAmap first = source.Header();
    if (source.Kind() == orvi::DateSource::Format::Gdal && source.Loaded()) {
        // A GDAL image is shown through the bytes of an IDA image that
        // spans its values, placed where its georeference puts it.
        std::string error;
        std::unique_ptr<orvi::raster::DecodedImage> image = orvi::raster::OpenDecodedImage(name, &error);
        orvi::raster::IdaCodingReport coding;
        if (!image || !orvi::raster::CodeAsIda(*image, name, name, {}, &first, &coding, &error)) {
            trace_err << "Raster error: " << error << "\n";
            return 0;
        }
        first.SetFileName(name);
    } else if (first.IsLoaded() && !first.HasPixels()) {
        first.LoadMap(name.c_str());
    }
    double x = 0.0;
    double y = 0.0;
    int picked = first.PickPoint(&x, &y);
    if (picked == 0) return 0;
    const int column = static_cast<int>(x);
    const int line = static_cast<int>(y);
    matrix signal = GetSignal(column, line);
    ParamSet copy = *given;
    ProcessSignal(signal, copy, 1, PointTitle(column, line).c_str());
    return picked;
}

int TimeSerieMap::MeanSignal(ParamSet* given) {
    matrix signal = MeanProfile(*given);
    ParamSet copy = *given;
    ProcessSignal(signal, copy, 1, "Signal Moyen");
    return 0;
}

// ---------------------------------------------------------------------------
// Temporary file

int TimeSerieMap::WriteTempFile(const char* fileName) {
    const int reference = ReferenceIndex();
    const IDAmap& ref = GetMap(reference);
    height_ = ref.GetHeight();
    width_ = ref.GetWidth();
    const int n = GetCount();
    const unsigned char missing = ref.Missing;
    statistics_.tempLinesDone = 0;
    // In a distributed run only process 0 writes the file: the others send
    // it the records of their blocks.
    const bool leader = cluster::Rank() == 0;

    orvi::ProgressObserver& progress = Progress();
    progress.Begin("Save to Temporary file", 0, height_, "Line");
    progress.Advance(0);
    struct EndStage {
        orvi::ProgressObserver& progress;
        ~EndStage() { progress.End(); }
    } endStage{progress};

    // Always a new file: whatever was under the name (a link to an image, a
    // link to another file) is removed, never written through.
    FdCloser temp;
    if (leader) {
        ::unlink(fileName);  // what cannot be removed shows when the file is created
        temp.fd = ::open(fileName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    }
    if (leader && temp.fd < 0) {
        trace_err << "Temporary file error: cannot create " << fileName << " (" << ErrnoText(errno)
                  << ") in WriteTempFile()\n";
        statistics_.outcome = WholeMapStatistics::Outcome::TempFileError;
        return 0;
    }

    // The line sources: the maps that loaded; the others give missing samples.
    // Their files stay open for the phase.
    std::vector<const orvi::DateSource*> sources(static_cast<size_t>(n));
    struct ReleaseAll {
        std::vector<const orvi::DateSource*>& sources;
        ~ReleaseAll() {
            for (const orvi::DateSource* source : sources)
                if (source) source->Release();
        }
    } releaseAll{sources};
    std::string openError;  // another process: reported through process 0
    for (int k = 0; k < n; ++k) {
        const orvi::DateSource* source = &Source(k);
        if (!source->Header().IsLoaded()) continue;
        std::string error;
        if (!leader && !source->Hold(error)) {
            openError = error + " on " + cluster::Describe(cluster::Rank());
            break;
        }
        if (leader && !source->Hold(error)) {
            trace_err << "IDA File error: " << error << " in WriteTempFile()\n";
            statistics_.outcome = WholeMapStatistics::Outcome::InputError;
            statistics_.problem = error;
            temp.Remove(fileName);
            return 0;
        }
        sources[static_cast<size_t>(k)] = source;
    }

    if (leader && cluster::Distributed() && !OrderPhase(cluster::TempFileOrder())) {
        temp.Remove(fileName);
        return 0;
    }
    const int blockLines = BlockLinesFor(width_, n);
    const size_t recordBytes = static_cast<size_t>(n);
    const size_t lineBytes = static_cast<size_t>(width_) * recordBytes;
    struct Slot {
        bool ok = true;
        std::string error;
        bool inputFailed = false;
        std::vector<unsigned char> records;  // shared pipeline: written by process 0
    };
    struct Worker {
        std::vector<unsigned char> lines;    // one map's lines of a block
        std::vector<unsigned char> records;  // the block's records
    };
    PhaseWork<Slot, Worker> phase(1, height_, blockLines, ThreadCount(),
                                  static_cast<long long>(blockLines) * static_cast<long long>(lineBytes),
                                  [] { return Worker(); });
    PhasePipeline& pipeline = phase.pipeline;

    auto work = [&](int w, int block) {
        Slot& slot = phase.SlotFor(block);
        Worker& worker = phase.WorkerAt(w);
        const int first = pipeline.FirstLine(block);
        const int count = pipeline.LineCount(block);
        slot.ok = true;
        slot.error.clear();
        slot.inputFailed = false;
        if (!openError.empty()) {
            slot.ok = false;
            slot.inputFailed = true;
            slot.error = openError;
            return;
        }
        worker.records.resize(static_cast<size_t>(count) * lineBytes);
        for (int k = 0; k < n; ++k) {
            const orvi::DateSource* source = sources[static_cast<size_t>(k)];
            // Lines and columns of the block this map covers.
            int lines = 0;
            int covered = 0;
            if (source) {
                lines = std::max(0, std::min(count, source->Height() - first + 1));
                covered = std::min(width_, source->Width());
            }
            if (lines > 0) {
                worker.lines.resize(static_cast<size_t>(lines) * static_cast<size_t>(covered));
                if (!source->ReadBytes(first, lines, covered, worker.lines.data(), slot.error)) {
                    slot.ok = false;
                    slot.inputFailed = true;
                    return;
                }
            }
            for (int line = 0; line < count; ++line) {
                unsigned char* out = worker.records.data() + static_cast<size_t>(line) * lineBytes + k;
                const int have = line < lines ? covered : 0;
                const unsigned char* row =
                    worker.lines.data() + static_cast<size_t>(line) * static_cast<size_t>(covered);
                for (int j = 0; j < have; ++j) out[static_cast<size_t>(j) * recordBytes] = row[j];
                for (int j = have; j < width_; ++j) out[static_cast<size_t>(j) * recordBytes] = missing;
            }
        }
        if (pipeline.Shared()) {
            slot.records.swap(worker.records);
            return;
        }
        const long long offset = static_cast<long long>(first - 1) * static_cast<long long>(lineBytes);
        if (!WriteFully(temp.fd, worker.records.data(), worker.records.size(), offset)) {
            slot.ok = false;
            slot.error = ErrnoText(errno);
            return;
        }
        StartWriteback(temp.fd, offset, worker.records.size());
    };
    auto pack = [&](int block, std::vector<char>& bytes) {
        const Slot& slot = phase.SlotFor(block);
        BytePacker packer(bytes);
        packer.Put(slot.ok);
        packer.Put(slot.inputFailed);
        packer.PutText(slot.error);
        packer.Put(static_cast<unsigned long long>(slot.ok ? slot.records.size() : 0));
        if (slot.ok) packer.PutBytes(slot.records.data(), slot.records.size());
    };
    auto unpack = [&](int block, const char* bytes, size_t size) {
        Slot& slot = phase.SlotFor(block);
        ByteUnpacker unpacker(bytes, size);
        slot.ok = unpacker.Get<bool>();
        slot.inputFailed = unpacker.Get<bool>();
        slot.error = unpacker.GetText();
        slot.records.resize(static_cast<size_t>(unpacker.Get<unsigned long long>()));
        unpacker.GetBytes(slot.records.data(), slot.records.size());
        if (!unpacker.ok() || (slot.ok && slot.records.size() !=
                                              static_cast<size_t>(pipeline.LineCount(block)) * lineBytes)) {
            slot.ok = false;
            slot.inputFailed = false;
            slot.error = "the records of a block arrived damaged";
        }
    };

    bool cancelled = false;
    const Slot* failed = nullptr;
    auto take = [&](int block) {
        Slot& slot = phase.SlotFor(block);
        const int first = pipeline.FirstLine(block);
        const long long offset = static_cast<long long>(first - 1) * static_cast<long long>(lineBytes);
        if (pipeline.Shared() && slot.ok) {
            if (WriteFully(temp.fd, slot.records.data(), slot.records.size(), offset)) {
                StartWriteback(temp.fd, offset, slot.records.size());
            } else {
                slot.ok = false;
                slot.error = ErrnoText(errno);
            }
        }
        for (int i = first; i < first + pipeline.LineCount(block); ++i) {
            if (progress.Advance(i)) {
                cancelled = true;
                return false;
            }
            if (!slot.ok) {
                failed = &slot;
                return false;
            }
            statistics_.tempLinesDone = i;
        }
        return true;
    };
    pipeline.Run(work, pack, unpack, take);
    statistics_.blocks += pipeline.Figures().blocks;
    statistics_.remoteBlocks += pipeline.Figures().remoteBlocks;
    statistics_.tempBytesReceived += pipeline.Figures().bytesReceived;
    statistics_.coordinatorSeconds += pipeline.Figures().coordinatorSeconds;
    if (!leader) return 1;  // what happened is process 0's to tell

    if (pipeline.OutOfMemory()) {
        ReportOutOfMemory();
        statistics_.phase = WholeMapStatistics::Phase::TempFile;
        return 0;  // the part written stays, as after a cancel
    }
    if (cancelled) {
        statistics_.outcome = WholeMapStatistics::Outcome::Cancelled;
        statistics_.phase = WholeMapStatistics::Phase::TempFile;
        return 0;  // the part written stays
    }
    int error = 0;
    if (!failed && ::fdatasync(temp.fd) != 0) error = errno;
    if (!failed && !error && ::close(temp.fd) != 0) error = errno;
    if (!failed && !error) temp.fd = -1;
    if (failed && failed->inputFailed) {
        trace_err << "IDA File error: " << failed->error << " in WriteTempFile()\n";
        statistics_.outcome = WholeMapStatistics::Outcome::InputError;
        statistics_.problem = failed->error;
        temp.Remove(fileName);
        return 0;
    }
    if (failed || error) {
        trace_err << "Temporary file error: cannot write " << fileName << " ("
                  << (failed ? failed->error : ErrnoText(error)) << ") in WriteTempFile()\n";
        statistics_.outcome = WholeMapStatistics::Outcome::TempFileError;
        temp.Remove(fileName);
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Whole-map run

// One selected result image: its quantity, its header and value coding
// (a header-only copy of the model map), and the writer of its file.
struct TimeSerieMap::ResultPlan {
    // The SeasonResult entry (SeasonEntry of its row and season), or kQualityBand.
    int quantity;
    IDAmap coder;  // (an IDA series only)
    std::unique_ptr<ResultWriter> writer;
    bool committed = false;  // renamed by the interrupted run already
    // An IDA series' result that no byte coding holds: its samples are
    // Float32 values (a GeoTIFF result), kept beside the bytes.
    bool floats = false;
    // Its row of the quantity table (-1: the quality band) and season (1 or 2).
    int row = -1;
    int season = 1;
    // A run of several season-years: the season-year of a one-band result
    // (an IDA result per season-year); a result of one band per season-year
    // takes band b's from season-year b.
    int year = 0;

    static constexpr int kQualityBand = 0;
    // The name the trace, the image's title and its description give it.
    std::string Name() const {
        if (quantity == kQualityBand) return kQualitySuffix;
        return std::string(season == 2 ? orvi::kSecondSeasonPrefix : "") + orvi::kSeasonQuantityTable[row].name;
    }
    static constexpr const char* kQualitySuffix = "Quality";
};

// Everything the phases of one run share.
struct TimeSerieMap::RunState {
    std::vector<ResultPlan> results;
    // The season-years the series is detected by (one, as always, unless the
    // series spans several years or SeasonYearStart is set), and the bands of
    // every result: one per season-year in a georeferenced result of several
    // season-years, else one.
    orvi::SeasonYears years;
    int bands = 1;
    const orvi::SeasonYears* ByYear() const { return years.Single() ? nullptr : &years; }
    RunLock lock;
    std::string checkpointName;
    std::vector<FileStamp> stamps;
    RunCheckpoint resumeFrom;
    bool resuming = false;
    bool keepTemporaries = false;  // the run can be resumed: its files stay
    // The checkpoint on disk is this run's, and it vouches for the lines of
    // the unfinished results (taken once "tmp" was complete).
    bool checkpointOnDisk = false;
    bool checkpointHasLines = false;
    std::string checkpointError;  // why the last checkpoint could not be taken
    FdCloser temp;
    orvi::ProgressObserver* progress = nullptr;  // the stage "Processing", once begun
    std::chrono::steady_clock::time_point lastCheckpoint;
    int followFrom = 1;  // another process of a distributed run: the first line of the pixel loop

    void AbandonResults() {
        for (ResultPlan& plan : results)
            if (plan.writer && !plan.committed) plan.writer->Abandon();
    }
};

static_assert(TimeSerieMap::kMaxMissing == kMaxMissingDates);
static_assert(TimeSerieMap::kSignalColumns == ::kSignalColumns);

// Everything one worker needs to process lines: its own profile matrix, read
// buffer and copy of the parameters.
struct TimeSerieMap::LineContext {
    struct Counts {
        long processed = 0;
        long found = 0;
        long failed = 0;
        long skipped = 0;
        long filled = 0;  // processed profiles whose missing dates were filled
        std::vector<long> unstored;
        std::vector<long> detected;
    };

    LineContext(const TimeSerieMap& series, const std::vector<ResultPlan>& results,
                const orvi::SeasonYears* years, int bands)
        : results(results), years(years), bands(bands), params(series.params),
          ref(series.GetMap(series.ReferenceIndex())),
          model(series.GetMap(series.TemplateIndex())),
          templateIndex(series.TemplateIndex()), n(series.GetCount()), width(series.width_),
          pixelTrace(series.options_.pixelTrace), profile(n, kSignalColumns) {
        // The dates are the same for every pixel and the detection never
        // writes column 1, so it is filled once; every byte is decoded
        // through a table of the reference map's 256 values.
        for (int k = 1; k <= n; ++k)
            profile(k, 1) = series.calendar.Day(k, params.SampleRate, params.DayOfImage);
        for (int c = 0; c < 256; ++c) decoded[static_cast<size_t>(c)] = ref.ByteToValue(c);
    }

    // Processes line i from its records; writes each result's bytes of the
    // line to out[r * width ...]. Without the pixel trace, the text the line
    // writes to trace_out (the detection's rejected candidates included) is
    // dropped; what it writes to trace_err stays.
    // The results whose plan has `floats` go to values[r * width ...] instead.
    void ProcessLine(int i, const unsigned char* records, unsigned char* out, float* values, size_t resultStride,
                     Counts& counts) {
        WithPixelTrace([&] { ProcessPixels(i, records, out, values, resultStride, counts); });
    }
    // The same for a GDAL series: records of values, results as Float32.
    void ProcessLine(int i, const double* records, float* out, size_t resultStride, Counts& counts) {
        WithPixelTrace([&] { ProcessValuePixels(i, records, out, resultStride, counts); });
    }

    template <typename Work>
    void WithPixelTrace(const Work& work) {
        if (pixelTrace) {
            work();
            return;
        }
        TraceCapture dropped;
        {
            TraceCapture::Scope scope(dropped);
            work();
        }
        if (!dropped.err_text().empty()) trace_err << dropped.err_text();
    }

    // A slot's counts are reused from block to block: each line starts afresh.
    void StartLine(Counts& counts) const {
        counts.processed = counts.found = counts.failed = counts.skipped = counts.filled = 0;
        counts.unstored.assign(results.size(), 0);
        counts.detected.assign(results.size(), 0);
    }

    // Fills the profile of pixel j of line i (date k's value is value(k),
    // k from 0), detects its season and counts what happened. Nothing when
    // the pixel has too many missing values to be processed.
    template <typename Value>
    std::optional<matrix> DetectPixel(int i, int j, const Value& value, Counts& counts) {
        for (int k = 1; k <= n; ++k) profile(k, 2) = value(k - 1);
        PixelReport& pixel = lastPixel;
        std::optional<matrix> season = DetectPixelSeason(profile, params, pixel);
        if (pixel.outcome == PixelOutcome::Skipped) {
            if (pixelTrace) trace_out << j << "," << i << " :Too much missing: (" << 1 << ")\n";
            ++counts.skipped;
            return season;
        }
        ++counts.processed;
        if (pixel.filled > 0) {
            if (pixelTrace)
                trace_out << j << "," << i << " : " << pixel.filled << " missing dates filled.\n";
            ++counts.filled;
        }
        if (pixel.outcome == PixelOutcome::NoSeason) {
            if (pixelTrace) trace_out << j << "," << i << " : Detection failure.\n";
            ++counts.failed;
        } else {
            ++counts.found;
        }
        return season;
    }

    void ProcessValuePixels(int i, const double* records, float* out, size_t resultStride, Counts& counts) {
        StartLine(counts);
        if (years) {
            ProcessYearPixels(i, records, [](const double* record, int k) { return record[k]; }, nullptr, out,
                              resultStride, counts);
            return;
        }
        const double* record = records;
        for (int j = 1; j <= width; ++j, record += n) {
            const size_t at = static_cast<size_t>(j - 1);
            const std::optional<matrix> season = DetectPixel(i, j, [record](int k) { return record[k]; }, counts);
            for (size_t r = 0; r < results.size(); ++r) StoreFloat(r, PixelValue(r, season), out, r * resultStride + at, counts);
        }
    }

    static constexpr float kMissingFloat = static_cast<float>(MISSING_VALUE);

    // A result stored as a Float32 value (a GDAL series' results, or an IDA
    // series' result whose plan has `floats`). Single precision holds every
    // season value but absurd ones, which are counted as unstored.
    void StoreFloat(size_t r, double value, float* values, size_t at, Counts& counts) const {
        float stored = kMissingFloat;
        if (value != MISSING_VALUE) {
            ++counts.detected[r];
            if (std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max())
                stored = static_cast<float>(value);
            else
                ++counts.unstored[r];
        }
        values[at] = stored;
    }

    void ProcessPixels(int i, const unsigned char* records, unsigned char* out, float* values, size_t resultStride,
                       Counts& counts) {
        StartLine(counts);
        if (years) {
            ProcessYearPixels(i, records, [this](const unsigned char* record, int k) { return decoded[record[k]]; },
                              out, values, resultStride, counts);
            return;
        }
        const unsigned char* record = records;
        for (int j = 1; j <= width; ++j, record += n) {
            const size_t at = static_cast<size_t>(j - 1);
            const std::optional<matrix> season =
                DetectPixel(i, j, [this, record](int k) { return decoded[record[k]]; }, counts);
            if (!season) {
                // A result starts as the model's byte: where the model itself
                // is missing and the pixel is skipped, that byte stays.
                const unsigned char modelByte = model.IsLoaded() ? record[templateIndex] : 0;
                const bool modelMissing = !model.IsLoaded() || model.ByteToValue(modelByte) == MISSING_VALUE;
                for (size_t r = 0; r < results.size(); ++r) {
                    if (results[r].floats) {
                        StoreFloat(r, MISSING_VALUE, values, r * resultStride + at, counts);
                    } else if (results[r].quantity == ResultPlan::kQualityBand) {
                        const double code = QualityCode(lastPixel);
                        out[r * resultStride + at] = results[r].coder.ValueToByte(code);
                        ++counts.detected[r];
                    } else {
                        out[r * resultStride + at] =
                            modelMissing ? modelByte : results[r].coder.ValueToByte(MISSING_VALUE);
                    }
                }
                continue;
            }
            for (size_t r = 0; r < results.size(); ++r) {
                const IDAmap& coder = results[r].coder;
                const double value = PixelValue(r, season);
                if (results[r].floats) {
                    StoreFloat(r, value, values, r * resultStride + at, counts);
                    continue;
                }
                const unsigned char byte = coder.ValueToByte(value);
                out[r * resultStride + at] = byte;
                if (value == MISSING_VALUE) continue;
                ++counts.detected[r];
                if (coder.ByteToValue(byte) == MISSING_VALUE) ++counts.unstored[r];
            }
        }
    }

    // A series of several season-years: each pixel detected season-year by
    // season-year. Result r's line holds `bands` rows (one per season-year in
    // a georeferenced result, else one, of the plan's season-year). `bytes`
    // null: a GDAL series, every result as Float32 in `values`.
    template <typename Record, typename Value>
    void ProcessYearPixels(int i, const Record* records, const Value& value, unsigned char* bytes, float* values,
                           size_t resultStride, Counts& counts) {
        const Record* record = records;
        for (int j = 1; j <= width; ++j, record += n) {
            const size_t at = static_cast<size_t>(j - 1);
            for (int k = 1; k <= n; ++k) profile(k, 2) = value(record, k - 1);
            orvi::DetectSeasonYears(profile, *years, yearSeasons, yearWork);
            for (const orvi::YearSeason& year : yearSeasons) CountYear(i, j, year, counts);
            // A skipped season-year keeps the model's byte where the model
            // itself is missing, as a skipped pixel does.
            unsigned char modelByte = 0;
            bool modelMissing = false;
            if constexpr (std::is_same_v<Record, unsigned char>) {
                modelByte = model.IsLoaded() ? record[templateIndex] : 0;
                modelMissing = !model.IsLoaded() || model.ByteToValue(modelByte) == MISSING_VALUE;
            }
            for (size_t r = 0; r < results.size(); ++r) {
                for (int b = 0; b < bands; ++b) {
                    const orvi::YearSeason& year =
                        yearSeasons[static_cast<size_t>(bands > 1 ? b : results[r].year)];
                    const size_t to = r * resultStride + static_cast<size_t>(b) * static_cast<size_t>(width) + at;
                    const double v = results[r].quantity == ResultPlan::kQualityBand
                                         ? QualityCode(year.report)
                                         : (year.season ? (*year.season)(results[r].quantity) : MISSING_VALUE);
                    if (!bytes || results[r].floats) {
                        StoreFloat(r, v, values, to, counts);
                        continue;
                    }
                    const IDAmap& coder = results[r].coder;
                    if (!year.season && results[r].quantity != ResultPlan::kQualityBand && modelMissing) {
                        bytes[to] = modelByte;
                        continue;
                    }
                    const unsigned char byte = coder.ValueToByte(v);
                    bytes[to] = byte;
                    if (v == MISSING_VALUE) continue;
                    ++counts.detected[r];
                    if (coder.ByteToValue(byte) == MISSING_VALUE) ++counts.unstored[r];
                }
            }
        }
    }

    // Counts what became of one season-year of pixel j of line i (the counts
    // of a run of several season-years are of pixel-years).
    void CountYear(int i, int j, const orvi::YearSeason& year, Counts& counts) const {
        if (year.report.outcome == PixelOutcome::Skipped) {
            if (pixelTrace) trace_out << j << "," << i << " " << year.year << " :Too much missing: (1)\n";
            ++counts.skipped;
            return;
        }
        ++counts.processed;
        if (year.report.filled > 0) {
            if (pixelTrace)
                trace_out << j << "," << i << " " << year.year << " : " << year.report.filled
                          << " missing dates filled.\n";
            ++counts.filled;
        }
        if (year.report.outcome == PixelOutcome::NoSeason) {
            if (pixelTrace) trace_out << j << "," << i << " " << year.year << " : Detection failure.\n";
            ++counts.failed;
        } else {
            ++counts.found;
        }
    }

    const std::vector<ResultPlan>& results;
    const orvi::SeasonYears* years;  // null: the series is one season-year, detected as always
    const int bands;
    std::vector<orvi::YearSeason> yearSeasons;
    orvi::SeasonYearWork yearWork;
    const ParamSet params;
    const IDAmap& ref;
    const IDAmap& model;
    const int templateIndex;
    const int n;
    const int width;
    const bool pixelTrace;
    matrix profile;
    std::array<double, 256> decoded;
    std::vector<unsigned char> records;
    std::vector<double> valueRecords;  // a GDAL series' records
    std::vector<double> readBuffer;
    PixelReport lastPixel;  // what became of the pixel DetectPixel saw last

    // Result r's value for the pixel DetectPixel saw last.
    double PixelValue(size_t r, const std::optional<matrix>& season) const {
        if (results[r].quantity == ResultPlan::kQualityBand) return QualityCode(lastPixel);
        return season ? (*season)(results[r].quantity) : MISSING_VALUE;
    }
};

std::string TimeSerieMap::CheckpointName(const ParamSet& params) {
    return params.GenericFileName + ".orvi-checkpoint";
}

std::vector<std::string> TimeSerieMap::RunFileNames(const ParamSet& params) {
    std::vector<std::string> names = {kTempFileName};
    for (const orvi::SeasonQuantity& quantity : orvi::kSeasonQuantityTable)
        if (params.*quantity.flag) names.push_back(params.GenericFileName + quantity.resultSuffix + ".img");
    if (params.ProcQualityBand) names.push_back(params.GenericFileName + ResultPlan::kQualitySuffix + ".img");
    if (params.Season2)
        for (const orvi::SeasonQuantity& quantity : orvi::kSeasonQuantityTable)
            if (params.*quantity.flag)
                names.push_back(params.GenericFileName + orvi::kSecondSeasonPrefix + quantity.resultSuffix + ".img");
    names.push_back(CheckpointName(params));
    return names;
}

// Whether a run that ended so keeps the checkpoint it took (and what the
// checkpoint describes), for --resume: a stop (a signal, Cancel), a full
// disk, trace files that could not be cut back. A run that finished, found
// nothing to process, or met an image it cannot read leaves nothing.
static bool KeepsCheckpoint(WholeMapStatistics::Outcome outcome) {
    using Outcome = WholeMapStatistics::Outcome;
    return outcome == Outcome::Cancelled || outcome == Outcome::TempFileError ||
           outcome == Outcome::ResultError || outcome == Outcome::ResumeRefused ||
           outcome == Outcome::OutOfMemory;
}

int TimeSerieMap::Finish(RunState& run, WholeMapStatistics::Outcome outcome) {
    statistics_.outcome = outcome;
    const bool keepCheckpoint = run.keepTemporaries || (run.checkpointOnDisk && KeepsCheckpoint(outcome));
    const bool keepResults = run.keepTemporaries || (keepCheckpoint && run.checkpointHasLines);
    if (run.lock.Holds()) {
        if (!keepResults) run.AbandonResults();
        if (!keepCheckpoint) ::unlink(run.checkpointName.c_str());
    }
    statistics_.checkpointKept = keepCheckpoint;
    if (run.progress) run.progress->End();
    return 0;
}

// Cuts the trace files back to what they held at a checkpoint: whatever this
// process or the interrupted one wrote after it is written again.
static bool CutTraceFiles(long long outBytes, long long errBytes) {
    trace_out.close();
    trace_err.close();
    bool ok = true;
    for (const auto& [name, bytes] : {std::pair{trace_out.file_name(), outBytes},
                                      std::pair{trace_err.file_name(), errBytes}}) {
        struct stat status;
        const long long size = ::stat(name.c_str(), &status) == 0 ? status.st_size : 0;
        if (size < bytes) ok = false;
        else if (size > bytes && ::truncate(name.c_str(), static_cast<off_t>(bytes)) != 0) ok = false;
    }
    return ok;
}

// Closes the trace files (flushing them), syncs them and returns their sizes.
static void SyncTraceFiles(long long& outBytes, long long& errBytes) {
    trace_out.close();
    trace_err.close();
    long long* sizes[] = {&outBytes, &errBytes};
    const std::string names[] = {trace_out.file_name(), trace_err.file_name()};
    for (int f = 0; f < 2; ++f) {
        *sizes[f] = 0;
        // Without blocking: a trace file may be a named pipe, which has no
        // length to come back to and nothing to sync.
        const int fd = ::open(names[f].c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat status;
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
            *sizes[f] = status.st_size;
            ::fdatasync(fd);
        }
        ::close(fd);
    }
}

bool TimeSerieMap::TakeCheckpoint(RunState& run, bool tmpComplete, bool saving) {
    std::string& error = run.checkpointError;
    if (tmpComplete) {
        for (ResultPlan& plan : run.results)
            if (!plan.committed && !plan.writer->Sync(error)) return false;
    }
    RunCheckpoint checkpoint;
    checkpoint.files = run.stamps;
    checkpoint.tmpComplete = tmpComplete;
    if (tmpComplete) {
        const FileStamp tmp = StampFile("tmp", kTempFileName, false);
        checkpoint.tmpSize = tmp.size;
        checkpoint.tmpMtimeNs = tmp.mtimeNs;
        checkpoint.tmpCtimeNs = tmp.ctimeNs;
        checkpoint.tmpInode = tmp.inode;
    }
    checkpoint.linesDone = statistics_.linesDone;
    SyncTraceFiles(checkpoint.stdoutBytes, checkpoint.stderrBytes);
    checkpoint.processed = statistics_.pixelsProcessed;
    checkpoint.found = statistics_.seasonsFound;
    checkpoint.failed = statistics_.detectionFailures;
    checkpoint.skipped = statistics_.pixelsSkipped;
    checkpoint.filled = statistics_.pixelsFilled;
    checkpoint.unstored = statistics_.unstoredValues;
    checkpoint.detected = statistics_.detectedValues;
    checkpoint.saving = saving;
    run.lastCheckpoint = std::chrono::steady_clock::now();
    if (!checkpoint.Save(run.checkpointName, error)) return false;
    run.checkpointOnDisk = true;
    run.checkpointHasLines = tmpComplete;
    return true;
}

// The files a run depends on, as they are now: the parameter file, the
// list, and per image its file and the other files it is read from
// (sources[k], which may name the image's file again).
static std::vector<FileStamp> StampRunFiles(const ParamSet& params, const std::vector<std::string>& files,
                                            const std::vector<std::vector<std::string>>& sources = {}) {
    std::vector<FileStamp> stamps;
    for (FileStamp stamp : {StampFile("parameter", params.FileName, true),
                            StampFile("list", params.ListFileName, true)}) {
        // Their content is what counts: an editor may save the same text anew.
        stamp.mtimeNs = stamp.ctimeNs = 0;
        stamp.inode = 0;
        stamps.push_back(stamp);
    }
    for (size_t k = 0; k < files.size(); ++k) {
        stamps.push_back(StampFile("image", files[k], false));
        if (k >= sources.size()) continue;
        for (const std::string& source : sources[k]) {
            std::error_code error;
            const std::filesystem::path absolute = std::filesystem::absolute(source, error);
            const std::string name = error ? source : absolute.lexically_normal().string();
            if (name != files[k]) stamps.push_back(StampFile("source", name, false));
        }
    }
    return stamps;
}

bool TimeSerieMap::TakeLoadingCheckpoint(const ParamSet& params) {
    RunCheckpoint checkpoint;
    checkpoint.files = StampRunFiles(params, {});
    checkpoint.loading = true;
    SyncTraceFiles(checkpoint.stdoutBytes, checkpoint.stderrBytes);
    std::string error;
    return checkpoint.Save(CheckpointName(params), error);
}

bool TimeSerieMap::RewindToLoading(const ParamSet& params, const RunCheckpoint& checkpoint,
                                   std::string& problem) {
    const std::string change = DescribeChange(checkpoint.files, StampRunFiles(params, {}));
    if (!change.empty()) {
        problem = change + " since the run was interrupted";
        return false;
    }
    if (!CutTraceFiles(checkpoint.stdoutBytes, checkpoint.stderrBytes)) {
        problem = "the trace files are shorter than when the run was interrupted";
        return false;
    }
    return true;
}

void TimeSerieMap::MakeResultPlans(RunState& run) {
    const int reference = ReferenceIndex();
    height_ = ImageHeight(reference);
    width_ = ImageWidth(reference);
    statistics_.height = height_;
    statistics_.maxMissing = MaxMissingDates(params, GetCount());
    statistics_.width = width_;
    statistics_.dates = GetCount();
    statistics_.processes = cluster::Size();

    const bool gdalSeries = HasGdalImages();
    const ResultFormat format = RunResultFormat();
    const IDAmap& model = GetMap(TemplateIndex());
    // Georeferenced results lie where the series does: a GDAL series' first
    // image, or the IDA header the IDA results would copy.
    const orvi::raster::Georeference georef = ImageGeoreference(gdalSeries ? reference : TemplateIndex());
    const std::string& generic = params.GenericFileName;
    run.years = orvi::SeasonYears::Plan(calendar, GetCount(), params);
    const bool byYear = !run.years.Single();
    run.bands = byYear && format != ResultFormat::Ida ? static_cast<int>(run.years.size()) : 1;
    statistics_.seasonYears.clear();
    if (byYear)
        for (const orvi::SeasonYear& year : run.years.Years()) statistics_.seasonYears.push_back(year.label);
    // The quantities asked for, then the quality band, then with Season2 the
    // second season's value of each quantity asked for.
    struct Wanted {
        int row;  // -1: the quality band
        int season;
    };
    std::vector<Wanted> wanted;
    for (int q = 0; q < orvi::kSeasonQuantityCount; ++q)
        if (params.*orvi::kSeasonQuantityTable[q].flag) wanted.push_back({q, 1});
    if (params.ProcQualityBand) wanted.push_back({-1, 1});
    if (params.Season2)
        for (int q = 0; q < orvi::kSeasonQuantityCount; ++q)
            if (params.*orvi::kSeasonQuantityTable[q].flag) wanted.push_back({q, 2});
    // An IDA run of several season-years writes one set of results per
    // season-year (the name ends in "_" and the season-year's label).
    const int idaYears = byYear && format == ResultFormat::Ida ? static_cast<int>(run.years.size()) : 1;
    // NetCDF: every result a variable of one file, GenericFileName + "seasons.nc".
    std::shared_ptr<NetcdfResultSet> netcdf;
    if (format == ResultFormat::NetCdf) {
        netcdf = std::make_shared<NetcdfResultSet>();
        netcdf->request.path = generic + "seasons.nc";
        netcdf->request.georef = georef;
        for (const orvi::SeasonYear& year : run.years.Years()) netcdf->request.seasonYears.push_back(year.label);
        if (netcdf->request.seasonYears.empty()) netcdf->request.seasonYears.push_back(1);
        netcdf->request.attributes = {{"source", orvi::VersionText()},
                                      {"orvi_list_file", params.ListFileName}};
        // The parameters the run used, as their file holds them.
        std::ifstream parameters(params.FileName, std::ios::binary);
        if (parameters) {
            netcdf->request.attributes.emplace_back("orvi_parameter_file", params.FileName);
            netcdf->request.attributes.emplace_back(
                "orvi_parameters", std::string(std::istreambuf_iterator<char>(parameters), {}));
        }
    }
    for (int y = 0; y < idaYears; ++y)
    for (const Wanted& want : wanted) {
        const bool quality = want.row < 0;
        const orvi::SeasonQuantity* row = quality ? nullptr : &orvi::kSeasonQuantityTable[want.row];
        ResultPlan plan{quality ? ResultPlan::kQualityBand : SeasonEntry(want.row, want.season),
                        gdalSeries ? IDAmap() : IDAmap(model), nullptr};
        plan.row = want.row;
        plan.season = want.season;
        plan.year = y;
        const std::string title = plan.Name();
        const std::string prefix = want.season == 2 ? orvi::kSecondSeasonPrefix : "";
        const std::string suffix = (quality ? ResultPlan::kQualitySuffix : prefix + row->resultSuffix) +
                                   (idaYears > 1 ? "_" + std::to_string(run.years[static_cast<size_t>(y)].label) : "");
        const std::string name = format == ResultFormat::NetCdf ? netcdf->request.path
                                 : generic + suffix + (format == ResultFormat::Ida ? ".img" : ".tif");
        if (!gdalSeries) {
            if (quality) {
                // The codes as they are: 0..254, 255 never written.
                plan.coder.SetScale(1.0, 0.0);
                plan.coder.Lower = 0;
                plan.coder.Upper = 254;
                plan.coder.Missing = 255;
            } else if (row->ida == orvi::IdaCoding::None) {
                plan.floats = format != ResultFormat::Ida;
            } else if (row->ida == orvi::IdaCoding::Duration) {
                plan.coder.SetScale(1.0, 0.0);
            } else if (row->isTime) {
                plan.coder.SetScale(1.0, static_cast<double>(params.SeasonBeginMin));
            }
            plan.coder.SetTitle(std::string("Orvi Result ") + generic + ":" + title);
            plan.coder.SetFileName(name);
        }
        if (format == ResultFormat::Ida) {
            plan.writer = std::make_unique<IdaResultWriter>(name, plan.coder.PackedHeader(),
                                                            model.GetHeight(), model.GetWidth());
        } else if (netcdf) {
            orvi::raster::NetcdfVariable variable;
            variable.name = quality ? std::string(ResultPlan::kQualitySuffix) : title;
            variable.longName = quality ? QualityBandDescription()
                                : want.season == 2 ? std::string("second season: ") + row->label
                                                   : std::string(row->label);
            if (!quality && row->isTime) {
                // Dated: days since 1970-01-01, so that readers show dates.
                const std::vector<orvi::SeasonYear>& years = run.years.Years();
                const bool dated = !years.empty() && !years.front().dayOne.empty();
                variable.units = dated ? "days since 1970-01-01" : "day";
                for (size_t y = 0; dated && y < years.size(); ++y) {
                    double epochDay = 0.0;
                    orvi::ParseIsoDate(years[y].dayOne, epochDay);
                    variable.dayOffsets.push_back(epochDay - 1.0);
                }
            }
            netcdf->request.variables.push_back(std::move(variable));
            plan.writer = std::make_unique<NetcdfResultWriter>(netcdf, netcdf->request.variables.size() - 1,
                                                               generic + suffix + ".nc-part.running");
        } else {
            orvi::raster::ResultRequest request;
            request.path = name;
            request.format = format == ResultFormat::Cog ? "COG" : "GTiff";
            request.georef = georef;
            request.description = quality ? QualityBandDescription() : title;
            if (!quality && row->isTime) request.metadata = orvi::DayOneMetadata(calendar);
            if (run.bands > 1) {
                // One band per season-year, named by its label; a time's days
                // count from that season-year's day 1.
                request.metadata.clear();
                for (const orvi::SeasonYear& year : run.years.Years()) {
                    orvi::raster::BandLabel band{std::to_string(year.label)};
                    if (!quality && row->isTime && !year.dayOne.empty())
                        band.metadata = orvi::DayOneMetadata(
                            orvi::SeriesCalendar::FromDays({1.0}, year.dayOne));
                    request.bands.push_back(std::move(band));
                }
            }
            request.threads = ThreadCount();
            plan.writer = std::make_unique<GdalResultWriter>(request);
        }
        statistics_.resultNames.push_back(name);
        run.results.push_back(std::move(plan));
    }
    statistics_.unstoredValues.assign(run.results.size(), 0);
    statistics_.detectedValues.assign(run.results.size(), 0);
}

// A run killed while renaming its results left some renamed and the others
// complete under their temporary names (its checkpoint says "saving"):
// finishes and renames those too. True when the checkpoint was such a run's.
template <typename Plans>
static bool FinishInterruptedSave(Plans& plans, const std::string& checkpointName) {
    RunCheckpoint checkpoint;
    if (!checkpoint.Load(checkpointName) || !checkpoint.saving || !checkpoint.tmpComplete ||
        checkpoint.unstored.size() != plans.size())
        return false;
    for (auto& plan : plans) {
        std::string error;
        // A result without its temporary file was renamed already.
        if (!plan.writer->Create(true, error)) continue;
        if (!plan.writer->Finish(error) || !plan.writer->Commit(error))
            trace_err << "IDA File error: " << error << " in ProcessAll()\n";
    }
    for (const auto& plan : plans) SyncFolderOf(plan.writer->FinalName());
    return true;
}

bool TimeSerieMap::PrepareRun(RunState& run) {
    MakeResultPlans(run);
    std::vector<std::string> lockedNames = {kTempFileName};
    for (const ResultPlan& plan : run.results) lockedNames.push_back(plan.writer->FinalName());
    run.checkpointName = CheckpointName(params);
    lockedNames.push_back(run.checkpointName);

    // Nothing is written before the folders are ours: the other run's
    // trace files are in them too.
    std::string busy, error;
    if (!run.lock.Acquire(lockedNames, busy, error)) {
        statistics_.busyFolder = busy;
        statistics_.problem = busy.empty() ? error : "another run is working in the folder " + busy;
        statistics_.outcome = busy.empty() ? WholeMapStatistics::Outcome::ResultError
                                           : WholeMapStatistics::Outcome::Busy;
        return false;
    }
    // A new run first completes the set of results of a run killed while it
    // renamed them, so that the set is never part earlier, part new.
    if (!options_.resume && FinishInterruptedSave(run.results, run.checkpointName)) {
        run.results.clear();
        statistics_.resultNames.clear();
        MakeResultPlans(run);
    }
    // (Refused once the folders are ours, so that the checkpoint the loading
    // took goes with the run.)
    if (HasGdalImages() && RunResultFormat() == ResultFormat::Ida) {
        statistics_.problem =
            "IDA result images need a series of IDA images; this series has GDAL rasters "
            "(write GeoTIFF or COG results)";
        trace_err << "Process all points: " << statistics_.problem << "\n";
        statistics_.outcome = WholeMapStatistics::Outcome::ResultError;
        return false;
    }
    // A quantity that no byte coding holds cannot be an IDA result.
    if (RunResultFormat() == ResultFormat::Ida) {
        for (const ResultPlan& plan : run.results) {
            if (plan.quantity == ResultPlan::kQualityBand) continue;
            const orvi::SeasonQuantity& row = orvi::kSeasonQuantityTable[plan.row];
            if (row.ida != orvi::IdaCoding::None) continue;
            statistics_.problem = std::string(row.name) + " (" + orvi::UnitText(row.unit) +
                                  ") cannot be stored in an IDA result image of one byte a pixel; "
                                  "write GeoTIFF or NetCDF results (--format GTiff or --format NetCDF) "
                                  "or do not ask for it";
            trace_err << "Process all points: " << statistics_.problem << "\n";
            statistics_.outcome = WholeMapStatistics::Outcome::ResultError;
            return false;
        }
    }
    // A result name the results cannot take (a folder, say) is found now,
    // not when every pixel is done and the results are renamed.
    for (const ResultPlan& plan : run.results) {
        const std::string problem = ResultNameProblem(plan.writer->FinalName());
        if (problem.empty()) continue;
        statistics_.problem = problem;
        trace_err << ResultErrorPrefix() << problem << " in ProcessAll()\n";
        statistics_.outcome = WholeMapStatistics::Outcome::ResultError;
        return false;
    }
    for (const ResultPlan& plan : run.results) {
        RemoveStaleTemporaries(plan.writer->FinalName());
        RemoveStaleGdalTemporaries(plan.writer->FinalName());
    }

    std::vector<std::string> names;
    std::vector<std::vector<std::string>> sources;
    for (const auto& source : sources_) {
        names.push_back(source->Name());
        sources.push_back(source->Kind() == orvi::DateSource::Format::Gdal ? source->Files()
                                                                            : std::vector<std::string>{});
    }
    run.stamps = StampRunFiles(params, names, sources);
    if (options_.resume) {
        auto refuse = [this](const std::string& why) {
            statistics_.problem = why;
            statistics_.outcome = WholeMapStatistics::Outcome::ResumeRefused;
            return false;
        };
        RunCheckpoint& cp = run.resumeFrom;
        const RunCheckpoint::ReadResult read = cp.Read(run.checkpointName);
        if (read != RunCheckpoint::ReadResult::Read)
            return refuse(RunCheckpoint::DescribeUnusable(read, run.checkpointName));
        const std::string change = DescribeChange(cp.files, run.stamps);
        if (!change.empty()) return refuse(change + " since the run was interrupted");
        if (cp.unstored.size() != run.results.size() || cp.detected.size() != run.results.size())
            return refuse("the selected result images changed since the run was interrupted");
        struct stat status;
        if (::stat(trace_out.file_name().c_str(), &status) == 0 ? status.st_size < cp.stdoutBytes
                                                                 : cp.stdoutBytes > 0)
            return refuse(trace_out.file_name() + " is shorter than when the run was interrupted");
        if (::stat(trace_err.file_name().c_str(), &status) == 0 ? status.st_size < cp.stderrBytes
                                                                 : cp.stderrBytes > 0)
            return refuse(trace_err.file_name() + " is shorter than when the run was interrupted");
        if (cp.tmpComplete) {
            for (ResultPlan& plan : run.results) {
                if (plan.writer->Create(true, error)) continue;
                // Killed while renaming: this one was renamed already.
                if (cp.saving && ::access(plan.writer->FinalName().c_str(), F_OK) == 0) {
                    plan.committed = true;
                    continue;
                }
                return refuse(error);
            }
        }
        run.resuming = true;
        run.checkpointOnDisk = true;  // the interrupted run's, which this run carries on
        run.checkpointHasLines = cp.tmpComplete;
        statistics_.resumedAfterLine = cp.tmpComplete ? cp.linesDone : 0;
    }

    if (!run.resuming || !run.resumeFrom.tmpComplete) {
        if (run.resuming && !CutTraceFiles(run.resumeFrom.stdoutBytes, run.resumeFrom.stderrBytes)) {
            statistics_.problem = "the trace files cannot be cut back to the checkpoint";
            statistics_.outcome = WholeMapStatistics::Outcome::ResumeRefused;
            return false;
        }
        // The first checkpoint, which also replaces a stale one at once: a
        // run killed from here until "tmp" is complete starts again here.
        TakeCheckpoint(run, false, false);
        // Every result name must be creatable before any work is done.
        for (ResultPlan& plan : run.results) {
            if (plan.writer->Create(false, error)) continue;
            trace_err << ResultErrorPrefix() << error << " in ProcessAll()\n";
            statistics_.problem = error;
            statistics_.outcome = WholeMapStatistics::Outcome::ResultError;
            return false;
        }
    }
    return true;
}

bool TimeSerieMap::WriteTemp(RunState& run) {
    statistics_.phase = WholeMapStatistics::Phase::TempFile;
    // A GDAL series is read from its images, by blocks of lines, as the
    // pixel loop goes: its samples are not bytes that "tmp" could hold.
    if (HasGdalImages()) return true;
    const RunCheckpoint& cp = run.resumeFrom;
    const FileStamp tmp = StampFile("tmp", kTempFileName, false);
    const bool reuse = run.resuming && cp.tmpComplete && tmp.size == cp.tmpSize &&
                       tmp.mtimeNs == cp.tmpMtimeNs && tmp.ctimeNs == cp.tmpCtimeNs &&
                       tmp.inode == cp.tmpInode;
    if (reuse) {
        statistics_.tempLinesDone = height_;
    } else if (WriteTempFile(kTempFileName) == 0) {
        if (statistics_.outcome == WholeMapStatistics::Outcome::NotRun)
            statistics_.outcome = WholeMapStatistics::Outcome::Cancelled;
        return false;
    }
    run.temp.fd = ::open(kTempFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (run.temp.fd < 0) {
        trace_err << "Temporary file error: cannot open " << kTempFileName << " for reading ("
                  << ErrnoText(errno) << ") in ProcessAll()\n";
        statistics_.outcome = WholeMapStatistics::Outcome::TempFileError;
        return false;
    }
    return true;
}

bool TimeSerieMap::RunLines(RunState& run) {
    statistics_.phase = WholeMapStatistics::Phase::Pixels;
    orvi::ProgressObserver& progress = Progress();
    run.progress = &progress;
    progress.Begin("Processing", 0, height_, "Line");
    progress.Advance(0);
    // In a distributed run the other processes only work blocks: process 0
    // writes, counts and takes the checkpoints.
    const bool leader = cluster::Rank() == 0;
    if (leader) {
        for (const ResultPlan& plan : run.results)
            trace_out << plan.Name() << " will be saved as "
                      << plan.writer->FinalName() << "\n";
    }

    int firstLine = leader ? 1 : run.followFrom;
    if (leader && run.resuming && run.resumeFrom.tmpComplete) {
        const RunCheckpoint& cp = run.resumeFrom;
        if (!CutTraceFiles(cp.stdoutBytes, cp.stderrBytes)) {
            statistics_.problem = "the trace files cannot be cut back to the checkpoint";
            statistics_.outcome = WholeMapStatistics::Outcome::ResumeRefused;
            return false;
        }
        statistics_.linesDone = cp.linesDone;
        statistics_.pixelsProcessed = cp.processed;
        statistics_.seasonsFound = cp.found;
        statistics_.detectionFailures = cp.failed;
        statistics_.pixelsSkipped = cp.skipped;
        statistics_.pixelsFilled = cp.filled;
        statistics_.unstoredValues = cp.unstored;
        statistics_.detectedValues = cp.detected;
        firstLine = static_cast<int>(cp.linesDone) + 1;
    }
    if (leader) TakeCheckpoint(run, true, run.resuming && run.resumeFrom.saving);
    if (leader && cluster::Distributed() && !OrderPhase(cluster::LinesOrder(firstLine))) {
        run.keepTemporaries = true;  // processes that read the images can resume it
        return false;
    }

    const int n = GetCount();
    const size_t lineRecords = static_cast<size_t>(width_) * static_cast<size_t>(n);
    const bool gdalSeries = HasGdalImages();
    // A GDAL series' records are doubles: fewer lines make a block of the same size.
    const int blockLines = BlockLinesFor(width_, gdalSeries ? n * 4 : n);
    if (gdalSeries) {
        long long rowBytes = 0;
        for (const auto& source : sources_) rowBytes += source->BlockRowBytes();
        // One row of blocks of every date, so that each block is decoded once.
        orvi::raster::SizeBlockCache(std::clamp(rowBytes + rowBytes / 4, 16LL << 20, 1LL << 30));
    }
    // A slot holds the block's results and, with the pixel trace, its text
    // (some 50 bytes a pixel).
    // Whether a result is carried as Float32 values (a GDAL series' or a
    // result no byte holds) rather than IDA bytes.
    auto floats = [&](size_t r) { return gdalSeries || run.results[r].floats; };
    const bool anyFloats =
        std::any_of(run.results.begin(), run.results.end(), [](const ResultPlan& plan) { return plan.floats; });
    const long long pixelBytes = static_cast<long long>(run.results.size()) * (gdalSeries ? 4 : anyFloats ? 5 : 1) +
                                 (options_.pixelTrace ? 50 : 0);
    // A line of a result holds run.bands rows (one per season-year in a
    // georeferenced result of several season-years).
    const size_t lineSamples = static_cast<size_t>(width_) * static_cast<size_t>(run.bands);
    const size_t resultStride = static_cast<size_t>(blockLines) * lineSamples;

    struct Slot {
        std::vector<TraceCapture> captures;  // per line
        std::vector<LineContext::Counts> counts;
        std::vector<unsigned char> results;  // result r, line l at r * stride + l * width
        std::vector<float> values;           // the same, for a GDAL series
        bool readOk = true;
        std::string readError;
    };
    PhaseWork<Slot, std::unique_ptr<LineContext>> phase(
        firstLine, height_, blockLines, ThreadCount(), static_cast<long long>(blockLines) * width_ * pixelBytes,
        [&] { return std::make_unique<LineContext>(*this, run.results, run.ByYear(), run.bands); });
    PhasePipeline& pipeline = phase.pipeline;
    for (Slot& slot : phase.slots) {
        slot.captures.resize(static_cast<size_t>(blockLines));
        slot.counts.resize(static_cast<size_t>(blockLines));
        if (gdalSeries || anyFloats) slot.values.resize(run.results.size() * resultStride);
        if (!gdalSeries) slot.results.resize(run.results.size() * resultStride);
    }

    auto work = [&](int w, int block) {
        LineContext& context = *phase.WorkerAt(w);
        Slot& slot = phase.SlotFor(block);
        const int first = pipeline.FirstLine(block);
        const int count = pipeline.LineCount(block);
        if (gdalSeries) {
            slot.readOk = ReadGdalSeriesBlock(first, count, context.valueRecords, context.readBuffer,
                                              slot.readError);
            if (!slot.readOk) return;
            for (int l = 0; l < count; ++l) {
                TraceCapture::Scope scope(slot.captures[static_cast<size_t>(l)]);
                context.ProcessLine(first + l, context.valueRecords.data() + static_cast<size_t>(l) * lineRecords,
                                    slot.values.data() + static_cast<size_t>(l) * lineSamples,
                                    resultStride, slot.counts[static_cast<size_t>(l)]);
            }
            return;
        }
        context.records.resize(static_cast<size_t>(count) * lineRecords);
        slot.readOk = ReadFully(run.temp.fd, context.records.data(), context.records.size(),
                                static_cast<long long>(first - 1) * static_cast<long long>(lineRecords));
        if (!slot.readOk) return;
        for (int l = 0; l < count; ++l) {
            TraceCapture::Scope scope(slot.captures[static_cast<size_t>(l)]);
            context.ProcessLine(first + l, context.records.data() + static_cast<size_t>(l) * lineRecords,
                                slot.results.data() + static_cast<size_t>(l) * lineSamples,
                                anyFloats ? slot.values.data() + static_cast<size_t>(l) * lineSamples : nullptr,
                                resultStride, slot.counts[static_cast<size_t>(l)]);
        }
    };
    // The work of a block done by another process: per line its trace text,
    // its counts and its result samples (bytes, or a GDAL series' values).
    const size_t resultCount = run.results.size();
    auto sampleBytes = [&](size_t r) { return floats(r) ? sizeof(float) : size_t{1}; };
    auto resultSamples = [&](Slot& slot, size_t r, int l) {
        const size_t at = r * resultStride + static_cast<size_t>(l) * lineSamples;
        return floats(r) ? reinterpret_cast<char*>(slot.values.data() + at)
                         : reinterpret_cast<char*>(slot.results.data() + at);
    };
    auto pack = [&](int block, std::vector<char>& bytes) {
        Slot& slot = phase.SlotFor(block);
        BytePacker packer(bytes);
        packer.Put(slot.readOk);
        if (!slot.readOk) packer.PutText(slot.readError);
        for (int l = 0; slot.readOk && l < pipeline.LineCount(block); ++l) {
            TraceCapture& capture = slot.captures[static_cast<size_t>(l)];
            packer.PutText(capture.out_text());
            packer.PutText(capture.err_text());
            capture = TraceCapture();
            const LineContext::Counts& counts = slot.counts[static_cast<size_t>(l)];
            for (long count : {counts.processed, counts.found, counts.failed, counts.skipped, counts.filled})
                packer.Put(count);
            for (size_t r = 0; r < resultCount; ++r) {
                packer.Put(counts.unstored[r]);
                packer.Put(counts.detected[r]);
                packer.PutBytes(resultSamples(slot, r, l), lineSamples * sampleBytes(r));
            }
        }
    };
    auto unpack = [&](int block, const char* bytes, size_t size) {
        Slot& slot = phase.SlotFor(block);
        ByteUnpacker unpacker(bytes, size);
        slot.readOk = unpacker.Get<bool>();
        if (!slot.readOk) slot.readError = unpacker.GetText();
        for (int l = 0; slot.readOk && l < pipeline.LineCount(block); ++l) {
            TraceCapture& capture = slot.captures[static_cast<size_t>(l)];
            capture = TraceCapture();
            {
                TraceCapture::Scope scope(capture);
                const std::string out = unpacker.GetText();
                const std::string err = unpacker.GetText();
                if (!out.empty()) trace_out << out;
                if (!err.empty()) trace_err << err;
            }
            LineContext::Counts& counts = slot.counts[static_cast<size_t>(l)];
            for (long* count :
                 {&counts.processed, &counts.found, &counts.failed, &counts.skipped, &counts.filled})
                *count = unpacker.Get<long>();
            counts.unstored.assign(resultCount, 0);
            counts.detected.assign(resultCount, 0);
            for (size_t r = 0; r < resultCount; ++r) {
                counts.unstored[r] = unpacker.Get<long>();
                counts.detected[r] = unpacker.Get<long>();
                unpacker.GetBytes(resultSamples(slot, r, l), lineSamples * sampleBytes(r));
            }
        }
        // Damaged bytes count as a block that could not be read.
        if (!unpacker.ok()) {
            slot.readOk = false;
            slot.readError = "the work of lines from " + std::to_string(pipeline.FirstLine(block)) +
                             " arrived damaged from another process";
        }
    };

    bool cancelled = false;
    int failedLine = 0;
    std::string readError;
    std::string writeError;
    std::vector<float> decodedLine(lineSamples);
    // Line l of result r, as its writer takes it: IDA bytes, or Float32
    // values (an IDA series' bytes decoded by the result's coding).
    auto resultLine = [&](const Slot& slot, size_t r, int l) -> const unsigned char* {
        const size_t at = r * resultStride + static_cast<size_t>(l) * lineSamples;
        if (floats(r)) return reinterpret_cast<const unsigned char*>(slot.values.data() + at);
        const unsigned char* bytes = slot.results.data() + at;
        if (run.results[r].writer->SampleBytes() == 1) return bytes;
        const IDAmap& coder = run.results[r].coder;
        for (size_t j = 0; j < decodedLine.size(); ++j)
            decodedLine[j] = static_cast<float>(coder.ByteToValue(bytes[j]));
        return reinterpret_cast<const unsigned char*>(decodedLine.data());
    };
    const auto interval = std::chrono::duration<double>(options_.checkpointSeconds);
    auto take = [&](int block) {
        Slot& slot = phase.SlotFor(block);
        const int first = pipeline.FirstLine(block);
        const int count = pipeline.LineCount(block);
        for (int l = 0; l < count; ++l) {
            const int i = first + l;
            if (progress.Advance(i)) {
                cancelled = true;
                return false;
            }
            if (!slot.readOk) {
                failedLine = i;
                readError = slot.readError;
                return false;
            }
            slot.captures[static_cast<size_t>(l)].replay();
            const LineContext::Counts& counts = slot.counts[static_cast<size_t>(l)];
            statistics_.pixelsProcessed += counts.processed;
            statistics_.seasonsFound += counts.found;
            statistics_.detectionFailures += counts.failed;
            statistics_.pixelsSkipped += counts.skipped;
            statistics_.pixelsFilled += counts.filled;
            for (size_t r = 0; r < run.results.size(); ++r) {
                statistics_.unstoredValues[r] += counts.unstored[r];
                statistics_.detectedValues[r] += counts.detected[r];
                if (!run.results[r].writer->WriteLines(i, 1, resultLine(slot, r, l), writeError)) return false;
            }
            ++statistics_.linesDone;
        }
        if (std::chrono::steady_clock::now() - run.lastCheckpoint >= interval)
            TakeCheckpoint(run, true, false);
        return true;
    };
    pipeline.Run(work, pack, unpack, take);
    statistics_.blocks += pipeline.Figures().blocks;
    statistics_.remoteBlocks += pipeline.Figures().remoteBlocks;
    statistics_.lineBytesReceived += pipeline.Figures().bytesReceived;
    statistics_.coordinatorSeconds += pipeline.Figures().coordinatorSeconds;

    if (failedLine > 0 && gdalSeries) {
        trace_err << "Raster error: " << readError << " in ProcessAll()\n";
        statistics_.problem = readError;
        statistics_.outcome = WholeMapStatistics::Outcome::InputError;
        return false;
    }
    if (failedLine > 0) {
        trace_err << "Temporary file error: cannot read line " << failedLine << " of "
                  << kTempFileName << " in ProcessAll()\n";
        statistics_.outcome = WholeMapStatistics::Outcome::TempFileError;
        return false;
    }
    if (!writeError.empty()) {
        trace_err << ResultErrorPrefix() << writeError << " in ProcessAll()\n";
        statistics_.problem = writeError;
        statistics_.outcome = WholeMapStatistics::Outcome::ResultError;
        return false;
    }
    if (cancelled || pipeline.OutOfMemory()) {
        // What was done is kept: --resume goes on from here.
        run.keepTemporaries = TakeCheckpoint(run, true, false);
        if (pipeline.OutOfMemory()) ReportOutOfMemory();
        else statistics_.outcome = WholeMapStatistics::Outcome::Cancelled;
        return false;
    }
    return true;
}

// Finishes every result, side by side on the run's threads (a GeoTIFF is
// written and compressed then). False, the run ended, when one cannot be.
bool TimeSerieMap::FinishResults(RunState& run) {
    const size_t count = run.results.size();
    long long cacheBytes = 0;  // every GeoTIFF being written holds its rows of tiles
    for (const ResultPlan& plan : run.results)
        if (plan.writer->SampleBytes() == 4) cacheBytes += GdalResultWriter::CacheBytesToFinish(width_);
    if (cacheBytes > 0) orvi::raster::SizeBlockCache(cacheBytes);
    std::vector<std::string> errors(count);
    std::vector<char> finished(count, 0);
    std::atomic<size_t> next{0};
    std::atomic<bool> refused{false};  // an allocation failed
    auto finishSome = [&] {
        for (size_t r = next++; r < count; r = next++) {
            ResultPlan& plan = run.results[r];
            try {
                finished[r] = plan.committed || plan.writer->Finish(errors[r]);
            } catch (const std::bad_alloc&) {
                refused = true;
            }
        }
    };
    std::vector<std::thread> helpers;
    const size_t threads = std::min(count, static_cast<size_t>(ThreadCount()));
    for (size_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(finishSome);
        } catch (const std::system_error&) {
            break;  // the threads started finish them all
        }
    }
    finishSome();
    for (std::thread& helper : helpers) helper.join();
    if (refused) {
        run.keepTemporaries = TakeCheckpoint(run, true, false);
        ReportOutOfMemory();
        Finish(run, WholeMapStatistics::Outcome::OutOfMemory);
        return false;
    }
    for (size_t r = 0; r < count; ++r) {
        if (finished[r]) continue;
        trace_err << ResultErrorPrefix() << errors[r] << " in ProcessAll()\n";
        statistics_.problem = errors[r];
        Finish(run, WholeMapStatistics::Outcome::ResultError);
        return false;
    }
    return true;
}

void TimeSerieMap::SaveResults(RunState& run) {
    statistics_.phase = WholeMapStatistics::Phase::Saving;
    if (statistics_.pixelsProcessed == 0) {
        trace_err << "Process all points: no pixel could be processed (every profile has more than "
                  << statistics_.maxMissing << " missing values); no result image was written\n";
        statistics_.problem = "no pixel could be processed";
        Finish(run, WholeMapStatistics::Outcome::NothingProcessed);
        return;
    }
    if (!FinishResults(run)) return;
    std::string error;
    // Every result is complete on disk: a cancel now keeps them for --resume,
    // otherwise they replace the earlier results one right after the other.
    if (run.progress->StopRequested()) {
        run.keepTemporaries = TakeCheckpoint(run, true, false);
        Finish(run, WholeMapStatistics::Outcome::Cancelled);
        return;
    }
    // A kill between two renames is finished by the next run, which needs
    // to know that the renames began: without that checkpoint none is made.
    if (!TakeCheckpoint(run, true, true)) {
        statistics_.problem = run.checkpointError;
        trace_err << "IDA File error: " << statistics_.problem << " in ProcessAll()\n";
        Finish(run, WholeMapStatistics::Outcome::ResultError);
        return;
    }
    for (ResultPlan& plan : run.results) {
        if (!plan.committed && !plan.writer->Commit(error)) {
            trace_err << ResultErrorPrefix() << error << " in ProcessAll()\n";
            ++statistics_.imagesFailed;
            continue;
        }
        plan.committed = true;
        ++statistics_.imagesWritten;
        // The results of a NetCDF run share one file.
        if (statistics_.resultFiles.empty() || statistics_.resultFiles.back() != plan.writer->FinalName())
            statistics_.resultFiles.push_back(plan.writer->FinalName());
    }
    for (const ResultPlan& plan : run.results) SyncFolderOf(plan.writer->FinalName());
    statistics_.phase = WholeMapStatistics::Phase::Done;
    Finish(run, WholeMapStatistics::Outcome::Completed);
}

int TimeSerieMap::ProcessAll() {
    statistics_ = WholeMapStatistics();
    RunState run;
    if (sources_.empty()) return Finish(run, WholeMapStatistics::Outcome::NotRun);
    FitThreadsToMemory();
    try {
        return RunPhases(run);
    } catch (const std::bad_alloc&) {
        // Refused outside the pipelines (a phase's set-up, a checkpoint):
        // what was done stays for --resume.
        ReportOutOfMemory();
        return Finish(run, WholeMapStatistics::Outcome::OutOfMemory);
    }
}

// Lowers the run's threads to what a memory limit leaves room for: each
// thread holds its blocks in flight (and, against an address-space limit,
// its stack). Without a limit nothing changes.
void TimeSerieMap::FitThreadsToMemory() {
    memoryThreadCap_ = 0;
    const int asked = ThreadCount();
    const MemoryLimit limit = CurrentMemoryLimit();
    statistics_.threadsAsked = statistics_.threadsRun = asked;
    if (limit.kind == MemoryLimit::Kind::None) return;
    ShareHeapsUnder(limit);
    const int n = std::max(GetCount(), 1);
    const bool gdalSeries = HasGdalImages();
    // A block's records or samples, its results and pixel text.
    // (Results: room for the eight, and for each opt-in result asked for.)
    long long resultValues = params.ProcQualityBand ? 1 : 0;
    for (const orvi::SeasonQuantity& quantity : orvi::kSeasonQuantityTable)
        if (!quantity.optIn || params.*quantity.flag) resultValues += params.Season2 ? 2 : 1;
    const long long pixelBytes = (gdalSeries ? 8LL : 1LL) * n + 4LL * resultValues + 50;
    const long long blockBytes = static_cast<long long>(BlockLinesFor(width_, n)) * width_ * pixelBytes;
    // What the rest of the run takes: the result writers and GDAL's cache
    // while the results are finished, and the cache of a GDAL series.
    long long reserve = 48LL << 20;
    if (gdalSeries) {
        long long rowBytes = 0;
        for (const auto& source : sources_) rowBytes += source->BlockRowBytes();
        reserve += std::clamp(rowBytes + rowBytes / 4, 16LL << 20, 1LL << 30);
    }
    const int fit = ThreadsWithin(limit, ThreadBytes(limit, blockBytes), reserve, asked);
    statistics_.memoryLimit = limit.Describe();
    statistics_.threadsRun = fit;
    if (fit < asked) memoryThreadCap_ = fit;
}

// The outcome of a run stopped by an allocation that failed, with the
// thread count that may fit.
void TimeSerieMap::ReportOutOfMemory() {
    const int threads = ThreadCount();
    statistics_.outcome = WholeMapStatistics::Outcome::OutOfMemory;
    statistics_.problem = "not enough memory for " + std::to_string(threads) + " thread" +
                          (threads == 1 ? "" : "s") + " of " + std::to_string(width_) + " x " +
                          std::to_string(height_) + " pixels, " + std::to_string(GetCount()) + " dates" +
                          (statistics_.memoryLimit.empty() ? "" : " (limit: " + statistics_.memoryLimit + ")");
    trace_err << "Process all points: " << statistics_.problem << " in ProcessAll()\n";
}

int TimeSerieMap::RunPhases(RunState& run) {
    if (!PrepareRun(run)) {
        // Nothing of this run exists yet, and a refused resume leaves the
        // interrupted run's files as they are.
        run.keepTemporaries = statistics_.outcome == WholeMapStatistics::Outcome::ResumeRefused ||
                              statistics_.outcome == WholeMapStatistics::Outcome::Busy;
        if (run.keepTemporaries) {
            statistics_.checkpointKept = false;
            return 0;
        }
        return Finish(run, statistics_.outcome);
    }
    using Clock = std::chrono::steady_clock;
    auto since = [](Clock::time_point start) {
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    auto start = Clock::now();
    const bool written = WriteTemp(run);
    statistics_.tempSeconds = since(start);
    if (!written) return Finish(run, statistics_.outcome);
    start = Clock::now();
    const bool ran = RunLines(run);
    statistics_.pixelSeconds = since(start);
    if (!ran) return Finish(run, statistics_.outcome);
    start = Clock::now();
    SaveResults(run);
    statistics_.saveSeconds = since(start);
    return 0;
}

// ---------------------------------------------------------------------------
// The other processes of a distributed run

// The parameter file's content and each image, as this process read them:
// "P<hash>" first, then per image its IDA header's hash, a GDAL raster's size,
// or "-" for an image that did not load.
std::string TimeSerieMap::Fingerprint() const {
    std::string text = "P";
    std::ifstream file(params.FileName, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    text += std::to_string(orvi::HashOf(reinterpret_cast<const unsigned char*>(content.data()), content.size()));
    for (int k = 0; k < GetCount(); ++k) {
        text += ',';
        text += Source(k).Fingerprint();
    }
    return text;
}

// "" when this process read every image as process 0 did; else a sentence
// saying which image differs here, and why.
std::string TimeSerieMap::CompareFingerprint(const std::string& leader) const {
    const std::string here = cluster::Describe(cluster::Rank());
    auto split = [](const std::string& text) {
        std::vector<std::string> parts;
        size_t start = 0;
        for (size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
            parts.push_back(text.substr(start, comma - start));
        if (!text.empty()) parts.push_back(text.substr(start));
        return parts;
    };
    const std::vector<std::string> theirs = split(leader);
    const std::vector<std::string> mine = split(Fingerprint());
    if (theirs.empty() || mine.front() != theirs.front())
        return "the parameter file " + params.FileName + " differs between process 0 and " + here;
    if (theirs.size() != mine.size())
        return "the image list " + params.ListFileName + " names " + std::to_string(mine.size()) +
               " images on " + here + " and " + std::to_string(theirs.size()) + " on process 0";
    for (size_t k = 1; k < mine.size(); ++k) {
        if (mine[k] == theirs[k]) continue;
        const std::string image = "image " + std::to_string(k) + " (" + Source(static_cast<int>(k) - 1).Label() + ")";
        if (mine[k] != "-" && theirs[k] != "-")
            return image + " differs between process 0 and " + here;
        if (mine[k] != "-") return image + " can be read on " + here + " but not on process 0";
        std::string why = "it is not a readable image there";
        const int fd = ::open(Source(static_cast<int>(k) - 1).Name().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) why = ErrnoText(errno);
        else ::close(fd);
        return image + " cannot be read on " + here + ": " + why;
    }
    return "";
}

// Process 0: tells the others which phase comes next and checks that they
// read the series as it did. False (reported once) when one did not: then
// no process works the phase.
bool TimeSerieMap::OrderPhase(const std::string& order) {
    const std::string problem = cluster::OrderPhase(order, Fingerprint());
    if (problem.empty()) return true;
    trace_err << "IDA File error: " << problem << " in ProcessAll()\n";
    statistics_.problem = problem;
    statistics_.outcome = WholeMapStatistics::Outcome::InputError;
    return false;
}

void TimeSerieMap::EndFollowers() { cluster::EndFollowers(); }

void TimeSerieMap::FollowRun(TimeSerieMap* series) {
    using Kind = cluster::PhaseOrder::Kind;
    cluster::FollowOrders(
        [series](const std::string& fingerprint) {
            return series ? series->CompareFingerprint(fingerprint)
                          : "the image series cannot be loaded on " + cluster::Describe(cluster::Rank()) +
                                " (its parameter file or image list cannot be read there)";
        },
        [series](const cluster::PhaseOrder& order) {
            if (order.kind == Kind::TempFile) series->WriteTempFile(kTempFileName);
            else if (order.kind == Kind::Lines) series->FollowLines(order.firstLine);
        });
}

// The pixel loop on another process: the blocks it is given, from "tmp".
void TimeSerieMap::FollowLines(int firstLine) {
    statistics_ = WholeMapStatistics();
    RunState run;
    MakeResultPlans(run);
    run.followFrom = firstLine;
    run.temp.fd = ::open(kTempFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    RunLines(run);  // a "tmp" that cannot be read is process 0's to report, for the blocks it hands out
}

// ---------------------------------------------------------------------------
// Threads

const char* TimeSerieMap::ResultErrorPrefix() const {
    return RunResultFormat() == ResultFormat::Ida ? "IDA File error: " : "GeoTIFF File error: ";
}

TimeSerieMap::ResultFormat TimeSerieMap::RunResultFormat() const {
    const ResultFormat format = options_.resultFormat;
    if (format != ResultFormat::Default) return format;
    return HasGdalImages() ? ResultFormat::GTiff : ResultFormat::Ida;
}
const WholeMapStatistics& TimeSerieMap::Run(const orvi::run::RunOptions& options) {
    options_ = options;
    ProcessAll();
    return statistics_;
}

int TimeSerieMap::ThreadCount() const {
    const int threads = options_.ThreadCount();
    return memoryThreadCap_ > 0 ? std::min(threads, memoryThreadCap_) : threads;
}
