/*
 * Gives the dates of a series one shape, whether each is an IDA image or a band GDAL opens, and
 * works out which dates a list of names stands for. ExpandSeriesDates passes a raster of several
 * bands to RasterDates, which dates each band from its own texts or from the time axis. A source
 * is then built for one date; a failed load leaves an object whose Loaded() is false and whose
 * LoadError says why. Line reads follow, with pread-style offsets for IDA and through GdalRaster
 * otherwise. The one state that changes during IDA reads is the held descriptor, guarded by
 * fdLock_.
 */
#include "maps/DateSource.h"

#include "imagelist/ImageList.h"
#include "io/FileIo.h"
#include "maps/DecodedImage.h"
#include "params/SeriesCalendar.h"
#include "raster/GdalRaster.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace orvi {

using io::ErrnoText;
using io::ReadFully;

// The answer of a source without raw bytes: out stays untouched, and Label() is virtual, so the
// message also names the band of a stack.
bool DateSource::ReadBytes(int, int, int, unsigned char*, std::string& error) const {
    error = Label() + " has no IDA bytes";
    return false;
}

// ---------------------------------------------------------------------------
// IDA images

namespace {

// The reason in an IDA load error line, without its prefix and the function
// it names: "IDA File error: d05.img is truncated: ... in LoadMap()\n".
std::string LoadReason(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The trailing newlines must be gone by now: with one left, this would find it and the reason
    // would come out empty.
    const size_t line = text.rfind('\n');
    if (line != std::string::npos) text = text.substr(line + 1);  // the last word is the reason
    for (const char* prefix : {"IDA File error: "})
        if (text.rfind(prefix, 0) == 0) text = text.substr(std::strlen(prefix));
    // The size is compared first because the subtraction is unsigned and would wrap for a text
    // shorter than the suffix.
    const std::string suffix = " in LoadMap()";
    if (text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
        text.resize(text.size() - suffix.size());
    // A failed file needs some reason, since an empty LoadError stands for a "missing" entry.
    return text.empty() ? "it cannot be read" : text;
}

}  // namespace

// A failed load does not throw. For the "missing" entry loadError_ stays empty while message keeps
// whatever Load put there.
IdaDateSource::IdaDateSource(const std::string& fileName, std::string& message) {
    name_ = fileName;
    message.clear();
    if (header_.Load(fileName, false, message)) return;
    if (fileName != ImageList::kMissingEntry)
        loadError_ = fileName.empty() ? "the list names no file" : LoadReason(message);
}

IdaDateSource::~IdaDateSource() { Release(); }

raster::Georeference IdaDateSource::Georef() const {
    const raster::IdaPlacement placement{header_.xref, header_.yref, header_.xcenter,
                                         header_.ycenter, header_.dx,   header_.dy};
    return raster::IdaGeoreference(header_.GetWidth(), header_.GetHeight(), placement);
}

// The valid range is in raw bytes, so it is tested before scaling. With m = 0.01, b = -1 and Lower
// = 1, byte 150 becomes 0.5 and byte 0 is missing, not -1.
raster::SampleCoding IdaDateSource::Coding() const {
    raster::SampleCoding coding;
    coding.type = raster::SampleType::Byte;
    coding.scale = header_.m;
    coding.offset = header_.b;
    coding.hasValidMin = true;
    coding.validMin = header_.Lower;
    coding.hasValidMax = true;
    coding.validMax = header_.Upper;
    return coding;
}

// Holds are not counted: a second Hold finds the descriptor open and changes nothing, and one
// Release closes it however many Holds came before.
bool IdaDateSource::Hold(std::string& error) const {
    std::lock_guard<std::mutex> lock(fdLock_);
    if (fd_ >= 0) return true;
    // O_CLOEXEC keeps the descriptor out of programs the process starts; O_NONBLOCK keeps the open
    // from waiting for a writer when the name is a FIFO.
    fd_ = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        error = "cannot open " + name_ + " (" + ErrnoText(errno) + ")";
        return false;
    }
    return true;
}

// Must come after the reads that use the held descriptor have ended, because ReadBytes reads
// outside the lock. Setting -1 makes a repeated call harmless and lets later reads open the file
// themselves.
void IdaDateSource::Release() const {
    std::lock_guard<std::mutex> lock(fdLock_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Line l (from 1) of the image starts at 512 + (l - 1) x width.
bool IdaDateSource::ReadBytes(int first, int count, int columns, unsigned char* out, std::string& error) const {
    // Only the copy of the descriptor is made under the lock. The reads give their own offsets and
    // share no file position, so threads can read through one descriptor at the same time.
    int fd = -1;
    {
        std::lock_guard<std::mutex> lock(fdLock_);
        fd = fd_;
    }
    // Marks a descriptor opened for this call alone; a held one must stay open for the other
    // readers.
    bool own = false;
    if (fd < 0) {
        fd = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            error = "cannot open " + name_ + " (" + ErrnoText(errno) + ")";
            return false;
        }
        own = true;
    }
    const int width = header_.GetWidth();
    // For width 100 and first 3 this is 512 + 2 x 100 = 712. The cast comes before the
    // multiplication so that the offset of a large image does not overflow int.
    const long long start = IDAmap::kHeaderSize + static_cast<long long>(first - 1) * width;
    bool ok = true;
    // Whole lines lie back to back in the file, so one read takes them all. Narrower ones need a
    // read each: with 40 columns of width 100, the second line starts 100 bytes later in the file
    // but 40 bytes later in out.
    if (columns == width) {
        ok = ReadFully(fd, out, static_cast<size_t>(count) * static_cast<size_t>(width), start);
    } else {
        for (int line = 0; line < count && ok; ++line)
            ok = ReadFully(fd, out + static_cast<size_t>(line) * static_cast<size_t>(columns),
                           static_cast<size_t>(columns), start + static_cast<long long>(line) * width);
    }
    // Saved before close and the string building below, either of which may change errno.
    const int readErrno = errno;
    if (own) ::close(fd);
    if (!ok)
        error = "cannot read lines " + std::to_string(first) + " to " + std::to_string(first + count - 1) +
                " of " + name_ + " (" + ErrnoText(readErrno) + ")";
    return ok;
}

// Decodes through a byte buffer of its own, so out is untouched when the read fails.
bool IdaDateSource::ReadLines(int first, int count, int columns, double* out, std::string& error) const {
    const size_t samples = static_cast<size_t>(count) * static_cast<size_t>(columns);
    std::vector<unsigned char> bytes(samples);
    if (!ReadBytes(first, count, columns, bytes.data(), error)) return false;
    for (size_t i = 0; i < samples; ++i) out[i] = header_.ByteToValue(bytes[i]);
    return true;
}

// The order, xor and then multiply, and the wrap modulo 2^64 are part of the result. Every process
// that compares fingerprints must compute it alike; no bytes at all give the starting value.
unsigned long long HashOf(const unsigned char* bytes, size_t size) {
    unsigned long long hash = 14695981039346656037ULL;  // FNV-1a
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ULL;
    return hash;
}

// Covers the header only: a change in the pixels alone leaves the text the same.
std::string IdaDateSource::Fingerprint() const {
    if (!Loaded()) return "-";
    const auto header = header_.PackedHeader();
    return std::to_string(HashOf(header.data(), header.size()));
}

// ---------------------------------------------------------------------------
// Rasters GDAL reads

GdalDateSource::GdalDateSource(const std::string& name, int band) : band_(band) {
    name_ = name;
    // Band 0 opens band 1, but band_ stays 0, which is how Label, Fingerprint and BlockRowBytes
    // know the raster stands for one date.
    raster_ = raster::GdalRaster::Open(name, std::max(band, 1), &loadError_);
}

GdalDateSource::GdalDateSource(const raster::GdalRaster& sameFile, int band) : band_(band) {
    name_ = sameFile.Name();
    // The band is passed on as it is, without the lift from 0 to 1 of the other constructor, so it
    // must count from 1.
    raster_ = sameFile.OpenBand(band, &loadError_);
}

// Defined here because the header only declares GdalRaster, and unique_ptr needs the complete type
// to delete it.
GdalDateSource::~GdalDateSource() = default;

std::string GdalDateSource::Label() const {
    return band_ > 0 ? name_ + " band " + std::to_string(band_) : name_;
}

// A raster that did not open reports a grid of 1 x 1, so the size alone does not show a failure;
// Loaded() does.
int GdalDateSource::Width() const { return raster_ ? raster_->Width() : 1; }
int GdalDateSource::Height() const { return raster_ ? raster_->Height() : 1; }

raster::Georeference GdalDateSource::Georef() const {
    return raster_ ? raster_->Georef() : raster::Georeference{};
}

raster::SampleCoding GdalDateSource::Coding() const { return raster_ ? raster_->Coding() : raster::SampleCoding{}; }

bool GdalDateSource::ReadLines(int first, int count, int columns, double* out, std::string& error) const {
    if (!raster_) {
        error = loadError_;
        return false;
    }
    const int width = raster_->Width();
    // Lines count from 1 here and from 0 in GdalRaster, hence first - 1. At full width the raster
    // decodes straight into out.
    if (columns == width) return raster_->ReadLines(first - 1, count, out, &error);
    // GdalRaster hands back whole lines, so a narrower request reads them into a buffer and copies
    // the start of each, packed without gaps. This costs count x width doubles, however few
    // columns are asked for.
    std::vector<double> lines(static_cast<size_t>(count) * static_cast<size_t>(width));
    if (!raster_->ReadLines(first - 1, count, lines.data(), &error)) return false;
    for (int line = 0; line < count; ++line)
        std::copy_n(lines.data() + static_cast<size_t>(line) * static_cast<size_t>(width), columns,
                    out + static_cast<size_t>(line) * static_cast<size_t>(columns));
    return true;
}

std::vector<std::string> GdalDateSource::Files() const {
    return raster_ ? raster_->FileList() : std::vector<std::string>{};
}

long long GdalDateSource::BlockRowBytes() const {
    if (!raster_) return 0;
    return band_ > 0 && raster_->PixelInterleaved() ? 2 * raster_->BlockRowBytes() : raster_->BlockRowBytes();
}

std::string GdalDateSource::Fingerprint() const {
    if (!raster_) return "-";
    // Band 3 of a 400 x 300 stack gives "G400x300b3". The leading G keeps it apart from the plain
    // decimal number of an IDA source.
    std::string text = 'G' + std::to_string(Width()) + 'x' + std::to_string(Height());
    if (band_ > 0) text += 'b' + std::to_string(band_);
    return text;
}

// ---------------------------------------------------------------------------
// The dates of stacks and cubes

namespace {

std::string Lower(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for the negative values a
    // plain char can have.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text) {
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return "";
    const size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

// "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS" of days since 1970-01-01 (a time
// only when the day has one, to the second).
std::string IsoText(double days) {
    // Rounding down, not toward zero, keeps the time positive before 1970: -0.25 becomes day -1
    // and 64800 seconds, which is 1969-12-31T18:00:00.
    const double whole = std::floor(days);
    long seconds = std::lround((days - whole) * 86400.0);
    double day = whole;
    // Rounding to the second can fill the day: 10.999999 gives 86400 seconds, which would print as
    // T24:00:00, so it becomes day 11 without a time.
    if (seconds >= 86400) {
        seconds -= 86400;
        day += 1.0;
    }
    std::string text = IsoDayText(day);
    if (seconds == 0) return text;
    char time[48];
    std::snprintf(time, sizeof time, "T%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>((seconds / 60) % 60), static_cast<int>(seconds % 60));
    return text + time;
}

// The origin of "days since 2023-1-1 00:00:00": days since 1970-01-01.
bool OriginDays(std::string text, double& days) {
    text = Trim(text);
    if (ParseIsoDate(text, days)) return true;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0;
    // The blank or T between date and time is matched but not counted, so read is 3 for a date
    // alone and 6 for a full time.
    const int read = std::sscanf(text.c_str(), "%d-%d-%d%*[ T]%d:%d:%lf", &year, &month, &day, &hour, &minute, &second);
    if (read < 3) return false;
    char iso[64];
    // Pads the numbers so that ParseIsoDate can take a date like "2023-1-1". With 06:30:00 after
    // it, the origin moves on by 23400 / 86400 = 0.2708 days.
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", year, month, day);
    if (!ParseIsoDate(iso, days)) return false;
    if (read >= 5) days += (hour * 3600.0 + minute * 60.0 + (read >= 6 ? second : 0.0)) / 86400.0;
    return true;
}

// The days of one time unit, 0 when it is none.
double UnitDays(const std::string& unit) {
    // Units not listed here, months and years among them, give 0, which RasterDates reports as an
    // error.
    const std::string u = Lower(unit);
    if (u == "days" || u == "day" || u == "d") return 1.0;
    if (u == "hours" || u == "hour" || u == "hr" || u == "h") return 1.0 / 24.0;
    if (u == "minutes" || u == "minute" || u == "min") return 1.0 / 1440.0;
    if (u == "seconds" || u == "second" || u == "sec" || u == "s") return 1.0 / 86400.0;
    return 0.0;
}

// The time dimension of a NetCDF variable as GDAL shows it: the extra
// dimension whose units are a time since a date. "" when there is none.
std::string TimeDimension(const raster::GdalRaster& raster) {
    std::string extra = raster.DatasetMetadataItem("NETCDF_DIM_EXTRA");
    // Braces become commas, so "{time,level}" reads as ",time,level," and the empty pieces are
    // skipped below. The first dimension with fitting units wins.
    for (char& c : extra)
        if (c == '{' || c == '}') c = ',';
    size_t start = 0;
    while (start < extra.size()) {
        size_t comma = extra.find(',', start);
        if (comma == std::string::npos) comma = extra.size();
        const std::string dim = Trim(extra.substr(start, comma - start));
        start = comma + 1;
        if (dim.empty()) continue;
        const std::string units = Lower(raster.DatasetMetadataItem(dim + "#units"));
        if (units.find(" since ") != std::string::npos) return dim;
    }
    return "";
}

// The date a band's own texts give: its description, else the first band
// metadata item that is an ISO date.
std::string BandDate(const raster::GdalRaster& band) {
    const std::string description = Trim(band.BandDescription());
    if (LooksLikeIsoDate(description)) return description;
    for (const auto& [key, value] : band.BandMetadata()) {
        const std::string text = Trim(value);
        double days = 0;
        // A value must pass both tests; one that fails either is passed over and the next item is
        // tried.
        if (LooksLikeIsoDate(text) && ParseIsoDate(text, days)) return text;
    }
    return "";
}

}  // namespace

bool NamesRaster(const std::string& name) {
    const size_t colon = name.find(':');
    // A colon at index 1 is left out because it may follow a drive letter. An unknown prefix is no
    // refusal: the extension still decides.
    if (colon != std::string::npos && colon > 1) {
        const std::string prefix = Lower(name.substr(0, colon));
        for (const char* driver : {"netcdf", "hdf5", "hdf4", "hdf4_sds", "hdf4_eos", "hdf5_eos", "gtiff", "vrt"})
            if (prefix == driver) return true;
    }
    // Judged by the text alone; the file is not opened. A subdataset name such as
    // NETCDF:"f.nc":ndvi would fail here, since its extension is taken as .nc":ndvi, and so its
    // prefix is tested first.
    const std::string extension = Lower(std::filesystem::path(name).extension().string());
    for (const char* known : {".tif", ".tiff", ".vrt", ".nc", ".nc4", ".cdf", ".h5", ".hdf", ".hdf5", ".he5"})
        if (extension == known) return true;
    return false;
}

// Opens the raster once and reaches the further bands through it. On false, dates may already hold
// the bands before the failing one, so it is usable only on true.
bool RasterDates(const std::string& name, const std::string& label, std::vector<SeriesDate>& dates,
                 std::string& error) {
    dates.clear();
    std::unique_ptr<raster::GdalRaster> first = raster::GdalRaster::Open(name, &error);
    if (!first) return false;
    const int bands = first->BandCount();
    const std::string timeDim = TimeDimension(*first);
    std::string units, calendar;
    // unitDays 0 means the time axis is not decoded yet. That happens once, at the first band
    // without a date of its own, so a raster whose bands all carry dates is never refused for its
    // calendar or units.
    double origin = 0.0, unitDays = 0.0;
    if (!timeDim.empty()) {
        units = Trim(first->DatasetMetadataItem(timeDim + "#units"));
        calendar = Lower(Trim(first->DatasetMetadataItem(timeDim + "#calendar")));
    }
    for (int band = 1; band <= bands; ++band) {
        std::unique_ptr<raster::GdalRaster> opened;
        const raster::GdalRaster* raster = first.get();
        if (band > 1) {
            opened = first->OpenBand(band, &error);
            if (!opened) return false;
            raster = opened.get();
        }
        SeriesDate date;
        date.openName = name;
        date.band = bands > 1 ? band : 0;
        date.label = bands > 1 ? label + " band " + std::to_string(band) : label;
        date.date = BandDate(*raster);
        // A date in the band's own texts goes before the time axis. With neither, the date stays
        // "" and that is no error.
        if (date.date.empty() && !timeDim.empty()) {
            // The time coordinate, decoded by the CF rule "<unit> since <date>".
            if (unitDays == 0.0) {
                // No calendar counts as the standard one. Others are refused because their days do
                // not match real dates: a noleap axis has no 29 February.
                if (!calendar.empty() && calendar != "standard" && calendar != "gregorian" &&
                    calendar != "proleptic_gregorian") {
                    error = "the time axis \"" + timeDim + "\" of " + label + " uses the calendar \"" + calendar +
                            "\"; only the standard (gregorian, proleptic_gregorian) calendar is read";
                    return false;
                }
                // The position comes from a lowercased copy of the same length, so it fits units
                // too. In "Hours since 2023-01-01" it is 5, and the origin starts at 5 + 7 = 12,
                // past " since ".
                const size_t since = Lower(units).find(" since ");
                unitDays = UnitDays(Trim(units.substr(0, since)));
                if (unitDays == 0.0 || !OriginDays(units.substr(since + 7), origin)) {
                    error = "the time axis \"" + timeDim + "\" of " + label + " has units \"" + units +
                            "\", not days, hours, minutes or seconds since a date";
                    unitDays = 0.0;
                    return false;
                }
            }
            std::string value;
            for (const auto& [key, text] : raster->BandMetadata())
                if (key == "NETCDF_DIM_" + timeDim) value = text;
            char* end = nullptr;
            const double step = std::strtod(value.c_str(), &end);
            // The whole text must be one finite number. The empty text needs its own test, since
            // strtod turns it into 0 and leaves end on the terminator, as after a good number.
            if (value.empty() || *end != '\0' || !std::isfinite(step)) {
                error = "band " + std::to_string(band) + " of " + label + " has no time \"" + timeDim + "\"";
                return false;
            }
            // Step 36 in "hours since 2023-01-01" is 1.5 days after the origin:
            // 2023-01-02T12:00:00.
            date.date = IsoText(origin + step * unitDays);
        }
        dates.push_back(date);
    }
    return true;
}

bool ExpandSeriesDates(const std::vector<std::string>& entries, const std::vector<std::string>& openNames,
                       const std::vector<std::string>& listDates, std::vector<SeriesDate>& dates,
                       std::string& error) {
    dates.clear();
    for (size_t i = 0; i < openNames.size(); ++i) {
        const std::string& name = openNames[i];
        // A shorter entries or listDates is allowed: the message name falls back to the open name
        // and the date to "".
        const std::string& entry = i < entries.size() ? entries[i] : name;
        SeriesDate single{name, 0, i < listDates.size() ? listDates[i] : "", entry};
        // Only a raster GDAL opens with several bands is more than one date;
        // anything else (an IDA image, a file that cannot be read) is one,
        // which the series loads and reports as it always did.
        if (name.empty() || name == ImageList::kMissingEntry ||
            orvi::DetectRasterKind(name) != orvi::RasterKind::Gdal) {
            dates.push_back(single);
            continue;
        }
        std::string why;
        std::unique_ptr<raster::GdalRaster> raster = raster::GdalRaster::Open(name, &why);
        if (!raster || raster->BandCount() == 1) {
            // One date (dated by the list, as any single file), or a raster
            // that cannot be read: an unreadable date like any other.
            dates.push_back(single);
            continue;
        }
        // The raster was opened only to count its bands; it is closed before RasterDates opens the
        // name again.
        raster.reset();
        std::vector<SeriesDate> bands;
        if (!RasterDates(name, entry, bands, error)) return false;
        if (!single.date.empty()) {
            error = "entry " + std::to_string(i + 1) + " (" + entry + ") holds " + std::to_string(bands.size()) +
                    " dates, which take their dates from the file, not from the list";
            return false;
        }
        // Bands take consecutive places in list order, so later dates no longer share their
        // entry's index: after one single file and a stack of three, the third entry is dates[4].
        dates.insert(dates.end(), bands.begin(), bands.end());
    }
    return true;
}

}  // namespace orvi
