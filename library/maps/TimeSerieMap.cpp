/*
 * Holds a series of images as one DateSource per date, IDA or GDAL, compares their formats and
 * reads their values as blocks, single signals or means. Dates are added first and keep their
 * place even when they do not load, so an index stays the position of its date. UseRunGrid sets
 * the height_ and width_ on which the block reads depend. GetSignal and MeanProfile build matrices
 * of day and value that SignalAtPoint and MeanSignal pass to ProcessSignal. Image indices count
 * from 0; lines, columns and matrix rows count from 1.
 */
#include "maps/TimeSerieMap.h"

#include "imagelist/ImageList.h"
#include "maps/DateSource.h"
#include "maps/DecodedImage.h"
#include "raster/Gdal.h"
#include "raster/GdalRaster.h"
#include "raster/Georeference.h"
#include "season/Detection.h"
#include "season/PixelRule.h"
#include "season/Preparation.h"
#include "trace/TraceStream.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <system_error>

// ---------------------------------------------------------------------------
// The series

TimeSerieMap::TimeSerieMap() = default;
// Defined where DateSource.h is included: destroying sources_ deletes DateSource objects, which
// needs the complete type.
TimeSerieMap::~TimeSerieMap() = default;

// A bare file name goes in with band 0, so AddDate decides between GDAL and IDA by looking at the
// file.
void TimeSerieMap::AddMap(const std::string& fileName) { AddDate(orvi::SeriesDate{fileName, 0, "", fileName}); }

// Appends exactly one source per call, loaded or not. A band above 0 means GDAL without further
// detection; a date declared missing or without a name skips detection and takes the IDA branch,
// where it holds its place in the series.
void TimeSerieMap::AddDate(const orvi::SeriesDate& date) {
    const std::string& fileName = date.openName;
    const bool declaredMissing = fileName == ImageList::kMissingEntry;
    std::unique_ptr<orvi::DateSource> source;
    if (!declaredMissing && !fileName.empty() &&
        (date.band > 0 || orvi::DetectRasterKind(fileName) == orvi::RasterKind::Gdal)) {
        // Another band of the stack the previous date came from shares its file.
        const auto* previous = sources_.empty() ? nullptr
                                                : dynamic_cast<const orvi::GdalDateSource*>(sources_.back().get());
        // Only the date just before is looked at, so the bands of a stack share one raster when
        // they are listed one after another. Band 1, a change of file or an IDA date in between
        // (the cast then gives null) opens the file anew.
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
    // The result of absolute is tested first because exists writes to the same error variable
    // later in this expression. A GDAL source that did not load takes the absolute name whether or
    // not such a file exists.
    const bool keepName = error || fileName.empty() || declaredMissing ||
                          (gdal && source->Loaded() && !std::filesystem::exists(fileName, error));
    if (!keepName) source->SetName(absolute.string());
    sources_.push_back(std::move(source));
}

// A GDAL image that failed to load does not count, so it does not by itself turn the series into a
// GDAL one for CompareFormats.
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
    // This works because AddDate leaves the name of a declared missing date as it is; made
    // absolute, it would no longer equal the entry.
    return Source(k).Name() == ImageList::kMissingEntry;
}

namespace {

std::string Numbers(std::initializer_list<double> values) {
    std::string text;
    for (double value : values) {
        char number[32];
        // Ten significant digits take at most 17 characters, as in -1.234567891e+308, so the
        // buffer cannot cut a number short. The values 1 and 2.5 give "1, 2.5".
        std::snprintf(number, sizeof number, "%.10g", value);
        text += (text.empty() ? "" : ", ") + std::string(number);
    }
    return text;
}

// How IDA header b differs from a, the grid first: "" when it does not.
std::string IdaGridDifference(const IDAmap& a, const IDAmap& b) {
    // Size is compared before placement and the first difference ends the check, so the text names
    // one cause. The comparisons are exact, without a tolerance for rounding.
    if (a.GetHeight() != b.GetHeight() || a.GetWidth() != b.GetWidth())
        return "size " + std::to_string(a.GetWidth()) + " x " + std::to_string(a.GetHeight()) + " against " +
               std::to_string(b.GetWidth()) + " x " + std::to_string(b.GetHeight());
    if (a.yref != b.yref || a.xref != b.xref || a.dx != b.dx || a.dy != b.dy)
        return "placement (xref, yref, dx, dy) " + Numbers({a.xref, a.yref, a.dx, a.dy}) + " against " +
               Numbers({b.xref, b.yref, b.dx, b.dy});
    return "";
}

// Called for pairs whose grids agree. Equal coding matters because the same byte must stand for
// the same value in both images; the header bytes are looked at only when the four coding fields
// match.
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

// Compares each image with the first one taken, not with its neighbour, and keeps two messages:
// the first difference of any kind and the first in the grid. If image 2 differs in coding and
// image 3 in size, formatDifference_ names image 2 and gridDifference_ image 3, which is why the
// loop goes on after a difference.
int TimeSerieMap::CompareFormats(bool withUnloaded) {
    // Cleared before either path runs: the messages are written only when something differs, and
    // CheckGdalFormat returns 0 without setting formatConsistent_ itself.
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
    // With one image compared, or none, no difference can arise and the series counts as
    // consistent.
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
            // An image that did not load is passed over for CheckLoadedFormat but ends CheckFormat
            // with a message, since it has no georeference to compare.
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
            // Value coding plays no part here, so a difference is always one of the grid and both
            // messages get the same text. The first one found ends the check.
            formatDifference_ = "image " + std::to_string(k + 1) + " (" + Source(k).Label() +
                                ") differs from image " + std::to_string(first + 1) + ": " + difference;
            gridDifference_ = formatDifference_;
            return 0;
        }
    }
    formatConsistent_ = 1;
    return 1;
}

// Gives the first loaded image. When none is loaded the answer is 0, still a valid index, and it
// is -1 only for an empty series, so a caller that indexes with it needs at least one date.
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
    // Besides the single date, which has no second map, this catches the empty series before its
    // reference of -1 is used as an index.
    if (sources_.size() < 2) return reference;
    const IDAmap& second = GetMap(1);
    const IDAmap& ref = GetMap(reference);
    if (second.IsLoaded() && second.GetHeight() == ref.GetHeight() &&
        second.GetWidth() == ref.GetWidth())
        return 1;
    return reference;
}

bool TimeSerieMap::MapCovers(int k, int x, int y) const {
    // Each image is tested against its own size, not the run's grid, because images of a series
    // may differ in size.
    return IsImageLoaded(k) && x >= 1 && y >= 1 && x <= ImageWidth(k) && y <= ImageHeight(k);
}

bool TimeSerieMap::ReadValueLines(int k, int first, int count, double* out, std::vector<double>& buffer,
                                  std::string& error) const {
    const size_t width = static_cast<size_t>(width_);
    // Filled first, so the parts the image does not cover need no handling later.
    std::fill(out, out + static_cast<size_t>(count) * width, MISSING_VALUE);
    if (!IsImageLoaded(k) || first > ImageHeight(k)) return true;
    const int lines = std::min(count, ImageHeight(k) - first + 1);
    const size_t imageWidth = static_cast<size_t>(ImageWidth(k));
    const size_t columns = std::min(width, imageWidth);
    buffer.resize(static_cast<size_t>(lines) * imageWidth);
    // An IDA image in a GDAL series decodes its own bytes.
    if (!Source(k).ReadLines(first, lines, static_cast<int>(imageWidth), buffer.data(), error)) return false;
    // Copied line by line because the two strides differ: the buffer has the image's width, the
    // output the run's.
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
        // Turns images of pixels into pixels of dates: all n values of a pixel lie side by side.
        // With n = 3, pixel 2 of date 1 (both from 0) goes to records[2 * 3 + 1] = records[7].
        for (size_t p = 0; p < samples; ++p) records[p * n + k] = lines[p];
    }
    return true;
}

// The raw byte of map k at column x, line y, read from its file; false when
// it cannot be read (the file changed since its header was read).
bool TimeSerieMap::ReadByte(int k, int x, int y, unsigned char& byte) const {
    // A whole line is read to get one byte, so x must lie within 1 to the image's width; GetSignal
    // makes sure of it with MapCovers.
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
        // Missing until a value is read: a date that did not load, does not cover the point or
        // cannot be read keeps its day and its row, and the loop goes on with the next date.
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
        const int block = orvi::run::BlockLinesFor(width, 8, options_.blockLines);
        std::vector<double> lines(static_cast<size_t>(block) * static_cast<size_t>(width));
        double sum = 0.0;
        long count = 0;
        std::string error;
        for (int first = 1; first <= source.Height(); first += block) {
            // The last block is cut to the image: with 250 lines and blocks of 100, first is 1,
            // 101, 201 and n is 100, 100, 50.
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
    // Declared after Hold has succeeded, so Release runs on each return below, the failed read
    // included, and not for a Hold that failed.
    struct Released {
        const orvi::DateSource& source;
        ~Released() { source.Release(); }
    } released{source};
    const int width = map.GetWidth();
    const int block = orvi::run::BlockLinesFor(width, 1, options_.blockLines);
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
            // A byte counts when it lies in Lower to Upper, both included, and is not Missing.
            // With m = 0.5 and b = 10, byte 20 adds 20. Each pixel is decoded and added on its
            // own: summing the bytes first and scaling once would round differently from GetMean.
            if (*c >= map.Lower && *c <= map.Upper && *c != map.Missing) {
                sum += *c * map.m + map.b;
                ++count;
            }
        }
    }
    // With no valid pixel the mean is missing; the test also keeps the division from having a zero
    // count.
    return count > 0 ? sum / static_cast<double>(count) : MISSING_VALUE;
}

// Gives one row per date like GetSignal, but takes SampleRate and DayOfImage from the set passed
// in, not from the member params. Each value costs a pass over a whole image unless its pixels are
// in memory.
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

// Shows the first image, lets the user pick a point and processes the signal there. Returns 0 for
// an empty series, an image that cannot be coded for display or no point picked, and otherwise
// what PickPoint returned.
int TimeSerieMap::SignalAtPoint(ParamSet* given) {
    if (sources_.empty()) return 0;
    // The picture the user picks on is the one image held whole.
    const orvi::DateSource& source = Source(0);
    const std::string& name = source.Name();
    // A local copy, so the pixels loaded or coded for display go into it and not into the header
    // the series holds.
    IDAmap first = source.Header();
    if (source.Kind() == orvi::DateSource::Format::Gdal && source.Loaded()) {
        // A GDAL image is shown through the bytes of an IDA image that
        // spans its values, placed where its georeference puts it.
        std::string error;
        std::unique_ptr<orvi::DecodedImage> image = orvi::OpenDecodedImage(name, &error);
        orvi::IdaCodingReport coding;
        if (!image || !orvi::CodeAsIda(*image, name, name, {}, &first, &coding, &error)) {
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
    // The casts drop the fraction: a pick at 12.9 is column 12.
    const int column = static_cast<int>(x);
    const int line = static_cast<int>(y);
    // For a GDAL image the display bytes serve only the picking; the signal is read again from the
    // sources at their full precision.
    matrix signal = GetSignal(column, line);
    // ProcessSignal works on a copy, which keeps the caller's parameters as they were.
    ParamSet copy = *given;
    ProcessSignal(signal, copy, 1, PointTitle(column, line).c_str());
    return picked;
}

// The same processing for the whole-image means, with no point to pick; the result is always 0.
int TimeSerieMap::MeanSignal(ParamSet* given) {
    matrix signal = MeanProfile(*given);
    ParamSet copy = *given;
    ProcessSignal(signal, copy, 1, "Signal Moyen");
    return 0;
}

// The class repeats these two constants; if one side changes alone, the build stops here and the
// signal matrices cannot silently disagree in shape.
static_assert(TimeSerieMap::kMaxMissing == kMaxMissingDates);
static_assert(TimeSerieMap::kSignalColumns == ::kSignalColumns);

// Takes the run's size from the reference image, so it has to follow the adding of dates and needs
// at least one. Images of another size are cut or padded to this grid by ReadValueLines.
void TimeSerieMap::UseRunGrid() {
    const int reference = ReferenceIndex();
    height_ = ImageHeight(reference);
    width_ = ImageWidth(reference);
}
