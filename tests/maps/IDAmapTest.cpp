/*
 * Checks IDAmap against image files built byte by byte: a 512-byte header followed by one byte per
 * pixel. Header and Pixels make the input, a map loads, changes and saves it, and the result is
 * compared with an expected string patched at the same offsets, so a byte that moves or is lost
 * shows up. Other tests cover the coding between bytes and values, copying and moving, refused
 * files, failed writes and the display hooks. Error text is compared through TraceErr, which
 * gathers the lines of a whole test.
 */
#include "maps/IDAmap.h"
#include "maps/Real48.h"
#include "support/TestFolder.h"

#include <sys/resource.h>

#include <csignal>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

using orvi::testing::InTempFolder;
using orvi::testing::ReadFile;
using orvi::testing::WriteFile;
namespace fs = std::filesystem;

namespace {

// Stores the low byte first, in two's complement: 3 becomes 03 00 and -3 becomes FD FF.
void PutInt16(std::string& header, int offset, int value) {
    header[static_cast<size_t>(offset)] = static_cast<char>(value & 0xFF);
    header[static_cast<size_t>(offset) + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// Converts to the 6-byte real of the header and overwrites the bytes in place, so offset + 6 must
// not pass the end of the string.
void PutReal(std::string& header, int offset, double value) {
    unsigned char bytes[kReal48Size];
    DoubleToReal48(value, bytes);
    std::memcpy(header.data() + offset, bytes, kReal48Size);
}

// A header whose carried bytes are all different from a new map's, with the
// given size and value coding.
std::string Header(int height, int width, double m = 0.5, double b = -10.0, int lower = 2,
                   int upper = 250, int missing = 0) {
    std::string header(512, '\0');
    // The pattern gives neighbouring bytes different values, so a header byte that no field covers
    // still shows whether it was carried over. Byte 22, for example, is 22 * 37 + 11 = 825, which
    // is 57 in the low 8 bits.
    for (size_t i = 0; i < header.size(); ++i) header[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    PutInt16(header, 30, height);
    PutInt16(header, 32, width);
    std::string title = "A title with \x01 odd bytes";
    // The text has 24 characters and is padded to the field's 80. Replacing 80 bytes by 80 keeps
    // the header at 512 bytes and the later offsets valid.
    title.resize(80, '_');
    header.replace(38, 80, title);
    // In file order from offset 120: yref, xref, xcenter, ycenter, then dx at 144 and dy at 150, a
    // seventh real at 156, and real8 at 162. The last one ends at 168, where the three range bytes
    // begin.
    const double reals[] = {43.5, -1.25, 12.0, 7.0, 0.01, -0.01, 3.0, 1e-30};
    for (int i = 0; i < 8; ++i) PutReal(header, 120 + 6 * i, reals[i]);
    header[168] = static_cast<char>(lower);
    header[169] = static_cast<char>(upper);
    header[170] = static_cast<char>(missing);
    PutReal(header, 171, m);
    PutReal(header, 177, b);
    return header;
}

// With seed 3 the bytes run 1, 4, 7, 10, 13, 16, so a pixel read from the wrong place has a
// different value. Another seed gives a second image that can be told from the first.
std::string Pixels(int count, int seed = 3) {
    std::string pixels(static_cast<size_t>(count), '\0');
    for (int i = 0; i < count; ++i) pixels[static_cast<size_t>(i)] = static_cast<char>((i * seed + 1) & 0xFF);
    return pixels;
}

class IDAmapTest : public InTempFolder {};

TEST_F(IDAmapTest, NewMapSavesA513ByteImage) {
    IDAmap map;
    EXPECT_EQ(map.IsLoaded(), 0);
    EXPECT_EQ(map.GetFileName(), "");
    ASSERT_EQ(map.SaveMap("new.img"), 1);
    EXPECT_EQ(map.GetFileName(), "new.img");
    // A new map's header is filled with spaces, not zeros, and the fields below are laid over it.
    std::string expected(512, ' ');
    expected[22] = static_cast<char>(200);
    expected[23] = 0;
    PutInt16(expected, 30, 1);
    PutInt16(expected, 32, 1);
    for (int offset = 120; offset < 168; ++offset) expected[static_cast<size_t>(offset)] = 0;
    expected[168] = 1;
    expected[169] = static_cast<char>(254);
    expected[170] = static_cast<char>(255);
    // 1.0 as a 6-byte real: exponent 0x81 stands for 2 to the power 0, and the leading 1 of the
    // mantissa is not stored. The length 6 must be given, since the string would otherwise end at
    // the first zero byte.
    expected.replace(171, 6, std::string("\x81\0\0\0\0\0", 6));
    expected.replace(177, 6, std::string(6, '\0'));
    expected[183] = 5;
    // The single pixel of the 1 x 1 image, which brings the file to 513 bytes.
    expected += '\0';
    EXPECT_EQ(ReadFile("new.img"), expected);
    EXPECT_EQ(TraceErr(), "");
}

TEST_F(IDAmapTest, LoadUnpacksTheHeaderFields) {
    WriteFile("in.img", Header(2, 3) + Pixels(6));
    IDAmap map;
    ASSERT_EQ(map.LoadMap("in.img"), 1);
    EXPECT_EQ(map.IsLoaded(), 1);
    EXPECT_EQ(map.GetFileName(), "");  // loading does not name the map
    EXPECT_EQ(map.GetHeight(), 2);
    EXPECT_EQ(map.GetWidth(), 3);
    EXPECT_EQ(map.yref, 43.5);
    EXPECT_EQ(map.xref, -1.25);
    EXPECT_EQ(map.xcenter, 12.0);
    EXPECT_EQ(map.ycenter, 7.0);
    // 0.01 has no exact form in a 6-byte real, so the expected value goes through the same
    // conversion. Values such as 43.5 and -1.25 are exact and can be compared directly.
    EXPECT_EQ(map.dx, Real48ToDouble(reinterpret_cast<const unsigned char*>(Header(2, 3).data() + 144)));
    EXPECT_EQ(map.real8, Real48ToDouble(reinterpret_cast<const unsigned char*>(Header(2, 3).data() + 162)));
    EXPECT_EQ(map.m, 0.5);
    EXPECT_EQ(map.b, -10.0);
    EXPECT_EQ(map.Lower, 2);
    EXPECT_EQ(map.Upper, 250);
    EXPECT_EQ(map.Missing, 0);
    EXPECT_EQ(map.GetTitle(), "A title with \x01 odd bytes" + std::string(80 - 24, '_'));
    EXPECT_EQ(map.HeaderByte(22), static_cast<unsigned char>((22 * 37 + 11) & 0xFF));
    // Pixel (x, y) is grid element (line y, column x).
    std::string pixels = Pixels(6);
    // Coordinates count from 1 and lines follow each other in the file, so the index is (y - 1) *
    // 3 + (x - 1): (3, 1) is index 2 with byte 7, and (1, 2) is index 3 with byte 10.
    EXPECT_EQ(map.GetByte(3, 1), static_cast<unsigned char>(pixels[2]));
    EXPECT_EQ(map.GetByte(1, 2), static_cast<unsigned char>(pixels[3]));
    EXPECT_EQ(map.Pixels()(2, 1), static_cast<unsigned char>(pixels[3]));
}

TEST_F(IDAmapTest, SaveReproducesEveryByteLoaded) {
    std::string header = Header(3, 4);
    // A real whose exponent byte is 0 means 0 and comes back as six zeros.
    header.replace(156, 6, std::string("\0\x11\x22\x33\x44\x55", 6));
    WriteFile("in.img", header + Pixels(12) + "trailing bytes are ignored");
    IDAmap map;
    ASSERT_EQ(map.LoadMap("in.img"), 1);
    ASSERT_EQ(map.SaveMap("out.img"), 1);
    std::string expected = header + Pixels(12);
    expected.replace(156, 6, std::string(6, '\0'));
    EXPECT_EQ(ReadFile("out.img"), expected);

    // Saving again under the stored name gives the same bytes.
    ASSERT_EQ(map.SaveMap(nullptr), 1);
    EXPECT_EQ(ReadFile("out.img"), expected);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder_)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 2);  // in.img, out.img: no temporary file left
}

TEST_F(IDAmapTest, ChangedFieldsArePackedOnSave) {
    WriteFile("in.img", Header(1, 2) + Pixels(2));
    IDAmap map("in.img", nullptr);
    ASSERT_EQ(map.IsLoaded(), 1);
    map.xcenter = 100.5;
    map.Lower = 7;
    map.SetTitle("Result");
    // Missing values are stored as the map's own Missing byte, here 0 and not the 255 of a new
    // map.
    map.SetValue(2, 1, MISSING_VALUE);
    ASSERT_EQ(map.SaveMap("out.img"), 1);
    std::string out = ReadFile("out.img");
    std::string expected = Header(1, 2) + Pixels(2);
    PutReal(expected, 132, 100.5);
    expected[168] = 7;
    // The 6 letters are set against the right end of the 80-character field, after 74 spaces.
    expected.replace(38, 80, std::string(74, ' ') + "Result");
    expected[513] = 0;  // Missing of this header is 0
    EXPECT_EQ(out, expected);
}

TEST_F(IDAmapTest, SetScaleWritesTheRawHeaderAtOnce) {
    IDAmap map;
    map.SetScale(1.0, 100.0);
    EXPECT_EQ(map.m, 1.0);
    EXPECT_EQ(map.b, 100.0);
    // 100 is 1.5625 x 2^6, so the exponent byte is 0x81 + 6 = 0x87. The fraction 0.5625 x 128 = 72
    // gives 0x48 in the last byte, whose top bit is the sign.
    const unsigned char hundred[6] = {0x87, 0, 0, 0, 0, 0x48};
    EXPECT_EQ(std::memcmp(map.RawHeader() + 177, hundred, 6), 0);
    const unsigned char one[6] = {0x81, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(map.RawHeader() + 171, one, 6), 0);
}

// A new map's valid range is 1 to 254, so 0 and 255 decode to the missing value. The results match
// plain double arithmetic exactly: SetScale keeps m and b in the fields as given, not rounded to
// the 6-byte reals it writes to the header.
TEST_F(IDAmapTest, DecodingUsesTheValidRange) {
    IDAmap map;
    map.SetScale(0.004, -0.1);
    EXPECT_EQ(map.ByteToValue(0), MISSING_VALUE);
    EXPECT_EQ(map.ByteToValue(255), MISSING_VALUE);
    EXPECT_EQ(map.ByteToValue(254), 254 * 0.004 + -0.1);
    EXPECT_EQ(map.ByteToValue(1), 0.004 - 0.1);
    // 266 is cut to 10 and decodes to 10 * 0.004 - 0.1 = -0.06.
    EXPECT_EQ(map.ByteToValue(256 + 10), map.ByteToValue(10));  // low 8 bits
    map.Missing = 100;  // the Missing byte is not special when decoding
    EXPECT_EQ(map.ByteToValue(100), 100 * 0.004 + -0.1);
}

struct CodingCase {
    double value;
    int byte;
};

// Needs no folder, because the single pixel of a new map is enough and no file is touched.
class ValueCoding : public ::testing::TestWithParam<CodingCase> {};

// Coding inverts value = m * byte + b. Each case is run through ValueToByte and again through
// SetValue, which must store the same byte.
TEST_P(ValueCoding, WithScaleOneAndOffsetHundred) {
    IDAmap map;
    map.SetScale(1.0, 100.0);
    EXPECT_EQ(map.ValueToByte(GetParam().value), GetParam().byte) << GetParam().value;
    map.SetValue(1, 1, GetParam().value);
    EXPECT_EQ(map.GetByte(1, 1), GetParam().byte);
}

// With m 1 and b 100, k is the value less 100, cut to a whole number; k from 1 to 254 is stored
// and the rest becomes the Missing byte 255. The range has to be tested before narrowing to a
// byte, and converting 1e300, NaN or infinity to an integer is undefined in C++.
INSTANTIATE_TEST_SUITE_P(
    Table, ValueCoding,
    ::testing::Values(CodingCase{150.7, 50},     // truncated toward zero
                      CodingCase{101.0, 1},      // Lower
                      CodingCase{354.9, 254},    // Upper
                      CodingCase{99.5, 255},     // k = 0 is below Lower
                      CodingCase{400.0, 255},    // k = 300 above Upper, not 300 - 256
                      CodingCase{355.0, 255},    // k = 255 above Upper
                      CodingCase{-156.0, 255},   // k = -256 not 0 after narrowing
                      CodingCase{1e300, 255},
                      CodingCase{MISSING_VALUE, 255},
                      CodingCase{std::numeric_limits<double>::quiet_NaN(), 255},
                      CodingCase{std::numeric_limits<double>::infinity(), 255}));

TEST_F(IDAmapTest, SetValueThenGetValueOnALoadedMap) {
    WriteFile("in.img", Header(2, 2, 1.0, 100.0, 1, 254, 255) + Pixels(4));
    IDAmap map;
    ASSERT_EQ(map.LoadMap("in.img"), 1);
    // 150.7 is stored as byte 50 and reads back as 150, so a round trip loses the fraction.
    map.SetValue(2, 1, 150.7);
    EXPECT_EQ(map.GetByte(2, 1), 50);
    EXPECT_EQ(map.GetValue(2, 1), 150.0);
    map.SetValue(1, 2, MISSING_VALUE);
    EXPECT_EQ(map.GetValue(1, 2), MISSING_VALUE);
    // A zero scale makes every quotient infinite or undefined.
    map.SetScale(0.0, 100.0);
    // 150 leads to 50 / 0, which is infinite, and 100 to 0 / 0, which is NaN; both are stored as
    // Missing.
    map.SetValue(1, 1, 150.0);
    EXPECT_EQ(map.GetByte(1, 1), 255);
    map.SetValue(1, 1, 100.0);
    EXPECT_EQ(map.GetByte(1, 1), 255);
}

// Only GetValue looks at the loaded flag: the byte is stored and decodes to 10, yet GetValue
// answers missing until an image is loaded. Covers goes by the 1 x 1 size, with coordinates
// counted from 1.
TEST_F(IDAmapTest, NeverLoadedMapAnswersMissing) {
    IDAmap map;
    map.SetValue(1, 1, 10.0);
    EXPECT_EQ(map.GetByte(1, 1), 10);
    EXPECT_EQ(map.ByteToValue(map.GetByte(1, 1)), 10.0);
    EXPECT_EQ(map.GetValue(1, 1), MISSING_VALUE);
    EXPECT_TRUE(map.Covers(1, 1));
    EXPECT_FALSE(map.Covers(2, 1));
    EXPECT_FALSE(map.Covers(1, 0));
}

TEST_F(IDAmapTest, SetTitleRightAlignsIn80Characters) {
    IDAmap map;
    std::string text(31, 't');
    map.SetTitle(text);
    EXPECT_EQ(map.GetTitle(), std::string(49, ' ') + text);
    std::string longText(90, 'x');
    // Marks the 80th character, to show that an overlong title keeps its first 80 characters and
    // loses its end.
    longText[79] = 'y';
    map.SetTitle(longText);
    EXPECT_EQ(map.GetTitle(), std::string(79, 'x') + "y");
    map.SetTitle("");
    EXPECT_EQ(map.GetTitle(), std::string(80, ' '));
    map.SetTitle("Orvi Result out/s:OnsetTime");
    map.SaveMap("t.img");
    EXPECT_EQ(ReadFile("t.img").substr(38, 80), std::string(53, ' ') + "Orvi Result out/s:OnsetTime");
}

TEST_F(IDAmapTest, GetMeanOfTheValidPixels) {
    // The bytes are 10, 20, 255 and 0. With the range 1 to 254 only 10 and 20 count, so the mean
    // is 15.
    WriteFile("in.img", Header(2, 2, 1.0, 0.0, 1, 254, 255) + std::string("\x0a\x14\xff\x00", 4));
    IDAmap map;
    ASSERT_EQ(map.LoadMap("in.img"), 1);
    EXPECT_EQ(map.GetMean(), 15.0);
    // A Missing byte inside the valid range is left out too.
    map.Missing = 20;
    EXPECT_EQ(map.GetMean(), 10.0);
    // Byte 20 is still left out as Missing, so the mean is that of byte 10 alone: 10 * 2 + 1 = 21.
    map.SetScale(2.0, 1.0);
    EXPECT_EQ(map.GetMean(), 21.0);
    // No valid pixel: the missing value.
    map.Lower = 30;
    map.Upper = 40;
    EXPECT_EQ(map.GetMean(), MISSING_VALUE);
    // The loaded flag is not looked at.
    IDAmap fresh;
    fresh.SetValue(1, 1, 7.0);
    EXPECT_EQ(fresh.GetMean(), 7.0);
}

TEST_F(IDAmapTest, CopyKeepsEverythingButTheFileName) {
    WriteFile("in.img", Header(2, 3) + Pixels(6));
    IDAmap source;
    ASSERT_EQ(source.LoadMap("in.img"), 1);
    source.SetFileName("source.img");
    int window = 0;  // any address stands for a window here
    void* parent = &window;
    source.SetParent(parent);

    // The name is dropped on copying, so that saving the copy without a name cannot overwrite the
    // source's file. The loaded flag, parent, header and pixels come along.
    IDAmap copy(source);
    EXPECT_EQ(copy.GetFileName(), "");
    EXPECT_EQ(copy.IsLoaded(), 1);
    EXPECT_EQ(copy.GetParent(), parent);
    EXPECT_EQ(std::memcmp(copy.RawHeader(), source.RawHeader(), 512), 0);
    EXPECT_EQ(copy.GetValue(3, 2), source.GetValue(3, 2));

    // The copy has its own pixels and saves under its own name.
    copy.SetValue(1, 1, MISSING_VALUE);
    copy.SetFileName("copy.img");
    ASSERT_EQ(copy.SaveMap(nullptr), 1);
    EXPECT_EQ(source.GetFileName(), "source.img");
    EXPECT_NE(source.GetByte(1, 1), copy.GetByte(1, 1));
    std::string expected = Header(2, 3) + Pixels(6);
    // The first pixel, set to missing in the copy, takes this header's Missing byte 0; in the
    // source it is still 1.
    expected[512] = 0;
    EXPECT_EQ(ReadFile("copy.img"), expected);
    EXPECT_FALSE(fs::exists("source.img"));

    // Assignment keeps the target's name; self-assignment changes nothing.
    IDAmap target;
    target.SetFileName("target.img");
    target = source;
    EXPECT_EQ(target.GetFileName(), "target.img");
    EXPECT_EQ(target.GetHeight(), 2);
    EXPECT_EQ(target.GetByte(3, 2), source.GetByte(3, 2));
    // Going through a reference avoids the warning that compilers give for a plain target =
    // target.
    IDAmap& same = target;
    target = same;
    EXPECT_EQ(target.GetFileName(), "target.img");
    EXPECT_EQ(target.GetWidth(), 3);
}

// Unlike a copy, a moved map takes the file name with it, and the source is left as a new map:
// unnamed, not loaded, 1 x 1.
TEST_F(IDAmapTest, MoveTakesTheNameAndLeavesANewMap) {
    WriteFile("in.img", Header(2, 3) + Pixels(6));
    IDAmap source;
    ASSERT_EQ(source.LoadMap("in.img"), 1);
    source.SetFileName("s.img");
    std::vector<IDAmap> maps;
    maps.push_back(std::move(source));
    maps.emplace_back();
    maps.emplace_back();  // reallocation moves the first map
    // A vector that grows moves its elements only if the move constructor is noexcept, and
    // otherwise copies a copyable type. As a copy drops the name, the kept name shows that the map
    // was moved.
    EXPECT_EQ(maps[0].GetFileName(), "s.img");
    EXPECT_EQ(maps[0].GetWidth(), 3);
    EXPECT_EQ(maps[0].GetByte(3, 2), static_cast<unsigned char>(Pixels(6)[5]));
    EXPECT_EQ(source.GetFileName(), "");  // NOLINT: the moved-from map is a new map
    EXPECT_EQ(source.IsLoaded(), 0);
    EXPECT_EQ(source.GetWidth(), 1);
}

TEST_F(IDAmapTest, PrintHeaderWritesSixLines) {
    WriteFile("in.img", Header(2, 3, 0.004, -0.1, 1, 254, 255) + Pixels(6));
    IDAmap map;
    ASSERT_EQ(map.LoadMap("in.img"), 1);
    map.SetTitle("NDVI");
    map.PrintHeader();
    // The title prints with its full 80 characters, 76 spaces and NDVI. The reals were rounded to
    // 6 bytes in the file, so text as short as 0.004 depends on printing with few digits.
    std::string expected = "Title: " + std::string(76, ' ') + "NDVI\n" +
                           "height=2  width=3\n"
                           "xcenter=12  ycenter=7\n"
                           "dx\t=0.01  dy=-0.01\n"
                           "Lower\t=1  Upper=254  Missing=255\n"
                           "m=0.004  b=-0.1\n";
    EXPECT_EQ(TraceOut(), expected);
}

TEST_F(IDAmapTest, ReloadReplacesHeaderAndPixels) {
    WriteFile("a.img", Header(2, 3) + Pixels(6));
    // The second image differs in height, width, scale and pixels, so anything left from the first
    // would show; its last byte is 3 * 7 + 1 = 22.
    WriteFile("b.img", Header(4, 1, 1.0, 0.0) + Pixels(4, 7));
    IDAmap map;
    ASSERT_EQ(map.LoadMap("a.img"), 1);
    ASSERT_EQ(map.LoadMap("b.img"), 1);
    EXPECT_EQ(map.GetHeight(), 4);
    EXPECT_EQ(map.GetWidth(), 1);
    EXPECT_EQ(map.m, 1.0);
    EXPECT_EQ(map.GetByte(1, 4), static_cast<unsigned char>(Pixels(4, 7)[3]));
}

// --- Bad input ---------------------------------------------------------------

TEST_F(IDAmapTest, MissingFileIsReportedAndChangesNothing) {
    // A good image is loaded first, to show that a file that cannot be opened leaves size and
    // loaded flag alone.
    WriteFile("in.img", Header(2, 3) + Pixels(6));
    IDAmap map;
    ASSERT_EQ(map.LoadMap("in.img"), 1);
    int window = 0;
    map.SetParent(&window);
    EXPECT_EQ(map.LoadMap("absent.img"), 0);
    EXPECT_EQ(TraceErr(), "IDA File error: open absent.img failure in LoadMap()\n");
    EXPECT_EQ(map.IsLoaded(), 1);
    EXPECT_EQ(map.GetWidth(), 3);
    EXPECT_EQ(map.GetParent(), nullptr);  // loading always clears the parent

    // Linux lets a folder be opened for reading, so this case checks that it is still reported as
    // a failed open.
    fs::create_directory("folder.img");
    EXPECT_EQ(map.LoadMap("folder.img"), 0);
    // TraceErr does not clear what it returns, so the line of the first failure is expected again.
    EXPECT_EQ(TraceErr(), "IDA File error: open absent.img failure in LoadMap()\n"
                          "IDA File error: open folder.img failure in LoadMap()\n");
    EXPECT_EQ(map.IsLoaded(), 1);

    // The constructor has no result to return, so a failed load shows only in IsLoaded; the map
    // stays a new 1 x 1 map.
    IDAmap constructed("absent.img", nullptr);
    EXPECT_EQ(constructed.IsLoaded(), 0);
    EXPECT_EQ(constructed.GetHeight(), 1);
}

// The bytes of a refused file and the complete trace expected for it, line end included.
struct BadFileCase {
    const char* what;
    std::string content;
    const char* message;
};

// InTempFolder already brings the gtest base class, so only the parameter interface is added;
// TestWithParam would bring that base in a second time.
class BadImage : public InTempFolder, public ::testing::WithParamInterface<BadFileCase> {};

// Unlike a file that cannot be opened, a file that opens but has bad content clears the loaded
// flag of a map that held a good image, and GetValue then answers missing.
TEST_P(BadImage, IsRefusedAndLeavesTheMapNotLoaded) {
    WriteFile("good.img", Header(2, 3) + Pixels(6));
    WriteFile("bad.img", GetParam().content);
    IDAmap map;
    ASSERT_EQ(map.LoadMap("good.img"), 1);
    EXPECT_EQ(map.LoadMap("bad.img"), 0) << GetParam().what;
    EXPECT_EQ(map.IsLoaded(), 0);
    EXPECT_EQ(map.GetValue(1, 1), MISSING_VALUE);
    EXPECT_EQ(TraceErr(), GetParam().message);
}

// The form that traces nothing hands back the line LoadMap traces, for the
// caller to place in its own message.
TEST_P(BadImage, QuietLoadReturnsTheTracedLine) {
    WriteFile("bad.img", GetParam().content);
    // Without the pixels the answer must be the same, so a file with too few pixel bytes is
    // refused even when only its header is wanted.
    for (const bool withPixels : {true, false}) {
        IDAmap map;
        std::string message;
        EXPECT_FALSE(map.Load("bad.img", withPixels, message)) << GetParam().what;
        EXPECT_EQ(map.IsLoaded(), 0);
        EXPECT_EQ(message + "\n", GetParam().message);
    }
    EXPECT_EQ(TraceErr(), "");
}

// The cases follow the order of the checks: 512 header bytes, then a positive height and width,
// then height x width pixel bytes. The width -3 shows that sizes are read as signed 16-bit
// numbers.
INSTANTIATE_TEST_SUITE_P(
    Table, BadImage,
    ::testing::Values(
        BadFileCase{"empty", "", "IDA File error: bad.img is truncated: 0 bytes, shorter than the 512-byte header, in LoadMap()\n"},
        BadFileCase{"short header", std::string(100, ' '),
                    "IDA File error: bad.img is truncated: 100 bytes, shorter than the 512-byte header, in LoadMap()\n"},
        BadFileCase{"zero height", Header(0, 3) + Pixels(6),
                    "IDA File error: bad.img has a bad size: height 0, width 3 in LoadMap()\n"},
        BadFileCase{"negative width", Header(2, -3) + Pixels(6),
                    "IDA File error: bad.img has a bad size: height 2, width -3 in LoadMap()\n"},
        BadFileCase{"short pixels", Header(2, 3) + Pixels(5),
                    "IDA File error: bad.img is truncated: 5 pixel bytes of 6 (2 x 3) in LoadMap()\n"},
        // Refused before a grid of a thousand million bytes is made.
        BadFileCase{"huge header", Header(32767, 32767) + Pixels(10),
                    "IDA File error: bad.img is truncated: 10 pixel bytes of 1073676289 (32767 x 32767) in LoadMap()\n"}));

TEST_F(IDAmapTest, UnwritableFolderIsReported) {
    WriteFile("plain", "a file, not a folder");
    IDAmap map;
    EXPECT_EQ(map.SaveMap("nowhere/out.img"), 0);
    EXPECT_EQ(map.SaveMap("plain/out.img"), 0);
    // A fresh map is needed here, because SaveMap stores the name it is given even if it fails.
    // With no name at all the message has two spaces after "open".
    IDAmap unnamed;
    EXPECT_EQ(unnamed.SaveMap(nullptr), 0);
    EXPECT_EQ(TraceErr(),
              "IDA File error: open nowhere/out.img failure in SaveMap()\n"
              "IDA File error: open plain/out.img failure in SaveMap()\n"
              "IDA File error: open  failure in SaveMap()\n");
}

TEST_F(IDAmapTest, QuietSaveReturnsTheTracedLine) {
    IDAmap map;
    std::string message;
    EXPECT_FALSE(map.Save("nowhere/out.img", message));
    // The message comes without the line end that the traced form has.
    EXPECT_EQ(message, "IDA File error: open nowhere/out.img failure in SaveMap()");
    // The name is taken over although the save failed.
    EXPECT_EQ(map.GetFileName(), "nowhere/out.img");
    ASSERT_TRUE(map.Save("out.img", message)) << message;
    EXPECT_EQ(ReadFile("out.img").size(), 513u);
    EXPECT_EQ(TraceErr(), "");
}

// A file-size limit makes writes fail like a full disk: SaveMap reports it and
// the image that was there stays whole.
TEST_F(IDAmapTest, WriteErrorIsReportedAndKeepsTheOldImage) {
    // The saved image needs 512 + 10000 = 10512 bytes, well over the limit of 2048 set below, so
    // the write fails partway.
    WriteFile("in.img", Header(100, 100) + Pixels(10000));
    IDAmap map;
    ASSERT_EQ(map.LoadMap("in.img"), 1);
    WriteFile("out.img", "previous result");
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Passing the limit raises SIGXFSZ, which ends the process by default; with the signal
    // ignored, the write call fails with an error instead.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so an ordinary process may raise it again afterwards.
    small.rlim_cur = 2048;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int result = map.SaveMap("out.img");
    // The limit is lifted before any result is checked, so that it cannot disturb the output of
    // the test program itself.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadFile("out.img"), "previous result");
    EXPECT_EQ(TraceErr(), "IDA File error: write out.img failure in SaveMap()\n");
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder_)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 3);  // in.img, out.img, stderr.txt
}

TEST_F(IDAmapTest, DisplayHooks) {
    IDAmap map;
    double x = 0, y = 0;
    EXPECT_EQ(map.plot(), 0);
    EXPECT_EQ(map.PickPoint(&x, &y), 0);
    int plotted = 0;
    // The hooks are static and serve every map. The first one adds the width of the map it is
    // given, 1 for a new map, and the values the hooks return are passed on by plot and PickPoint.
    IDAmap::SetDisplay([&](IDAmap& shown) { plotted += shown.GetWidth(); return 1; },
                       [](IDAmap&, double* px, double* py) { *px = 12.7; *py = 3.2; return 1; });
    EXPECT_EQ(map.plot(), 1);
    EXPECT_EQ(plotted, 1);
    EXPECT_EQ(map.PickPoint(&x, &y), 1);
    EXPECT_EQ(x, 12.7);
    EXPECT_EQ(y, 3.2);
    // The first hook refers to the local variable plotted, so it must be removed before this test
    // ends; otherwise a later plot call in the same process would use a dead variable.
    IDAmap::SetDisplay({}, {});
    EXPECT_EQ(map.plot(), 0);
}

}  // namespace
