/*
 * Works out from a file's leading bytes whether the file is shorter than its own header says.
 * TruncationProblem reads a small signature block first: "CDF" with a known version byte leads to
 * a second, longer read and a parse of the classic header, and other content is searched for an
 * HDF5 superblock. The classic path turns the header into a layout, the layout into an expected
 * size, and compares that with the size on disk. An empty answer also covers headers that could
 * not be interpreted, so it means that no shortfall was found, not that the contents were
 * verified.
 */
#include "raster/FileCompleteness.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

namespace orvi::raster {

namespace {

// The header is read from this many leading bytes at most; a header longer
// than that is not checked.
constexpr size_t kHeaderBytes = 16u << 20;

// Gives no size for a path that is missing or is not a regular file, such as a directory, so
// ContainerFileOf can also use it as an existence test.
std::optional<uint64_t> FileSize(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(status.st_size);
}

// Enough leading bytes to tell a classic NetCDF file or find an HDF5 superblock.
constexpr size_t kSignatureBytes = 4096 + 64;

std::string LeadingBytes(const std::string& path, uint64_t size, size_t most) {
    std::string bytes(static_cast<size_t>(std::min<uint64_t>(size, most)), '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Keeps just the bytes really read. A file that cannot be opened gives an empty string instead
    // of a run of zero bytes that would be parsed as a header.
    bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

std::string Shortfall(uint64_t held, uint64_t announced) {
    return "it holds " + std::to_string(held) + " bytes of the " + std::to_string(announced) +
           " its header announces";
}

// Reads big-endian fields of a classic NetCDF header.
class ClassicCursor {
public:
    explicit ClassicCursor(const std::string& bytes) : bytes_(bytes) {}
    // Reads `width` bytes, highest first: 00 00 01 02 gives 258. When too few bytes remain,
    // neither the position nor `value` changes.
    bool Number(int width, uint64_t& value) {
        if (at_ + static_cast<size_t>(width) > bytes_.size()) return false;
        value = 0;
        for (int k = 0; k < width; ++k) value = (value << 8) | static_cast<unsigned char>(bytes_[at_++]);
        return true;
    }
    bool Skip(uint64_t count) {
        // Names and attribute values are padded to a multiple of four bytes, so a count of 5 moves
        // the cursor by 8. at_ stays within the string, so the subtraction below cannot go under
        // zero.
        const uint64_t padded = (count + 3) / 4 * 4;
        if (padded > bytes_.size() - at_) return false;
        at_ += static_cast<size_t>(padded);
        return true;
    }
    size_t At() const { return at_; }

private:
    const std::string& bytes_;
    size_t at_ = 0;
};

// Bytes per value for the type codes of the classic format. 0 marks an unknown code, on which the
// callers give up because they can no longer tell how far to skip.
int ClassicTypeSize(uint64_t type) {
    switch (type) {
        case 1: case 2: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 5: case 9: return 4;
        case 6: case 10: case 11: return 8;
        default: return 0;
    }
}

// The layout of a classic NetCDF file (versions 1, 2 and 5) as its header
// gives it: where each variable's data begins and how long it is.
struct ClassicVariable {
    // Offset of the data from the start of the file; for a record variable, of its part of the
    // first record.
    uint64_t begin = 0;
    uint64_t slice = 0;  // bytes of the variable, or of one record of it
    uint64_t vsize = 0;  // the header's padded size
    bool record = false;
};

struct ClassicLayout {
    uint64_t records = 0;
    size_t headerEnd = 0;
    std::vector<ClassicVariable> variables;
};

// False when the header cannot be read from `bytes` (cut short, or not
// understood); `cut` then says whether it ran past the bytes.
bool ReadClassicLayout(const std::string& bytes, ClassicLayout& layout, bool& cut) {
    cut = false;
    ClassicCursor in(bytes);
    // The version byte sets the field widths: version 1 has 4-byte counts and offsets, version 2
    // has 4-byte counts with 8-byte offsets, and version 5 has 8 bytes for both. A wrong width
    // would shift the reading of all later fields.
    const int version = static_cast<unsigned char>(bytes[3]);
    const int count = version == 5 ? 8 : 4;
    const int offset = version == 1 ? 4 : 8;
    uint64_t magic = 0;
    uint64_t records = 0;
    auto fail = [&] {
        cut = true;
        return false;
    };
    if (!in.Number(4, magic) || !in.Number(count, records)) return fail();
    if (count == 4 && records == 0xFFFFFFFFu) return false;  // streaming: no count to check
    layout.records = records;
    std::vector<uint64_t> dimensions;
    auto name = [&] {
        uint64_t length = 0;
        return in.Number(count, length) && in.Skip(length);
    };
    // Steps over an attribute list without keeping it. The tag is not checked: an absent list is
    // stored as a zero tag and a zero count, so the loop just does not run.
    auto attributes = [&] {
        uint64_t tag = 0;
        uint64_t n = 0;
        if (!in.Number(4, tag) || !in.Number(count, n)) return false;
        for (uint64_t a = 0; a < n; ++a) {
            uint64_t type = 0;
            uint64_t values = 0;
            if (!name() || !in.Number(4, type) || !in.Number(count, values)) return false;
            const int size = ClassicTypeSize(type);
            // The limit of 2^40 values, at 8 bytes at most, keeps the product at or below 2^43, so
            // it cannot wrap round to a small skip.
            if (size == 0 || values > (uint64_t{1} << 40) || !in.Skip(values * static_cast<uint64_t>(size)))
                return false;
        }
        return true;
    };
    uint64_t tag = 0;
    uint64_t n = 0;
    if (!in.Number(4, tag) || !in.Number(count, n)) return fail();
    for (uint64_t d = 0; d < n; ++d) {
        uint64_t length = 0;
        if (!name() || !in.Number(count, length)) return fail();
        // Kept in file order, since variables refer to dimensions by index. A length of 0 marks
        // the record dimension.
        dimensions.push_back(length);
    }
    if (!attributes()) return fail();
    if (!in.Number(4, tag) || !in.Number(count, n)) return fail();
    for (uint64_t v = 0; v < n; ++v) {
        ClassicVariable variable;
        uint64_t rank = 0;
        if (!name() || !in.Number(count, rank)) return fail();
        uint64_t elements = 1;
        for (uint64_t r = 0; r < rank; ++r) {
            uint64_t id = 0;
            if (!in.Number(count, id)) return fail();
            if (id >= dimensions.size()) return false;
            // The record dimension is left out of the product, so `slice` becomes the size of one
            // record. With dimensions (0, 100, 200) and a 2-byte type, elements is 20000 and slice
            // 40000.
            if (r == 0 && dimensions[id] == 0) {
                variable.record = true;
                continue;
            }
            if (__builtin_mul_overflow(elements, dimensions[id], &elements)) return false;
        }
        uint64_t type = 0;
        if (!attributes() || !in.Number(4, type) || !in.Number(count, variable.vsize) ||
            !in.Number(offset, variable.begin))
            return fail();
        const int size = ClassicTypeSize(type);
        if (size == 0 || __builtin_mul_overflow(elements, static_cast<uint64_t>(size), &variable.slice))
            return false;
        layout.variables.push_back(variable);
    }
    layout.headerEnd = in.At();
    return true;
}

// The bytes a classic NetCDF file must hold: past the end of its last
// variable's data (the last record's, for record variables). 0 when it
// cannot be told.
uint64_t ClassicExpectedSize(const ClassicLayout& layout) {
    // A lone record variable has its records packed without padding, so the step from record to
    // record is its slice. With several, the padded vsize applies: 3-byte records lie 3 bytes
    // apart in the first case and 4 in the second.
    const auto records = std::count_if(layout.variables.begin(), layout.variables.end(),
                                       [](const ClassicVariable& v) { return v.record; });
    uint64_t recordSize = 0;
    for (const ClassicVariable& v : layout.variables)
        if (v.record) recordSize += records == 1 ? v.slice : v.vsize;
    uint64_t expected = layout.headerEnd;
    for (const ClassicVariable& v : layout.variables) {
        uint64_t end = v.begin;
        if (!v.record) {
            end += v.slice;
        } else if (layout.records > 0) {
            // Records of all record variables are interleaved, so the last one starts records - 1
            // whole steps after `begin`. With begin 1000, a step of 400, 10 records and a slice of
            // 100, the end is 1000 + 3600 + 100 = 4700. With no records, `begin` itself is the
            // end.
            uint64_t before = 0;
            if (__builtin_mul_overflow(layout.records - 1, recordSize, &before)) return 0;
            end += before + v.slice;
        }
        expected = std::max(expected, end);
    }
    return expected;
}

// A header that outruns `bytes` counts as cut short only if `bytes` is the whole file; in a larger
// file it may simply be longer than the part that was read.
std::string ClassicNetcdfProblem(const std::string& bytes, uint64_t size) {
    ClassicLayout layout;
    bool cut = false;
    if (!ReadClassicLayout(bytes, layout, cut)) {
        // A header that runs past the end of a file read whole is cut short.
        if (cut && bytes.size() == size) return "its header is cut short after " + std::to_string(size) + " bytes";
        return "";
    }
    const uint64_t expected = ClassicExpectedSize(layout);
    return expected > size ? Shortfall(size, expected) : "";
}

// Starts from the highest byte, which is stored last: 34 12 gives 0x1234. The caller must have
// checked that at + width lies within `bytes`.
uint64_t LittleEndian(const std::string& bytes, size_t at, int width) {
    uint64_t value = 0;
    for (int k = width - 1; k >= 0; --k)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(k)]);
    return value;
}

// An HDF5 superblock (at 0, 512, 1024, ...) states the file's end address.
std::string Hdf5Problem(const std::string& bytes, uint64_t size) {
    static const char kSignature[] = "\x89HDF\r\n\x1a\n";
    // Tries 0, 512, 1024, 2048 and 4096. kSignatureBytes leaves 64 bytes after the last of these,
    // enough for the fields read below, which end at byte 52 at the furthest (version 1, 8-byte
    // addresses).
    for (size_t at = 0; at + 8 <= bytes.size(); at = at == 0 ? 512 : at * 2) {
        if (std::memcmp(bytes.data() + at, kSignature, 8) != 0) continue;
        if (at + 16 > bytes.size()) return "";
        const int version = static_cast<unsigned char>(bytes[at + 8]);
        // The width of an address is itself stored in the superblock, at byte 9 from version 2 on
        // and at byte 13 before that.
        const int width = static_cast<unsigned char>(bytes[at + (version >= 2 ? 9 : 13)]);
        if (width != 2 && width != 4 && width != 8) return "";
        // Three addresses in a row are needed from here: the first is the base address and the
        // third the end of the file. In version 0 with 8-byte addresses they start at bytes 24 and
        // 40.
        const size_t base = at + (version == 0 ? 24 : version == 1 ? 28 : 12);
        if (version > 3 || base + 3 * static_cast<size_t>(width) > bytes.size()) return "";
        const uint64_t baseAddress = LittleEndian(bytes, base, width);
        const uint64_t end = LittleEndian(bytes, base + 2 * static_cast<size_t>(width), width);
        // An address with all bits set means undefined, 0xFFFFFFFF for a width of 4. Width 8 is
        // handled apart because shifting a 64-bit value by 64 is undefined in C++.
        const uint64_t undefined = width == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * width)) - 1;
        if (end == undefined || baseAddress == undefined) return "";
        const uint64_t expected = baseAddress + end;
        return expected > size ? Shortfall(size, expected) : "";
    }
    return "";
}

}  // namespace

// The whole name is tried as a file first, so that an existing file with a colon in its name is
// not split.
std::string ContainerFileOf(const std::string& name) {
    if (FileSize(name)) return name;
    // DRIVER:"file":item or DRIVER:file:item
    const size_t colon = name.find(':');
    if (colon == std::string::npos || colon == 0) return "";
    // A driver prefix consists of letters, digits and underscores; a slash or a dot before the
    // first colon means that this is no subdataset name.
    for (size_t k = 0; k < colon; ++k)
        if (!std::isalnum(static_cast<unsigned char>(name[k])) && name[k] != '_') return "";
    std::string rest = name.substr(colon + 1);
    std::string file;
    if (!rest.empty() && rest.front() == '"') {
        const size_t close = rest.find('"', 1);
        if (close == std::string::npos) return "";
        file = rest.substr(1, close - 1);
    } else {
        file = rest.substr(0, rest.find(':'));
    }
    return FileSize(file) ? file : "";
}

// Two reads keep the common case cheap: the long header read happens just for classic NetCDF. A
// path that is not a readable file gives "", which leaves the error message to whoever opens it.
std::string TruncationProblem(const std::string& path) {
    const std::optional<uint64_t> size = FileSize(path);
    if (!size || *size < 4) return "";
    const std::string bytes = LeadingBytes(path, *size, kSignatureBytes);
    if (bytes.size() < 4) return "";
    const int version = static_cast<unsigned char>(bytes[3]);
    if (bytes.compare(0, 3, "CDF") == 0 && (version == 1 || version == 2 || version == 5))
        return ClassicNetcdfProblem(LeadingBytes(path, *size, kHeaderBytes), *size);
    return Hdf5Problem(bytes, *size);
}

}  // namespace orvi::raster
