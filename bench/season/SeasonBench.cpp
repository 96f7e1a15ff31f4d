// ProcessSignal on realistic profiles (one hump, noise, one cloud drop), as the
// whole-map run calls it: display off, one SignalMatrix reused for every pixel.
// The 36-date series is also timed with missing dates: a share of its profiles
// lose two to three adjacent dates, which the detection fills before smoothing.
// Prints, for series of 36 dates (every 10 days), 73 (every 5) and 365 (daily),
// the median CPU time per profile and per date and the heap allocations per
// profile (counted by replacing the global operator new).
// --more-quantities: every opt-in quantity is asked for too (the parameter
// set's flags), so that the figures show what measuring them costs;
// --season2: the second season too (its quantities where a profile has one).
#include "season/Detection.h"
#include "trace/TraceStream.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <time.h>
#include <vector>

namespace {
std::atomic<long> heap_allocations{0};
}

// The counting allocator hands out malloc'd memory, so free is the right release.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
    heap_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kDates = 36;
constexpr int kProfiles = 64;

// Set by --more-quantities and --season2.
bool moreQuantities = false;
bool secondSeason = false;

// Raw values of kProfiles different pixels of one series of `dates` dates
// (days 5, 5 + step, ...; a year in all): a base line, one hump of varying
// height, top and width, noise and one cloud drop each.
// `cloudy` of every ten profiles lose two or three adjacent dates.
std::vector<std::vector<double>> MakeProfiles(int dates, int step, int cloudy = 0) {
    std::mt19937 random(36);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<std::vector<double>> profiles;
    for (int p = 0; p < kProfiles; ++p) {
        double base = 0.12 + 0.1 * u(random);
        double amplitude = 0.35 + 0.3 * u(random);
        double top = 150 + 80 * u(random);
        double width = 30 + 25 * u(random);
        int cloud = (3 + static_cast<int>(30 * u(random))) * dates / kDates;
        std::vector<double> values;
        for (int k = 0; k < dates; ++k) {
            double day = 5 + step * k;
            double v = base + amplitude * std::exp(-(day - top) * (day - top) / (2 * width * width)) +
                       0.02 * (u(random) - 0.5);
            if (k == cloud) v *= 0.4;
            values.push_back(v);
        }
        if (p % 10 < cloudy) {
            const int first = (2 + static_cast<int>((dates - 6) * u(random)));
            const int count = 2 + p % 2;
            for (int k = first; k < first + count; ++k) values[static_cast<size_t>(k)] = MISSING_VALUE;
        }
        profiles.push_back(values);
    }
    return profiles;
}

struct Series {
    int dates;
    std::vector<std::vector<double>> profiles;
    matrix signal;
    ParamSet params;
    explicit Series(int dates_ = kDates, int cloudy = 0)
        : dates(dates_), profiles(MakeProfiles(dates_, 365 / dates_, cloudy)), signal(dates_, 15) {
        params.SampleRate = 365 / dates;
        if (moreQuantities)
            for (const orvi::SeasonQuantity& row : orvi::kSeasonQuantityTable)
                if (row.optIn) params.*row.flag = 1;
        params.Season2 = secondSeason ? 1 : 0;
        for (int k = 1; k <= dates; ++k) signal(k, 1) = 5 + params.SampleRate * (k - 1);
    }
    // One pixel: its values into column 2, then the detection.
    double Process(int p) {
        const std::vector<double>& values = profiles[static_cast<size_t>(p % kProfiles)];
        for (int k = 1; k <= dates; ++k) signal(k, 2) = values[static_cast<size_t>(k - 1)];
        matrix result = ProcessSignal(signal, params, 0, "");
        return result(5);
    }
};

void BM_ProcessSignal(benchmark::State& state) {
    Series series;
    int p = 0;
    for (auto _ : state) benchmark::DoNotOptimize(series.Process(p++));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProcessSignal);

double ThreadCpuMicroseconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

// Median CPU and wall time per profile over batches of about 150,000 dates.
void Summary(int dates, int cloudy = 0) {
    Series series(dates, cloudy);
    int found = 0;
    for (int p = 0; p < kProfiles; ++p) found += series.Process(p) != MISSING_VALUE;  // warm up

    // Batches timed on this thread's CPU clock (the machine is shared, so wall
    // time would count other people's work) and on the wall clock.
    constexpr int kBatches = 31;
    const int batch = std::max(64, 4096 * kDates / dates);
    std::vector<double> cpu, wall;
    for (int b = 0; b < kBatches; ++b) {
        const double cpu_start = ThreadCpuMicroseconds();
        auto start = std::chrono::steady_clock::now();
        for (int p = 0; p < batch; ++p) benchmark::DoNotOptimize(series.Process(p));
        std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
        cpu.push_back((ThreadCpuMicroseconds() - cpu_start) / batch);
        wall.push_back(spent.count() / batch);
    }
    std::sort(cpu.begin(), cpu.end());
    std::sort(wall.begin(), wall.end());

    const long before = heap_allocations.load();
    const int counted = std::max(1000, 10000 * kDates / dates);
    for (int p = 0; p < counted; ++p) benchmark::DoNotOptimize(series.Process(p));
    const double allocations = static_cast<double>(heap_allocations.load() - before) / counted;

    const double median = cpu[kBatches / 2];
    if (cloudy > 0) std::printf("\n%d0 %% of the profiles with 2 or 3 adjacent missing dates:", cloudy);
    std::printf("\nProcessSignal, %d-date profiles (%d of %d with a season):\n"
                "  median %.2f us CPU per profile (%.0f profiles/s on one core), %.2f us wall\n"
                "  %.1f ns CPU per date\n"
                "  %.2f heap allocations per profile\n",
                dates, found, kProfiles, median, 1e6 / median, wall[kBatches / 2],
                1e3 * median / dates, allocations);
}

}  // namespace

int main(int argc, char** argv) {
    // Rejected candidates are traced to "stdout.txt": keep it out of the caller's folder.
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "orvi-bench-season";
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);

    // Our own options first; the rest is the benchmark library's.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--more-quantities")
            moreQuantities = true;
        else if (std::string(argv[i]) == "--season2")
            secondSeason = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (moreQuantities) std::printf("Every opt-in quantity asked for.\n");
    if (secondSeason) std::printf("The second season asked for.\n");

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int dates : {36, 73, 365}) Summary(dates);
    for (int cloudy : {3, 10}) Summary(kDates, cloudy);
    trace_out.close();
    return 0;
}
