// One IDA image in memory.
//
// An IDA image file is a 512-byte header followed by height x width pixel
// bytes, line 1 first. Each byte c stands for the value c * m + b when
// Lower <= c <= Upper, and for MISSING_VALUE otherwise. The header's integers
// are little-endian, its reals 6-byte Real48 numbers; bytes the map does not
// interpret are carried from load to save unchanged:
//
//   offset  size  field
//        0    22  carried (spaces in a new map)
//       22     1  carried, compared between the images of a series (200)
//       23     1  carried, compared between the images of a series (0)
//       24     6  carried
//       30     2  height (signed 16-bit)
//       32     2  width (signed 16-bit)
//       34     4  carried
//       38    80  Title, space padded, no terminator
//      118     2  carried
//      120  8x 6  yref, xref, xcenter, ycenter, dx, dy, real7, real8
//      168     3  Lower, Upper, Missing
//      171     6  m
//      177     6  b
//      183     1  carried, compared between the images of a series (5)
//      184   328  carried
//
// Pixel coordinates are (x, y) = (column, line), both from 1.
//
// Threads: the const operations only read, so several threads may read one
// map (GetValue, GetByte, Pixels) at once while nobody changes it.
#pragma once

#include "matrix/Calcmat.h"

#include <array>
#include <functional>
#include <string>

class IDAmap {
public:
    static constexpr int kHeaderSize = 512;
    static constexpr int kTitleSize = 80;
    // Header offsets the series check compares besides the typed fields.
    static constexpr int kCheckedByte22 = 22;
    static constexpr int kCheckedByte23 = 23;
    static constexpr int kCheckedByte183 = 183;

    // The height and width a 512-byte header announces (not checked).
    static void HeaderGrid(const unsigned char* header, int* height, int* width);

    // A new map: 1 x 1 pixel 0, not loaded, no file name, the new-image
    // header (height 1, width 1, reals 0, Lower 1, Upper 254, Missing 255,
    // m 1.0, b 0.0, title of 80 spaces). parent is the window of the map's
    // display, as the display code knows it; the map only keeps it.
    explicit IDAmap(void* parent = nullptr);
    // A new map, then LoadMap(fileName); a failed load is not reported here.
    IDAmap(const char* fileName, void* parent);
    // Copies everything but the file name: a copy starts without one, an
    // assigned-to map keeps its own.
    IDAmap(const IDAmap& other);
    IDAmap& operator=(const IDAmap& other);
    // Moves everything, file name included; the source becomes a new map.
    IDAmap(IDAmap&& other) noexcept;
    IDAmap& operator=(IDAmap&& other) noexcept;
    ~IDAmap();

    // Reads the image file. Returns 1 when loaded. Returns 0, with a message
    // on trace_err, when the file cannot be opened (the map is then
    // unchanged), when its header announces a height or width below 1, or
    // when the file is shorter than its header announces (the map is then
    // not loaded: its values read as missing).
    int LoadMap(const char* fileName);
    // Reads and checks the header as LoadMap does (same answers and messages)
    // but leaves the pixel grid empty: the map knows its size, coding and
    // georeference, and its pixels stay in the file (HasPixels() is false and
    // GetValue answers MISSING_VALUE). The whole-map run reads the lines it
    // needs from the file.
    int LoadHeader(const char* fileName);
    // LoadMap (withPixels) or LoadHeader that traces nothing: false with the
    // line LoadMap would write on trace_err (without its newline) in message.
    bool Load(const std::string& fileName, bool withPixels, std::string& message);
    // False for a map loaded by LoadHeader.
    bool HasPixels() const { return !headerOnly_; }
    // Writes the image under fileName (which becomes the map's file name) or,
    // when null, under the stored file name. The file is written under a
    // temporary name in the same folder and takes the final name only when
    // complete. Returns 1 when written; 0 with a message on trace_err when it
    // cannot be created or written.
    int SaveMap(const char* fileName = nullptr);
    // SaveMap under fileName that traces nothing: false with the line SaveMap
    // would write on trace_err (without its newline) in message.
    bool Save(const std::string& fileName, std::string& message);
    // Makes this a new image of height lines x width columns, every pixel byte
    // `fill`, with the new-image header of that size; the map counts as loaded
    // and keeps its file name. Returns 0 and changes nothing when a size is
    // below 1 or above what the 16-bit header holds (32767).
    int Create(int height, int width, unsigned char fill = 0);

    // Decoded value of the pixel at column x, line y; MISSING_VALUE when the
    // map is not loaded. The pixel must lie in the grid (Covers).
    double GetValue(int x, int y) const;
    // Decoding of the low 8 bits of c with this map's Lower, Upper, m and b,
    // whether loaded or not.
    double ByteToValue(int c) const;
    // The byte that codes v: Missing for MISSING_VALUE, for a quotient
    // (v - b) / m that is not finite, or whose truncation lies outside
    // [Lower, Upper]; else that truncation.
    unsigned char ValueToByte(double v) const;
    // Stores ValueToByte(v) at column x, line y.
    void SetValue(int x, int y, double v);
    // Sets m and b, in the typed fields and in the raw header.
    void SetScale(double m, double b);
    // Mean decoded value of the pixels whose byte c has Lower <= c <= Upper
    // and c != Missing; MISSING_VALUE when there is none.
    double GetMean() const;
    // The title becomes text right-aligned in 80 characters ("%80s"); a
    // longer text is cut to its first 80 characters.
    void SetTitle(const std::string& text);
    void SetFileName(const std::string& name);
    // Writes the header fields to trace_out, six lines.
    void PrintHeader() const;

    // Shows the map in a graph window; 0 when no display is installed.
    int plot();
    // Shows the map and lets the user pick a pixel: non-zero with its column
    // and line in *x and *y when the user chose one; 0 when no display is
    // installed or the user closed the window.
    int PickPoint(double* x, double* y);
    using PlotHook = std::function<int(IDAmap& map)>;
    using PickHook = std::function<int(IDAmap& map, double* x, double* y)>;
    // Installed by the display code; empty hooks remove it.
    static void SetDisplay(PlotHook plot, PickHook pick);

    int IsLoaded() const { return loaded_; }
    const std::string& GetFileName() const { return fileName_; }
    int GetHeight() const { return height_; }
    int GetWidth() const { return width_; }
    // True when column x, line y lies in the pixel grid.
    bool Covers(int x, int y) const { return x >= 1 && x <= width_ && y >= 1 && y <= height_; }
    // Raw byte at column x, line y (inside the grid).
    unsigned char GetByte(int x, int y) const { return pixels_(y, x); }
    // The pixel grid: height lines x width columns, element (line, column).
    const byte_matrix& Pixels() const { return pixels_; }
    // The 512 bytes SaveMap would write as the header now.
    std::array<unsigned char, kHeaderSize> PackedHeader() const;
    // The 512 header bytes as last loaded, packed or initialised.
    const unsigned char* RawHeader() const { return header_; }
    unsigned char HeaderByte(int offset) const { return header_[offset]; }
    // The 80 title characters up to a NUL, as the header holds them.
    std::string GetTitle() const;
    void* GetParent() const { return parent_; }
    void SetParent(void* parent) { parent_ = parent; }

    // The typed header fields. They reach the raw header when the map is
    // saved (SetScale writes m and b at once).
    double yref = 0, xref = 0, xcenter = 0, ycenter = 0, dx = 0, dy = 0, real7 = 0, real8 = 0;
    double m = 1.0, b = 0.0;
    unsigned char Lower = 1, Upper = 254, Missing = 255;

private:
    void InitHeader();
    void UnpackHeader();
    void PackHeader();
    void CopyContent(const IDAmap& other);
    void CopyHeaderFields(const IDAmap& other);

    std::string fileName_;
    void* parent_ = nullptr;
    unsigned char header_[kHeaderSize];
    std::string title_;  // always kTitleSize characters
    int height_ = 1;
    int width_ = 1;
    byte_matrix pixels_;
    int loaded_ = 0;
    bool headerOnly_ = false;  // loaded by LoadHeader: no pixel grid
};
