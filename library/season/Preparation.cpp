#include "season/Preparation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// Two neighbouring windows are computed at once in a pair of doubles: every
// operation acts on each lane exactly as on a double, so the values are those
// of the one-at-a-time computation.
using Pair = double __attribute__((vector_size(2 * sizeof(double))));

template <typename T>
T Get(const double* p) {
    if constexpr (sizeof(T) == sizeof(double)) {
        return *p;
    } else {
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
}

template <typename T>
void Put(double* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// std::min and std::max, lane by lane: b < a ? b : a and a < b ? b : a.
inline double Min(double a, double b) { return std::min(a, b); }
inline double Max(double a, double b) { return std::max(a, b); }
inline Pair Min(Pair a, Pair b) { return b < a ? b : a; }
inline Pair Max(Pair a, Pair b) { return a < b ? b : a; }

// Medians by min/max networks: the same order statistic as sorting the window.
template <typename T>
T Median3(T a, T b, T c) {
    return Max(Min(a, b), Min(Max(a, b), c));
}

// Mean of the two middle values of four.
template <typename T>
T Median4(T a, T b, T c, T d) {
    const T lo1 = Min(a, b), hi1 = Max(a, b);
    const T lo2 = Min(c, d), hi2 = Max(c, d);
    // The two middle values: the larger low end and the smaller high end.
    return (Max(lo1, lo2) + Min(hi1, hi2)) / 2;
}

// Median of five by a min/max network: of four values, the larger of the two
// pair minima and the smaller of the two pair maxima are the middle two; the
// median of five is the median of those and the fifth value. No branch, since
// profiles are noisy.
template <typename T>
T Median5(T a, T b, T c, T d, T e) {
    const T lo1 = Min(a, b), hi1 = Max(a, b);
    const T lo2 = Min(c, d), hi2 = Max(c, d);
    return Median3(e, Max(lo1, lo2), Min(hi1, hi2));
}

// out[k] = window(lanes, in, k) for k = first..last (0-based), two positions
// at a time while two remain.
template <typename Window>
void ForInterior(const double* in, double* out, size_t first, size_t last, Window window) {
    size_t k = first;
    for (; k + 1 <= last; k += 2) Put(out + k, window(Pair{}, in, k));
    for (; k <= last; ++k) Put(out + k, window(0.0, in, k));
}

// The interior rules of the passes, at output position k.
constexpr auto kMedianOf4 = [](auto lanes, const double* in, size_t k) {
    using T = decltype(lanes);
    return Median4(Get<T>(in + k - 2), Get<T>(in + k - 1), Get<T>(in + k), Get<T>(in + k + 1));
};
constexpr auto kPairMean = [](auto lanes, const double* in, size_t k) {
    using T = decltype(lanes);
    return (Get<T>(in + k) + Get<T>(in + k + 1)) / 2;
};
constexpr auto kMedianOf5 = [](auto lanes, const double* in, size_t k) {
    using T = decltype(lanes);
    return Median5(Get<T>(in + k - 2), Get<T>(in + k - 1), Get<T>(in + k), Get<T>(in + k + 1),
                   Get<T>(in + k + 2));
};
constexpr auto kMedianOf3 = [](auto lanes, const double* in, size_t k) {
    using T = decltype(lanes);
    return Median3(Get<T>(in + k - 1), Get<T>(in + k), Get<T>(in + k + 1));
};
constexpr auto kHanning = [](auto lanes, const double* in, size_t k) {
    using T = decltype(lanes);
    return (Get<T>(in + k - 1) + 2 * Get<T>(in + k) + Get<T>(in + k + 1)) / 4;
};

// Profiles up to this length are smoothed in stack buffers.
constexpr size_t kStackValues = 512;

// The values of one profile: on the stack, or on the heap for a long profile.
class ProfileBuffer {
public:
    explicit ProfileBuffer(size_t n) {
        if (n > kStackValues) {
            heap_.resize(n);
            data_ = heap_.data();
        }
    }
    ProfileBuffer(const ProfileBuffer&) = delete;
    ProfileBuffer& operator=(const ProfileBuffer&) = delete;
    double* data() { return data_; }

private:
    double stack_[kStackValues];
    std::vector<double> heap_;
    double* data_ = stack_;
};

// One application of the five-pass chain from x into out (n values); a and b
// hold at least n + 1 values.
void Chain4253H(std::span<const double> x, std::span<double> out, double* a, double* b) {
    const size_t n = x.size();
    SmoothPass4(x, std::span<double>(a, n + 1));
    SmoothPass2(std::span<const double>(a, n + 1), std::span<double>(b, n));
    SmoothPass5(std::span<const double>(b, n), std::span<double>(a, n));
    SmoothPass3(std::span<const double>(a, n), std::span<double>(b, n));
    SmoothPassH(std::span<const double>(b, n), out);
}

}  // namespace

void SmoothPass4(std::span<const double> x, std::span<double> y) {
    const size_t n = x.size();
    if (n == 0) return;
    if (n == 1) {
        y[0] = y[1] = x[0];
        return;
    }
    // 0-based: y[j-1] is the 1-based y(j).
    if (n >= 4) ForInterior(x.data(), y.data(), 2, n - 2, kMedianOf4);
    y[0] = x[0];
    y[1] = (x[0] + x[1]) / 2;
    y[n - 1] = (x[n - 2] + x[n - 1]) / 2;
    y[n] = x[n - 1];
}

void SmoothPass2(std::span<const double> x, std::span<double> y) {
    const size_t n = y.size();
    if (n == 0) return;
    if (n >= 3) ForInterior(x.data(), y.data(), 1, n - 2, kPairMean);
    y[0] = x[0];
    y[n - 1] = x[n];
}

void SmoothPass5(std::span<const double> x, std::span<double> y) {
    const size_t n = x.size();
    if (n == 0) return;
    // Values no rule sets keep their input (only fewer than five values).
    if (n < 5)
        std::copy(x.begin(), x.end(), y.begin());
    else
        ForInterior(x.data(), y.data(), 2, n - 3, kMedianOf5);
    y[0] = x[0];
    y[n - 1] = x[n - 1];
    if (n >= 3) {
        y[1] = Median3(x[0], x[1], y[2]);
        y[n - 2] = Median3(y[n - 3], x[n - 2], x[n - 1]);
    }
}

void SmoothPass3(std::span<const double> x, std::span<double> y) {
    const size_t n = x.size();
    if (n == 0) return;
    if (n < 3) {
        std::copy(x.begin(), x.end(), y.begin());
    } else {
        ForInterior(x.data(), y.data(), 1, n - 2, kMedianOf3);
        y[0] = Median3(3 * y[1] - 2 * y[2], x[0], y[1]);
        y[n - 1] = Median3(3 * y[n - 2] - 2 * y[n - 3], x[n - 1], y[n - 2]);
    }
}

void SmoothPassH(std::span<const double> x, std::span<double> y) {
    const size_t n = x.size();
    if (n == 0) return;
    if (n >= 3) ForInterior(x.data(), y.data(), 1, n - 2, kHanning);
    y[0] = x[0];
    y[n - 1] = x[n - 1];
}

void Smooth4253HTwice(std::span<double> v) {
    const size_t n = v.size();
    if (n < 2) return;
    double stack[4][kStackValues + 1];
    std::vector<double> heap;
    double* a = stack[0];
    double* b = stack[1];
    double* s = stack[2];
    double* r = stack[3];
    if (n > kStackValues) {
        heap.resize(4 * (n + 1));
        a = heap.data(), b = a + n + 1, s = b + n + 1, r = s + n + 1;
    }
    Chain4253H(v, std::span<double>(s, n), a, b);
    for (size_t i = 0; i < n; ++i) r[i] = v[i] - s[i];
    Chain4253H(std::span<const double>(r, n), std::span<double>(r, n), a, b);
    for (size_t i = 0; i < n; ++i) v[i] = s[i] + r[i];
}

void Smooth4253HTwice(matrix& v) {
    if (v.size() == 0) return;
    // The checked vector access refuses a matrix that is not a vector.
    (void)v(1);
    Smooth4253HTwice(std::span<double>(v.tab, static_cast<size_t>(v.size())));
}

void SmoothColumn(matrix& m, int source, int target) {
    // The column is gathered into a buffer of its own (what vec_col would hold),
    // smoothed there and written back: no matrix temporary per profile.
    // A bad source column is reported as vec_col reports it.
    if (source < 1 || source > m.cols()) (void)m.vec_col(source);
    const int n = m.rows();
    if (n == 0) return;
    // The checked accesses report a bad column or a released table once.
    (void)m(1, source);
    (void)m(1, target);
    ProfileBuffer buffer(static_cast<size_t>(n));
    double* const v = buffer.data();
    const int stride = m.cols();
    const double* from = m.tab + (source - 1);
    for (int i = 0; i < n; ++i) v[i] = from[static_cast<long>(i) * stride];
    Smooth4253HTwice(std::span<double>(v, static_cast<size_t>(n)));
    double* to = m.tab + (target - 1);
    for (int i = 0; i < n; ++i) to[static_cast<long>(i) * stride] = v[i];
}

void EliminateGaps(matrix& m, int raw, int smooth, int gapfree) {
    const int n = m.rows();
    if (n == 0) return;
    (void)m(1, raw);
    (void)m(1, smooth);
    (void)m(1, gapfree);
    const int stride = m.cols();
    for (double* row = m.tab; row < m.tab + static_cast<long>(n) * stride; row += stride) {
        const double r = row[raw - 1];
        const double s = row[smooth - 1];
        row[gapfree - 1] = (s - r) / s > 0.1 ? s : r;
    }
}

void SlopeColumn(matrix& m, int x, int y, int out) {
    const int n = m.rows();
    if (n == 0) return;
    if (n == 1) {
        m(1, out) = 0.0;
        return;
    }
    (void)m(1, x);
    (void)m(1, y);
    (void)m(1, out);
    const long stride = m.cols();
    const double* xs = m.tab + (x - 1);
    const double* ys = m.tab + (y - 1);
    double* slope = m.tab + (out - 1);
    // 0-based rows: the first and last slopes are one-sided, the others centred.
    slope[0] = (ys[0] - ys[stride]) / (xs[0] - xs[stride]);
    for (long i = 1; i <= n - 2; ++i)
        slope[i * stride] = (ys[(i + 1) * stride] - ys[(i - 1) * stride]) /
                            (xs[(i + 1) * stride] - xs[(i - 1) * stride]);
    const long last = (n - 1) * stride;
    slope[last] = (ys[last] - ys[last - stride]) / (xs[last] - xs[last - stride]);
}

namespace {

// The value markers take in the second smoothing of the leak test: below every
// marker and every plausible sample, so the order of the values is unchanged.
constexpr double kLoweredMarker = -19999.0;

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

bool MissingSamplesReachSmoothing(const matrix& m, int raw, int smooth, int gapfree) {
    const int n = m.rows();
    if (n == 0) return false;
    (void)m(1, raw);
    (void)m(1, smooth);
    (void)m(1, gapfree);
    const long stride = m.cols();
    const double* row = m.tab;
    for (int i = 0; i < n; ++i, row += stride)
        if (row[raw - 1] == MISSING_VALUE && row[gapfree - 1] == MISSING_VALUE) return true;

    ProfileBuffer buffer(static_cast<size_t>(n));
    double* const v = buffer.data();
    row = m.tab;
    for (int i = 0; i < n; ++i, row += stride)
        v[i] = row[raw - 1] == MISSING_VALUE ? kLoweredMarker : row[raw - 1];
    Smooth4253HTwice(std::span<double>(v, static_cast<size_t>(n)));
    row = m.tab;
    for (int i = 0; i < n; ++i, row += stride)
        if (!SameBits(v[i], row[smooth - 1])) return true;
    return false;
}

std::vector<FilledSample> FillMissingSamples(matrix& m, int day, int raw) {
    std::vector<FilledSample> filled;
    const int n = m.rows();
    if (n == 0) return filled;
    (void)m(1, day);
    (void)m(1, raw);
    const long stride = m.cols();
    auto at = [&](int i, int c) -> double& { return m.tab[static_cast<long>(i) * stride + (c - 1)]; };

    std::optional<int> before;  // last valid row (0-based) met so far
    for (int i = 0; i < n; ++i) {
        if (at(i, raw) != MISSING_VALUE) {
            before = i;
            continue;
        }
        int after = i + 1;
        while (after < n && at(after, raw) == MISSING_VALUE) ++after;
        if (!before && after == n) return {};  // no valid sample at all
        // The run of missing rows i .. after - 1.
        for (int k = i; k < after; ++k) {
            double value;
            if (!before) {
                value = at(after, raw);
            } else if (after == n) {
                value = at(*before, raw);
            } else {
                const double x0 = at(*before, day), x1 = at(after, day);
                const double y0 = at(*before, raw), y1 = at(after, raw);
                value = x1 == x0 ? y0 : y0 + (y1 - y0) * (at(k, day) - x0) / (x1 - x0);
            }
            filled.push_back({k + 1, value});
        }
        i = after - 1;
    }
    for (const FilledSample& sample : filled) at(sample.row - 1, raw) = sample.value;
    return filled;
}
