// ProcessSignal on a profile decoded from the bytes.
//
// Layout of an input (bytes that run out read as 0):
//   byte 0        switches: bits 0-2 the column count (2, 15, 12, 3, 1, 16, 11
//                 or 2), bit 3 days decoded from the bytes (else regular days),
//                 bit 4 the display flag, bit 5 parameters taken raw (else
//                 near the defaults), bit 6 the extra columns decoded (else 0)
//   bytes 1-2     rows - 1 (modulo 400)
//   parameters    SampleRate, DayOfImage, SeasonBeginMin, SeasonEndMax,
//                 GrowthTimeMin, GrowthTimeMax, PlateauCutOff,
//                 FirstDaysForLower: raw 32-bit values, or one signed byte
//                 each added to the default; HumpampMin a coded value
//   then per row  the day (when decoded), the value, the extra columns
//
// A coded value is one byte: 0 MISSING_VALUE, 1 +inf, 2 -inf, 3 NaN, 4 the
// next 8 bytes as a double, 5 -0, 6 1e308, 7 the smallest subnormal, and
// otherwise (byte - 8) / 128 - 0.5. A decoded day is a coded value for bytes
// below 8 and else the previous day plus (byte - 24).
#include "params/ParamSet.h"
#include "season/Detection.h"
#include "targets/TargetSupport.h"
#include "trace/TraceStream.h"

#include <climits>
#include <limits>

namespace orvi::fuzz {

namespace {

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint32_t U32() {
        uint32_t v = 0;
        for (int b = 0; b < 4; ++b) v |= static_cast<uint32_t>(U8()) << (8 * b);
        return v;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    int8_t I8() { return static_cast<int8_t>(U8()); }
    double F64() {
        uint64_t u = 0;
        for (int b = 0; b < 8; ++b) u |= static_cast<uint64_t>(U8()) << (8 * b);
        double x;
        std::memcpy(&x, &u, sizeof x);
        return x;
    }

    double Special(uint8_t tag) {
        switch (tag) {
            case 0: return MISSING_VALUE;
            case 1: return std::numeric_limits<double>::infinity();
            case 2: return -std::numeric_limits<double>::infinity();
            case 3: return std::numeric_limits<double>::quiet_NaN();
            case 4: return F64();
            case 5: return -0.0;
            case 6: return 1e308;
            default: return std::numeric_limits<double>::denorm_min();
        }
    }
    double Value() {
        const uint8_t tag = U8();
        return tag < 8 ? Special(tag) : (tag - 8) / 128.0 - 0.5;
    }
    double Day(double previous) {
        const uint8_t tag = U8();
        return tag < 8 ? Special(tag) : previous + (tag - 24);
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

constexpr int kColumnChoices[8] = {2, 15, 12, 3, 1, 16, 11, 2};

struct SignalInput {
    matrix signal;
    ParamSet params;
    int display = 0;
};

SignalInput Decode(const uint8_t* data, size_t size) {
    ByteReader in(data, size);
    SignalInput input;
    const uint8_t switches = in.U8();
    const int cols = kColumnChoices[switches & 7];
    const bool decoded_days = switches & 8;
    input.display = (switches & 16) ? 1 : 0;
    const bool raw = switches & 32;
    const bool extras = switches & 64;
    const int rows = 1 + (in.U8() | in.U8() << 8) % 400;

    ParamSet& p = input.params;
    if (raw) {
        p.SampleRate = in.I32() & INT_MAX;
        if (p.SampleRate == 0) p.SampleRate = 1;
        p.DayOfImage = in.I32();
        p.SeasonBeginMin = in.I32();
        p.SeasonEndMax = in.I32();
        p.GrowthTimeMin = in.I32();
        p.GrowthTimeMax = in.I32();
        p.PlateauCutOff = in.I32();
        p.FirstDaysForLower = in.I32();
    } else {
        p.SampleRate = 1 + in.U8() % 32;
        p.DayOfImage += in.I8();
        p.SeasonBeginMin += 4 * in.I8();
        p.SeasonEndMax += 4 * in.I8();
        p.GrowthTimeMin += in.I8();
        p.GrowthTimeMax += 4 * in.I8();
        p.PlateauCutOff += in.I8();
        p.FirstDaysForLower += in.I8();
    }
    p.HumpampMin = raw ? in.Value() : 0.3 + in.I8() / 100.0;

    input.signal = matrix(rows, cols);
    input.signal.zeros();
    double day = p.DayOfImage;
    for (int i = 1; i <= rows; ++i) {
        if (decoded_days)
            day = in.Day(day);
        else
            day = static_cast<double>(i - 1) * p.SampleRate + p.DayOfImage;
        input.signal(i, 1) = day;
        if (cols >= 2) input.signal(i, 2) = in.Value();
        if (extras)
            for (int j = 3; j <= cols; ++j) input.signal(i, j) = in.Value();
    }
    return input;
}

// Reads everything a display would draw.
void TouchDisplay(const SignalDisplay& shown) {
    volatile double sink = 0;
    for (int k = 0; k < shown.signal.size(); ++k) sink = sink + shown.signal[k];
    for (const matrix* m : {shown.season_table, shown.detected_points, shown.result})
        if (m)
            for (int k = 0; k < m->size(); ++k) sink = sink + (*m)[k];
    sink = sink + shown.base_line + shown.onset_day + shown.max_day + shown.interval_first +
           shown.interval_last;
}

bool SameMatrix(const matrix& a, const matrix& b) {
    if (a.rows() != b.rows() || a.cols() != b.cols()) return false;
    for (int k = 0; k < a.size(); ++k)
        if (!SameBits(a[k], b[k])) return false;
    return true;
}

}  // namespace

void FuzzProcessSignal(const uint8_t* data, size_t size, FuzzReport& report) {
    static const bool hook_installed = [] {
        SetSignalDisplayHook(TouchDisplay);
        return true;
    }();
    (void)hook_installed;
    TraceCapture capture;
    TraceCapture::Scope scope(capture);

    SignalInput input = Decode(data, size);
    const ParamSet& p = input.params;
    const int rows = input.signal.rows();
    const int cols = input.signal.cols();
    matrix twin = input.signal;

    const matrix result = ProcessSignal(input.signal, p, input.display, "fuzz");
    if (result.rows() != kSeasonResultSize || result.cols() != 1) {
        report.Fail("the result is not a column of one entry per quantity and two more");
        return;
    }
    if (result(kSeasonQuantities + 1) != MISSING_VALUE || result(kSeasonQuantities + 2) != MISSING_VALUE)
        report.Fail("the two entries after the quantities are not MISSING_VALUE");
    const int widened = cols < 2 ? cols : (cols < 12 ? 15 : cols);
    if (input.signal.rows() != rows || input.signal.cols() != widened)
        report.Fail("the signal matrix changed shape to " + std::to_string(input.signal.rows()) +
                    " x " + std::to_string(input.signal.cols()));

    // A reported season passes the three acceptance tests.
    bool found = false;
    for (int e = 1; e <= kSeasonQuantities; ++e)
        if (result(e) != MISSING_VALUE) found = true;
    if (found) {
        const double delta_amp = result(4) - result(2);
        const double grow_time = result(5) - result(3);
        if (!(delta_amp > p.HumpampMin))
            report.Fail("a season with delta_amp " + std::to_string(delta_amp) +
                        " not above humpamp_min " + std::to_string(p.HumpampMin));
        if (!(grow_time >= p.GrowthTimeMin && grow_time <= p.GrowthTimeMax))
            report.Fail("a season with grow_time " + std::to_string(grow_time) + " outside " +
                        std::to_string(p.GrowthTimeMin) + ".." + std::to_string(p.GrowthTimeMax));
    }

    // The same profile gives the same result and the same work matrix.
    const matrix again = ProcessSignal(twin, p, 0, "");
    if (!SameMatrix(again, result)) report.Fail("a second run on the same profile differs");
    if (!SameMatrix(twin, input.signal))
        report.Fail("a second run on the same profile leaves another work matrix");
}

}  // namespace orvi::fuzz
