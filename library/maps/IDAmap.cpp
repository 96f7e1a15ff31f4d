/*
 * Holds an IDA image twice over: as the 512 raw header bytes and as typed fields decoded from
 * them, beside a grid of pixel bytes. Loading checks the file's size and header before replacing
 * the map's own header, then unpacks the fields and reads the grid unless only the header is
 * wanted. Callers may change the public fields freely, so saving packs them back into the raw
 * header first, leaving the bytes it does not interpret as they were loaded. Pixel values are
 * decoded and coded on demand from the current scale and limits, never stored. Display goes
 * through two hooks shared by all maps.
 */
#include "maps/IDAmap.h"

#include "maps/Real48.h"
#include "params/InputFile.h"
#include "params/Path.h"
#include "trace/TraceStream.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace {

constexpr int kHeightOffset = 30;
constexpr int kWidthOffset = 32;
constexpr int kTitleOffset = 38;
// The eight reals take 8 x 6 = 48 bytes, 120 to 167, and so end just before Lower at 168.
constexpr int kRealsOffset = 120;  // eight reals: yref ... real8
constexpr int kLowerOffset = 168;
constexpr int kUpperOffset = 169;
constexpr int kMissingOffset = 170;
constexpr int kMOffset = 171;
constexpr int kBOffset = 177;

// The cast through int16_t keeps the sign: bytes 00 80 give -32768, not 32768, which lets Load
// refuse such a size as below 1.
int ReadInt16(const unsigned char* p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

// Only the low 16 bits are kept, low byte first: 512 is stored as 00 02. Create and Load keep
// sizes within 1..32767, so nothing is lost.
void WriteInt16(unsigned char* p, int value) {
    uint16_t bits = static_cast<uint16_t>(static_cast<int16_t>(value));
    p[0] = static_cast<unsigned char>(bits & 0xFF);
    p[1] = static_cast<unsigned char>(bits >> 8);
}

// Lets a unique_ptr close the file on every return from Load. The pointer does not call it when
// null, so a failed fopen needs no special case.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// A static inside a function is built on first use, so a hook can be installed even while other
// static objects are still being initialised.
IDAmap::PlotHook& PlotDisplay() {
    static IDAmap::PlotHook hook;
    return hook;
}

IDAmap::PickHook& PickDisplay() {
    static IDAmap::PickHook hook;
    return hook;
}

}  // namespace

void IDAmap::HeaderGrid(const unsigned char* header, int* height, int* width) {
    *height = ReadInt16(header + kHeightOffset);
    *width = ReadInt16(header + kWidthOffset);
}

IDAmap::IDAmap(void* parent) : parent_(parent) { InitHeader(); }

IDAmap::IDAmap(const char* fileName, void* parent) : parent_(parent) {
    InitHeader();
    LoadMap(fileName);
}

IDAmap::IDAmap(const IDAmap& other) { CopyContent(other); }

IDAmap& IDAmap::operator=(const IDAmap& other) {
    if (this != &other) CopyContent(other);
    return *this;
}

// The members' default initialisers have already made this an empty map, so the assignment has
// valid state to replace.
IDAmap::IDAmap(IDAmap&& other) noexcept { *this = std::move(other); }

IDAmap& IDAmap::operator=(IDAmap&& other) noexcept {
    if (this == &other) return *this;
    fileName_ = std::move(other.fileName_);
    parent_ = other.parent_;
    CopyHeaderFields(other);
    pixels_ = std::move(other.pixels_);
    loaded_ = other.loaded_;
    headerOnly_ = other.headerOnly_;
    // InitHeader resets only the header, the title, the size and the typed fields, so the flags,
    // the name and the grid of the source are reset one by one here.
    other.headerOnly_ = false;
    other.fileName_.clear();
    other.pixels_ = byte_matrix();
    other.loaded_ = 0;
    other.InitHeader();
    return *this;
}

IDAmap::~IDAmap() = default;

// Everything but the file name.
void IDAmap::CopyContent(const IDAmap& other) {
    parent_ = other.parent_;
    CopyHeaderFields(other);
    pixels_ = other.pixels_;
    loaded_ = other.loaded_;
    headerOnly_ = other.headerOnly_;
}

// The raw header, the title, the size and the typed fields.
void IDAmap::CopyHeaderFields(const IDAmap& other) {
    title_ = other.title_;
    std::memcpy(header_, other.header_, sizeof header_);
    height_ = other.height_;
    width_ = other.width_;
    yref = other.yref, xref = other.xref, xcenter = other.xcenter, ycenter = other.ycenter;
    dx = other.dx, dy = other.dy, real7 = other.real7, real8 = other.real8;
    m = other.m, b = other.b, Lower = other.Lower, Upper = other.Upper, Missing = other.Missing;
}

// Fills the raw header with spaces first, then sets the checked bytes and the typed fields;
// packing comes last so that both forms agree. The grid and the loaded flags are left to the
// caller.
void IDAmap::InitHeader() {
    std::memset(header_, ' ', sizeof header_);
    header_[kCheckedByte22] = 200;
    header_[kCheckedByte23] = 0;
    header_[kCheckedByte183] = 5;
    title_.assign(kTitleSize, ' ');
    height_ = 1;
    width_ = 1;
    yref = xref = xcenter = ycenter = dx = dy = real7 = real8 = 0.0;
    Lower = 1;
    Upper = 254;
    Missing = 255;
    m = 1.0;
    b = 0.0;
    PackHeader();
}

void IDAmap::UnpackHeader() {
    title_.assign(reinterpret_cast<const char*>(header_ + kTitleOffset), kTitleSize);
    HeaderGrid(header_, &height_, &width_);
    double* reals[] = {&yref, &xref, &xcenter, &ycenter, &dx, &dy, &real7, &real8};
    // Field i lies at 120 + 6i, so dx, with i = 4, is read from offset 144. The order of the array
    // must match the one in PackHeader.
    for (int i = 0; i < 8; ++i) *reals[i] = Real48ToDouble(header_ + kRealsOffset + i * kReal48Size);
    m = Real48ToDouble(header_ + kMOffset);
    b = Real48ToDouble(header_ + kBOffset);
    Lower = header_[kLowerOffset];
    Upper = header_[kUpperOffset];
    Missing = header_[kMissingOffset];
}

// Overwrites only the interpreted fields, which is how the other bytes survive from load to save.
// The title copy reads 80 characters, so title_ must always hold that many.
void IDAmap::PackHeader() {
    WriteInt16(header_ + kHeightOffset, height_);
    WriteInt16(header_ + kWidthOffset, width_);
    std::memcpy(header_ + kTitleOffset, title_.data(), kTitleSize);
    const double reals[] = {yref, xref, xcenter, ycenter, dx, dy, real7, real8};
    for (int i = 0; i < 8; ++i) DoubleToReal48(reals[i], header_ + kRealsOffset + i * kReal48Size);
    header_[kLowerOffset] = Lower;
    header_[kUpperOffset] = Upper;
    header_[kMissingOffset] = Missing;
    DoubleToReal48(m, header_ + kMOffset);
    DoubleToReal48(b, header_ + kBOffset);
}

int IDAmap::LoadMap(const char* fileName) {
    std::string message;
    if (Load(fileName ? fileName : "", true, message)) return 1;
    trace_err << message << "\n";
    return 0;
}

int IDAmap::LoadHeader(const char* fileName) {
    std::string message;
    if (Load(fileName ? fileName : "", false, message)) return 1;
    trace_err << message << "\n";
    return 0;
}

// LoadMap and LoadHeader both come here and differ only in withPixels. The map's stored file name
// is not set by loading: a later SaveMap without a name uses whatever SetFileName or an earlier
// save left.
bool IDAmap::Load(const std::string& fileName, bool withPixels, std::string& message) {
    parent_ = nullptr;
    message = NotARegularFile(fileName);
    if (!message.empty()) {
        message.pop_back();  // its newline
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName.c_str(), "rb"));
    struct stat status;
    // A folder opens for reading here but is no image.
    if (file && ::fstat(::fileno(file.get()), &status) == 0 && S_ISDIR(status.st_mode)) file.reset();
    if (!file) {
        message = "IDA File error: open " + fileName + " failure in LoadMap()";
        return false;
    }

    // Read into a local buffer, so that a truncated or badly sized file leaves the map's present
    // header and fields alone.
    unsigned char header[kHeaderSize];
    size_t got = std::fread(header, 1, sizeof header, file.get());
    if (got < sizeof header) {
        loaded_ = 0;
        message = "IDA File error: " + fileName + " is truncated: " + std::to_string(got) +
                  " bytes, shorter than the " + std::to_string(kHeaderSize) + "-byte header, in LoadMap()";
        return false;
    }
    int height = 0;
    int width = 0;
    HeaderGrid(header, &height, &width);
    if (height < 1 || width < 1) {
        loaded_ = 0;
        message = "IDA File error: " + fileName + " has a bad size: height " + std::to_string(height) +
                  ", width " + std::to_string(width) + " in LoadMap()";
        return false;
    }
    long pixels = static_cast<long>(height) * width;
    const std::string grid =
        " pixel bytes of " + std::to_string(pixels) + " (" + std::to_string(height) + " x " + std::to_string(width) +
        ") in LoadMap()";
    // Refuse a header that announces more pixels than the file holds before
    // the grid is made.
    if (::fstat(::fileno(file.get()), &status) == 0 && S_ISREG(status.st_mode)) {
        // A 100 x 200 header needs 20000 pixel bytes; a file of 20000 bytes in all holds only
        // 19488 after its header and is refused. Extra bytes at the end are accepted.
        long held = static_cast<long>(status.st_size) - kHeaderSize;
        if (held < pixels) {
            loaded_ = 0;
            message = "IDA File error: " + fileName + " is truncated: " + std::to_string(held) + grid;
            return false;
        }
    }

    std::memcpy(header_, header, sizeof header_);
    UnpackHeader();
    if (!withPixels) {
        // Drops the grid of an earlier load, which would not belong to the new header.
        pixels_ = byte_matrix();
        headerOnly_ = true;
        loaded_ = 1;
        return true;
    }
    headerOnly_ = false;
    pixels_.resize(height_, width_);
    long read = pixels_.read_raw(file.get());
    // Catches a read that fails or ends early despite the size check. The new header and grid are
    // already in place by now, so clearing loaded_ is what makes GetValue answer missing.
    if (read < pixels) {
        loaded_ = 0;
        message = "IDA File error: " + fileName + " is truncated: " + std::to_string(read) + grid;
        return false;
    }
    loaded_ = 1;
    return true;
}

int IDAmap::SaveMap(const char* fileName) {
    std::string message;
    if (Save(fileName ? std::string(fileName) : fileName_, message)) return 1;
    trace_err << message << "\n";
    return 0;
}

bool IDAmap::Save(const std::string& fileName, std::string& message) {
    // The name is taken before anything can fail, so it stays changed even when the save does not
    // succeed.
    SetFileName(fileName);
    if (!HasPixels()) {
        message = "IDA File error: " + fileName_ + " has no pixels in memory in SaveMap()";
        return false;
    }
    ReplacingFile file(fileName_);
    if (!file.Open()) {
        message = "IDA File error: open " + fileName_ + " failure in SaveMap()";
        return false;
    }
    // Brings changes made to the public fields, the title and the size into the bytes about to be
    // written.
    PackHeader();
    bool written = file.Write(header_, sizeof header_);
    // The pixels are written only if the header was, and a short count is a failure: the temporary
    // file is then discarded instead of taking the final name.
    written = written && pixels_.write_raw(file.Stream()) == static_cast<long>(pixels_.size());
    if (!written || !file.Commit()) {
        file.Discard();
        message = "IDA File error: write " + fileName_ + " failure in SaveMap()";
        return false;
    }
    return true;
}

int IDAmap::Create(int height, int width, unsigned char fill) {
    constexpr int kLargest = 32767;
    if (height < 1 || width < 1 || height > kLargest || width > kLargest) return 0;
    // This sets the size to 1 x 1, so the real size must follow it and be packed a second time.
    InitHeader();
    height_ = height;
    width_ = width;
    PackHeader();
    headerOnly_ = false;
    pixels_.resize(height_, width_);
    std::memset(pixels_.tab, fill, static_cast<size_t>(pixels_.size()));
    loaded_ = 1;
    return 1;
}

// Only Lower and Upper decide here; Missing is not consulted. With m 0.5 and b 10, byte 20 gives
// 20.0, while -1 is masked to 255 and, above the default Upper of 254, gives MISSING_VALUE.
double IDAmap::ByteToValue(int c) const {
    c &= 0xFF;
    if (c < Lower || c > Upper) return MISSING_VALUE;
    return c * m + b;
}

// Packs a temporary map so that this one stays untouched and the method can be const. Its raw
// bytes are copied too, so the carried ones appear in the result.
std::array<unsigned char, IDAmap::kHeaderSize> IDAmap::PackedHeader() const {
    IDAmap copy;
    copy.CopyHeaderFields(*this);
    copy.PackHeader();
    std::array<unsigned char, kHeaderSize> bytes;
    std::memcpy(bytes.data(), copy.header_, bytes.size());
    return bytes;
}

double IDAmap::GetValue(int x, int y) const {
    // Both tests are needed: a map loaded by LoadHeader counts as loaded but has an empty grid.
    if (!loaded_ || !HasPixels()) return MISSING_VALUE;
    return ByteToValue(pixels_(y, x));
}

unsigned char IDAmap::ValueToByte(double v) const {
    if (v == MISSING_VALUE) return Missing;
    double quotient = (v - b) / m;
    // A zero m gives an infinity or a NaN, which ends here as Missing.
    if (!std::isfinite(quotient)) return Missing;
    // Compared before any narrowing, so values beyond 0..255 are out of range.
    double k = std::trunc(quotient);
    // With m 0.5, b 10 and the default limits, 20.4 gives 20.8 and is stored as 20, which decodes
    // to 20.0; 200 gives 380 and becomes Missing.
    if (k < Lower || k > Upper) return Missing;
    return static_cast<unsigned char>(k);
}

// The grid must be in memory and the pixel inside it. The value read back is the coded one, so it
// can differ from v by up to one step of m.
void IDAmap::SetValue(int x, int y, double v) { pixels_(y, x) = ValueToByte(v); }

void IDAmap::SetScale(double newM, double newB) {
    m = newM;
    b = newB;
    DoubleToReal48(m, header_ + kMOffset);
    DoubleToReal48(b, header_ + kBOffset);
}

double IDAmap::GetMean() const {
    if (!HasPixels()) return MISSING_VALUE;
    double sum = 0.0;
    long count = 0;
    for (int i = 1; i <= height_; ++i) {
        for (int j = 1; j <= width_; ++j) {
            unsigned char c = pixels_(i, j);
            // Unlike ByteToValue, this also leaves out a Missing byte that lies between Lower and
            // Upper. With m 0.5 and b 10, bytes 10, 20 and 255 give (15 + 20) / 2 = 17.5.
            if (c >= Lower && c <= Upper && c != Missing) {
                sum += c * m + b;
                ++count;
            }
        }
    }
    return count > 0 ? sum / static_cast<double>(count) : MISSING_VALUE;
}

// "NDVI" becomes 76 spaces and the four letters. Both branches keep title_ at 80 characters, as
// PackHeader needs; the raw header gets the title at the next packing.
void IDAmap::SetTitle(const std::string& text) {
    std::string shown(text.c_str());  // up to a NUL, as "%80s" reads it
    if (shown.size() >= static_cast<size_t>(kTitleSize))
        title_ = shown.substr(0, kTitleSize);
    else
        title_ = std::string(kTitleSize - shown.size(), ' ') + shown;
}

void IDAmap::SetFileName(const std::string& name) { fileName_ = name; }

std::string IDAmap::GetTitle() const { return std::string(title_.c_str()); }

void IDAmap::PrintHeader() const {
    trace_out << "Title: " << GetTitle() << "\n";
    trace_out << "height=" << height_ << "  width=" << width_ << "\n";
    trace_out << "xcenter=" << xcenter << "  ycenter=" << ycenter << "\n";
    trace_out << "dx\t=" << dx << "  dy=" << dy << "\n";
    trace_out << "Lower\t=" << static_cast<int>(Lower) << "  Upper=" << static_cast<int>(Upper)
              << "  Missing=" << static_cast<int>(Missing) << "\n";
    trace_out << "m=" << m << "  b=" << b << "\n";
}

int IDAmap::plot() {
    const PlotHook& hook = PlotDisplay();
    return hook ? hook(*this) : 0;
}

int IDAmap::PickPoint(double* x, double* y) {
    const PickHook& hook = PickDisplay();
    return hook ? hook(*this, x, y) : 0;
}

// The hooks serve every map in the process, and new ones replace the old. An empty hook makes plot
// or PickPoint return 0.
void IDAmap::SetDisplay(PlotHook plot, PickHook pick) {
    PlotDisplay() = std::move(plot);
    PickDisplay() = std::move(pick);
}
