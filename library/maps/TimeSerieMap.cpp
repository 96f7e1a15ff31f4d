#include "maps/TimeSerieMap.h"

#include "progress/ProgDlg.h"
#include "season/Detection.h"
#include "trace/TraceStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

std::atomic<int> thread_setting{0};

WholeMapStatistics& LastStatistics() {
    static WholeMapStatistics statistics;
    return statistics;
}

// The eight result quantities, in SeasonResult order.
struct Quantity {
    const char* name;
    int32_t ParamSet::*flag;
    bool isTime;  // stored against SeasonBeginMin with m = 1
};

constexpr Quantity kQuantities[kSeasonQuantities] = {
    {"BaseLine", &ParamSet::ProcBaseLine, false},
    {"OnsetLevel", &ParamSet::ProcOnsetLevel, false},
    {"OnsetTime", &ParamSet::ProcOnsetTime, true},
    {"MaxLevel", &ParamSet::ProcMaxLevel, false},
    {"MaxTime", &ParamSet::ProcMaxTime, true},
    {"PlateauLevel", &ParamSet::ProcPlateauLevel, false},
    {"PlateauStartTime", &ParamSet::ProcPlateauStartTime, true},
    {"PlateauEndTime", &ParamSet::ProcPlateauEndTime, true},
};

std::string ErrnoText(int error) { return std::system_category().message(error); }

// Reads exactly size bytes at offset; false on an error or a short file.
bool ReadAt(int fd, unsigned char* data, size_t size, off_t offset) {
    while (size > 0) {
        ssize_t got = ::pread(fd, data, size, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        size -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

const WholeMapStatistics& LastWholeMapStatistics() { return LastStatistics(); }
void ResetLastWholeMapStatistics() { LastStatistics() = WholeMapStatistics(); }

// ---------------------------------------------------------------------------
// The series

TimeSerieMap::TimeSerieMap() = default;
TimeSerieMap::~TimeSerieMap() = default;

void TimeSerieMap::AddMap(const std::string& fileName) {
    maps_.emplace_back();
    maps_.back().LoadMap(fileName.c_str());
}

int TimeSerieMap::CheckFormat() {
    formatConsistent_ = 0;
    if (maps_.empty()) return 0;
    const IDAmap& first = maps_.front();
    for (size_t i = 1; i < maps_.size(); ++i) {
        const IDAmap& map = maps_[i];
        if (map.GetHeight() != first.GetHeight() || map.GetWidth() != first.GetWidth()) return 0;
        if (map.yref != first.yref || map.xref != first.xref) return 0;
        if (map.dx != first.dx || map.dy != first.dy) return 0;
        if (map.m != first.m || map.b != first.b) return 0;
        if (map.Lower != first.Lower || map.Upper != first.Upper) return 0;
        for (int offset : {IDAmap::kCheckedByte22, IDAmap::kCheckedByte23, IDAmap::kCheckedByte183})
            if (map.HeaderByte(offset) != first.HeaderByte(offset)) return 0;
    }
    formatConsistent_ = 1;
    return 1;
}

int TimeSerieMap::ReferenceIndex() const {
    if (maps_.empty()) return -1;
    for (size_t i = 0; i < maps_.size(); ++i)
        if (maps_[i].IsLoaded()) return static_cast<int>(i);
    return 0;
}

int TimeSerieMap::LoadedCount() const {
    return static_cast<int>(std::count_if(maps_.begin(), maps_.end(),
                                          [](const IDAmap& map) { return map.IsLoaded() != 0; }));
}

// The results copy the second map, unless it cannot serve: not loaded, or not
// of the run's grid. Then they copy the reference map.
int TimeSerieMap::TemplateIndex() const {
    int reference = ReferenceIndex();
    if (maps_.size() < 2) return reference;
    const IDAmap& second = maps_[1];
    const IDAmap& ref = maps_[static_cast<size_t>(reference)];
    if (second.IsLoaded() && second.GetHeight() == ref.GetHeight() &&
        second.GetWidth() == ref.GetWidth())
        return 1;
    return reference;
}

bool TimeSerieMap::MapCovers(int k, int x, int y) const {
    const IDAmap& map = maps_[static_cast<size_t>(k)];
    return map.IsLoaded() && map.Covers(x, y);
}

// Days are computed in doubles: a parameter file may hold any 32-bit
// SampleRate and DayOfImage.
matrix TimeSerieMap::GetSignal(int x, int y) const {
    const int n = GetCount();
    matrix signal(n, kSignalColumns);
    for (int k = 1; k <= n; ++k) {
        signal(k, 1) = static_cast<double>(k - 1) * params.SampleRate + params.DayOfImage;
        signal(k, 2) = MapCovers(k - 1, x, y) ? maps_[static_cast<size_t>(k - 1)].GetValue(x, y)
                                              : MISSING_VALUE;
    }
    return signal;
}

matrix TimeSerieMap::MeanProfile(const ParamSet& dates) const {
    const int n = GetCount();
    matrix signal(n, kSignalColumns);
    for (int k = 1; k <= n; ++k) {
        signal(k, 1) = static_cast<double>(k - 1) * dates.SampleRate + dates.DayOfImage;
        const IDAmap& map = maps_[static_cast<size_t>(k - 1)];
        // A map that did not load has no pixels to average.
        signal(k, 2) = map.IsLoaded() ? map.GetMean() : MISSING_VALUE;
    }
    return signal;
}

int TimeSerieMap::SignalAtPoint(ParamSet* given) {
    if (maps_.empty()) return 0;
    double x = 0.0;
    double y = 0.0;
    int picked = maps_.front().PickPoint(&x, &y);
    if (picked == 0) return 0;
    matrix signal = GetSignal(static_cast<int>(x), static_cast<int>(y));
    ParamSet copy = *given;
    ProcessSignal(signal, copy, 1, "Signal au coord (x,y)");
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
    const IDAmap& ref = maps_[static_cast<size_t>(reference)];
    height_ = ref.GetHeight();
    width_ = ref.GetWidth();
    const int n = GetCount();
    const unsigned char missing = ref.Missing;

    CProgDlg dialog("Save to Temporary file", 0, height_, "Line");
    dialog.Create();
    dialog.SetPos(0);

    std::FILE* file = std::fopen(fileName, "wb");
    if (!file) {
        trace_err << "Temporary file error: cannot create " << fileName << " (" << ErrnoText(errno)
                  << ") in WriteTempFile()\n";
        statistics_.outcome = WholeMapStatistics::Outcome::TempFileError;
        return 0;
    }

    const size_t recordBytes = static_cast<size_t>(n);
    std::vector<unsigned char> line(static_cast<size_t>(width_) * recordBytes);
    bool failed = false;
    int error = 0;
    for (int i = 1; i <= height_; ++i) {
        dialog.SetPos(i);
        if (dialog.cancelled()) {
            std::fclose(file);
            statistics_.outcome = WholeMapStatistics::Outcome::Cancelled;
            return 0;
        }
        for (int k = 0; k < n; ++k) {
            const IDAmap& map = maps_[static_cast<size_t>(k)];
            // Columns this map covers on line i; the others are missing samples.
            int covered = 0;
            const unsigned char* row = nullptr;
            if (map.IsLoaded() && i <= map.GetHeight()) {
                covered = std::min(width_, map.GetWidth());
                row = map.Pixels().tab + static_cast<size_t>(i - 1) * static_cast<size_t>(map.GetWidth());
            }
            unsigned char* out = line.data() + k;
            for (int j = 0; j < covered; ++j) out[static_cast<size_t>(j) * recordBytes] = row[j];
            for (int j = covered; j < width_; ++j) out[static_cast<size_t>(j) * recordBytes] = missing;
        }
        if (std::fwrite(line.data(), 1, line.size(), file) != line.size()) {
            failed = true;
            error = errno;
            break;
        }
    }
    if (!failed && std::fflush(file) != 0) {
        failed = true;
        error = errno;
    }
    if (std::fclose(file) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    if (failed) {
        trace_err << "Temporary file error: cannot write " << fileName << " (" << ErrnoText(error)
                  << ") in WriteTempFile()\n";
        std::remove(fileName);
        statistics_.outcome = WholeMapStatistics::Outcome::TempFileError;
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Whole-map run

// The selected result maps of a run.
class TimeSerieMap::ResultSet {
public:
    struct Result {
        int quantity;  // 1..8, the SeasonResult element
        IDAmap map;
    };
    std::vector<Result> results;
};

// Everything one thread needs to process lines: its own profile matrix, read
// buffer and copy of the parameters.
struct TimeSerieMap::LineContext {
    struct Counts {
        long processed = 0;
        long found = 0;
        long failed = 0;
        long skipped = 0;
    };

    LineContext(const TimeSerieMap& series, ResultSet& results, int fd)
        : series(series), results(results), fd(fd), params(series.params),
          ref(series.maps_[static_cast<size_t>(series.ReferenceIndex())]),
          model(series.maps_[static_cast<size_t>(series.TemplateIndex())]), n(series.GetCount()),
          width(series.width_), profile(n, kSignalColumns),
          buffer(static_cast<size_t>(width) * static_cast<size_t>(n)) {}

    // Processes line i; false when its records cannot be read from "tmp".
    bool ProcessLine(int i, Counts& counts) {
        const size_t lineBytes = buffer.size();
        const off_t offset = static_cast<off_t>(i - 1) * static_cast<off_t>(lineBytes);
        if (!ReadAt(fd, buffer.data(), lineBytes, offset)) return false;
        const unsigned char* record = buffer.data();
        for (int j = 1; j <= width; ++j, record += n) {
            int missing = 0;
            for (int k = 1; k <= n; ++k) {
                profile(k, 1) = static_cast<double>(k - 1) * params.SampleRate + params.DayOfImage;
                const double value = ref.ByteToValue(record[k - 1]);
                profile(k, 2) = value;
                if (value == MISSING_VALUE) ++missing;
            }
            if (missing > kMaxMissing) {
                trace_out << j << "," << i << " :Too much missing: (" << 1 << ")\n";
                ++counts.skipped;
                // Where the copied map is itself missing, its byte stays.
                if (model.GetValue(j, i) != MISSING_VALUE)
                    for (ResultSet::Result& result : results.results)
                        result.map.SetValue(j, i, MISSING_VALUE);
                continue;
            }
            const matrix season = ProcessSignal(profile, params, 0, "");
            ++counts.processed;
            if (season(2) == MISSING_VALUE) {
                trace_out << j << "," << i << " : Detection failure.\n";
                ++counts.failed;
            } else {
                ++counts.found;
            }
            for (ResultSet::Result& result : results.results)
                result.map.SetValue(j, i, season(result.quantity));
        }
        return true;
    }

    const TimeSerieMap& series;
    ResultSet& results;
    int fd;
    const ParamSet params;
    const IDAmap& ref;
    const IDAmap& model;
    const int n;
    const int width;
    matrix profile;
    std::vector<unsigned char> buffer;
};

int TimeSerieMap::ProcessAll() {
    statistics_ = WholeMapStatistics();
    LastStatistics() = WholeMapStatistics();
    auto finish = [this](WholeMapStatistics::Outcome outcome) {
        statistics_.outcome = outcome;
        LastStatistics() = statistics_;
        return 0;
    };
    if (maps_.empty()) return finish(WholeMapStatistics::Outcome::NotRun);

    if (WriteTempFile(kTempFileName) == 0) {
        if (statistics_.outcome == WholeMapStatistics::Outcome::NotRun)
            statistics_.outcome = WholeMapStatistics::Outcome::Cancelled;
        return finish(statistics_.outcome);
    }

    FdCloser temp;
    temp.fd = ::open(kTempFileName, O_RDONLY | O_CLOEXEC);
    if (temp.fd < 0) {
        trace_err << "Temporary file error: cannot open " << kTempFileName << " for reading ("
                  << ErrnoText(errno) << ") in ProcessAll()\n";
        return finish(WholeMapStatistics::Outcome::TempFileError);
    }
    const int n = GetCount();
    statistics_.height = height_;
    statistics_.width = width_;
    statistics_.dates = n;

    CProgDlg dialog("Processing", 0, height_, "Line");
    dialog.Create();
    dialog.SetPos(0);

    ResultSet results;
    const IDAmap& model = maps_[static_cast<size_t>(TemplateIndex())];
    const std::string& generic = params.GenericFileName;
    for (int q = 0; q < kSeasonQuantities; ++q) {
        const Quantity& quantity = kQuantities[q];
        if (!(params.*quantity.flag)) continue;
        results.results.push_back({q + 1, IDAmap(model)});
        IDAmap& map = results.results.back().map;
        if (quantity.isTime) map.SetScale(1.0, static_cast<double>(params.SeasonBeginMin));
        map.SetTitle(std::string("Orvi Result ") + generic + ":" + quantity.name);
        std::string name = generic + quantity.name + ".img";
        map.SetFileName(name);
        trace_out << quantity.name << " will be saved as " << name << "\n";
    }

    const int threads = std::min(EffectiveThreadCount(), std::max(height_, 1));
    bool cancelled = false;
    bool readFailed = false;
    int failedLine = 0;
    auto account = [this](const LineContext::Counts& counts) {
        statistics_.pixelsProcessed += counts.processed;
        statistics_.seasonsFound += counts.found;
        statistics_.detectionFailures += counts.failed;
        statistics_.pixelsSkipped += counts.skipped;
        ++statistics_.linesDone;
    };

    // One line after the other on this thread.
    auto runSerial = [&] {
        LineContext context(*this, results, temp.fd);
        for (int i = 1; i <= height_; ++i) {
            dialog.SetPos(i);
            if (dialog.cancelled()) {
                cancelled = true;
                return;
            }
            LineContext::Counts counts;
            if (!context.ProcessLine(i, counts)) {
                readFailed = true;
                failedLine = i;
                return;
            }
            account(counts);
        }
    };

    if (threads <= 1) {
        runSerial();
    } else {
        // Workers take lines in order, at most `window` lines ahead of the
        // line this thread waits for; each line's trace text is captured and
        // written here in line order, so the files do not depend on timing.
        const int window = 4 * threads;
        struct Slot {
            TraceCapture capture;
            LineContext::Counts counts;
            bool done = false;
            bool readOk = true;
        };
        std::vector<Slot> slots(static_cast<size_t>(window));
        std::mutex mutex;
        std::condition_variable lineTaken;  // a slot was freed, or stop
        std::condition_variable lineDone;
        int nextLine = 1;   // the next line a worker takes
        int consumed = 0;   // lines taken in by this thread
        bool stop = false;

        auto worker = [&]() {
            LineContext context(*this, results, temp.fd);
            while (true) {
                int line;
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    lineTaken.wait(lock, [&] {
                        return stop || nextLine > height_ || nextLine <= consumed + window;
                    });
                    if (stop || nextLine > height_) return;
                    line = nextLine++;
                }
                Slot& slot = slots[static_cast<size_t>((line - 1) % window)];
                LineContext::Counts counts;
                bool ok;
                {
                    TraceCapture::Scope scope(slot.capture);
                    ok = context.ProcessLine(line, counts);
                }
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    slot.counts = counts;
                    slot.readOk = ok;
                    slot.done = true;
                }
                lineDone.notify_all();
                if (!ok) return;
            }
        };

        std::vector<std::thread> workers;
        workers.reserve(static_cast<size_t>(threads));
        for (int t = 0; t < threads; ++t) {
            try {
                workers.emplace_back(worker);
            } catch (const std::system_error&) {
                break;  // run with the workers that could be started
            }
        }
        auto stopWorkers = [&] {
            {
                std::lock_guard<std::mutex> lock(mutex);
                stop = true;
            }
            lineTaken.notify_all();
            for (std::thread& thread : workers) thread.join();
            workers.clear();
        };

        if (workers.empty()) {
            runSerial();  // no thread could be started
        } else {
            for (int i = 1; i <= height_; ++i) {
                dialog.SetPos(i);
                if (dialog.cancelled()) {
                    cancelled = true;
                    break;
                }
                Slot& slot = slots[static_cast<size_t>((i - 1) % window)];
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    lineDone.wait(lock, [&] { return slot.done; });
                }
                if (!slot.readOk) {
                    readFailed = true;
                    failedLine = i;
                    break;
                }
                slot.capture.replay();
                account(slot.counts);
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    slot.done = false;
                    slot.counts = LineContext::Counts();
                    consumed = i;
                }
                lineTaken.notify_all();
            }
            stopWorkers();
        }
    }

    if (readFailed) {
        trace_err << "Temporary file error: cannot read line " << failedLine << " of "
                  << kTempFileName << " in ProcessAll()\n";
        return finish(WholeMapStatistics::Outcome::TempFileError);
    }
    if (cancelled) return finish(WholeMapStatistics::Outcome::Cancelled);

    for (ResultSet::Result& result : results.results) {
        if (result.map.SaveMap(nullptr)) {
            ++statistics_.imagesWritten;
            statistics_.resultFiles.push_back(result.map.GetFileName());
        } else {
            ++statistics_.imagesFailed;
        }
    }
    return finish(WholeMapStatistics::Outcome::Completed);
}

// ---------------------------------------------------------------------------
// Threads

void TimeSerieMap::SetThreadCount(int threads) { thread_setting = std::max(threads, 0); }

int TimeSerieMap::GetThreadCount() { return thread_setting; }

int TimeSerieMap::EffectiveThreadCount() {
    int threads = thread_setting;
    if (threads > 0) return threads;
    unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}
