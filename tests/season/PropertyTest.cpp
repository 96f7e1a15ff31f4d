// Randomized profiles: no run fails or reads outside its profile (the sanitizer
// build checks the latter), every reported season passes its own acceptance
// tests, and the results do not depend on the thread that computes them.
#include "season/Detection.h"
#include "season/SeasonFixtures.h"
#include "support/TestFolder.h"
#include "trace/TraceStream.h"

#include <cstring>
#include <random>
#include <thread>
#include <vector>

using orvi::testing::InTempFolder;
using namespace season_test;

namespace {

class SeasonPropertyTest : public InTempFolder {};

// One generated input: `RandomProfile` fills only the day and raw columns of `signal`, so smoothed
// values and slopes exist only after `ProcessSignal` has run on it.
struct Profile {
    matrix signal;
    ParamSet params;
};

// Every draw comes from the caller's generator, so adding, removing or reordering a draw here
// changes this profile and all later ones of the same seed.
Profile RandomProfile(std::mt19937& random) {
    auto uniform = [&random](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    };
    auto integer = [&random](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(random);
    };
    Profile p;
    const int steps[] = {5, 8, 10, 16};
    const int step = steps[integer(0, 3)];
    // One profile in ten is very short, 1 to 6 rows, to exercise the edges of the row ranges.
    const int rows = integer(0, 9) == 0 ? integer(1, 6) : integer(7, 60);
    const double first = integer(0, 20);
    const double base = uniform(-0.1, 0.4);
    const double fall = uniform(-0.001, 0.001);
    const int humps = integer(0, 4) == 0 ? 0 : integer(1, 2);
    // Sized for the largest value of `humps`; entries from `humps` on stay unset and are not read.
    double tops[2], amplitudes[2], widths[2];
    for (int h = 0; h < humps; ++h) {
        tops[h] = uniform(first, first + rows * step);
        // A negative amplitude turns the hump into a dip.
        amplitudes[h] = uniform(-0.1, 0.8);
        widths[h] = uniform(10, 80);
    }
    const double noise = uniform(0, 0.05);
    // Noise is drawn inside the callback, once per row in row order, so the whole signal is built
    // before the draws that damage it.
    p.signal = MakeSignal(rows, first, step, [&](double day) {
        double v = base + fall * day + uniform(-noise, noise);
        for (int h = 0; h < humps; ++h) v += Hump(day, amplitudes[h], tops[h], widths[h]);
        return v;
    });
    for (int i = 1; i <= rows; ++i) {
        // Of the 100 values, 0 to 3 drop the sample, 4 to 7 scale it down and the rest leave it
        // alone.
        int dice = integer(0, 99);
        if (dice < 4) p.signal(i, kRawColumn) = MISSING_VALUE;
        else if (dice < 8) p.signal(i, kRawColumn) *= uniform(0, 0.8);  // cloud
    }
    // The draw stands before the row test, so it is consumed for short profiles too; `rows > 2`
    // guarantees that row 3 exists.
    if (integer(0, 19) == 0 && rows > 2) p.signal(2, kDayColumn) = p.signal(3, kDayColumn);  // repeated day

    // One profile in ten gets a rate from -2 to 3, which includes zero and cannot match the real
    // spacing, as the smallest step is 5.
    p.params.SampleRate = integer(0, 9) == 0 ? integer(-2, 3) : step;
    // The two limits are drawn independently, so the interval can be inverted, for example from
    // 150 to 50.
    p.params.SeasonBeginMin = integer(-20, 150);
    p.params.SeasonEndMax = integer(50, 500);
    p.params.HumpampMin = uniform(0, 0.3);
    // The growth limits meet at 40, so the minimum cannot exceed the maximum.
    p.params.GrowthTimeMin = integer(0, 40);
    p.params.GrowthTimeMax = integer(40, 300);
    // A negative cut-off puts the plateau level above the maximum: with onset 0.2, maximum 0.7 and
    // -20 it is 0.7 + 0.1 = 0.8.
    p.params.PlateauCutOff = integer(-20, 100);
    p.params.FirstDaysForLower = integer(-10, 80);
    return p;
}

// The amplitude limit is strict while both growth limits are inclusive. The plateau level is
// compared exactly, without tolerance, so the formula has to round just as the detection's does.
void ExpectAccepted(double onset_level, double onset_time, double max_level, double max_time,
                    double plateau_level, const ParamSet& params) {
    EXPECT_GT(max_level - onset_level, params.HumpampMin);
    EXPECT_GE(max_time - onset_time, params.GrowthTimeMin);
    EXPECT_LE(max_time - onset_time, params.GrowthTimeMax);
    EXPECT_EQ(plateau_level,
              max_level - params.PlateauCutOff * (max_level - onset_level) / 100);
}

TEST_F(SeasonPropertyTest, EveryReportedSeasonPassesItsAcceptanceTests) {
    // The seed fixes the engine's sequence, but the standard leaves the distributions' algorithms
    // to the library, so profiles and the number of seasons found can differ between platforms.
    std::mt19937 random(20261215);
    int found = 0;
    for (int round = 0; round < 600; ++round) {
        SCOPED_TRACE(round);
        Profile p = RandomProfile(random);
        matrix result = ProcessSignal(p.signal, p.params, 0, "");
        ASSERT_EQ(result.rows(), kSeasonResultSize);
        EXPECT_EQ(result(kSeasonQuantities + 1), MISSING_VALUE);
        EXPECT_EQ(result(kSeasonQuantities + 2), MISSING_VALUE);
        // The onset level decides whether a season was reported; without one, all quantities must
        // be missing, so a partial result fails. Skipping here also keeps such profiles away from
        // the divisions by `SampleRate`, which can be 0.
        if (result(2) == MISSING_VALUE) {
            for (int k = 1; k <= kSeasonQuantities; ++k) EXPECT_EQ(result(k), MISSING_VALUE);
            continue;
        }
        ++found;
        ExpectAccepted(result(2), result(3), result(4), result(5), result(6), p.params);

        // Every row of the table, not only the first, passes the tests.
        const int rate = p.params.SampleRate;
        // Turns the day limits into 1-based rows by integer division and clamps them to the
        // signal: with rate 10, 45 gives row 4, -20 gives row 1, and 500 on 36 rows gives 36.
        const int first = std::max(1, p.params.SeasonBeginMin / rate);
        const int last = std::min(p.signal.rows(), p.params.SeasonEndMax / rate);
        matrix copy = p.signal;
        matrix table = DetectSeasons(submatrix(copy, first, last, 1, copy.cols()), kDayColumn,
                                     kSmoothColumn, kSlopeColumn, kMarkColumn,
                                     p.params.HumpampMin, p.params.GrowthTimeMin,
                                     p.params.GrowthTimeMax, p.params.PlateauCutOff);
        // A season was reported, so the direct search must find at least one row; the column check
        // protects the reads in the loop.
        ASSERT_GE(table.rows(), 1);
        ASSERT_EQ(table.cols(), kSeasonTableColumns);
        for (int r = 1; r <= table.rows(); ++r)
            ExpectAccepted(table(r, kOnsetLevel), table(r, kOnsetTime), table(r, kMaxLevel),
                           table(r, kMaxTime), table(r, kPlateauLevel), p.params);
    }
    // The generator must produce seasons often enough for the check to mean something.
    EXPECT_GT(found, 50) << found;
}

// What one run produced, as plain values: matrices belong to the thread that
// made them, so outcomes leave the worker threads as copies of their values.
struct Outcome {
    std::vector<double> result;
    std::vector<double> signal;
    std::string trace;
};

// Square brackets index the elements from 0, unlike the 1-based parentheses used elsewhere.
std::vector<double> Values(const matrix& m) {
    std::vector<double> values;
    for (int k = 0; k < m.size(); ++k) values.push_back(m[k]);
    return values;
}

// Stricter than `==` on doubles: 0.0 and -0.0 differ, while identical NaNs match. Sizes are
// compared first so that `memcmp` stays within both vectors.
bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

Outcome RunProfile(const Profile& p) {
    TraceCapture capture;
    Outcome o;
    {
        TraceCapture::Scope scope(capture);
        // Works on a copy because `ProcessSignal` writes into its signal and the profiles are
        // shared by all threads.
        matrix signal = p.signal;
        matrix result = ProcessSignal(signal, p.params, 0, "");
        o.result = Values(result);
        o.signal = Values(signal);
    }
    // Read after the inner block, once the scope that redirects the trace has ended.
    o.trace = capture.out_text() + "|" + capture.err_text();
    return o;
}

TEST_F(SeasonPropertyTest, ResultsDoNotDependOnTheThread) {
    std::mt19937 random(99);
    std::vector<Profile> profiles;
    // All profiles are drawn before any thread starts, so the generator is never shared.
    for (int k = 0; k < 200; ++k) profiles.push_back(RandomProfile(random));
    std::vector<Outcome> alone;
    for (const Profile& p : profiles) alone.push_back(RunProfile(p));

    constexpr int kThreads = 4;
    // Sized up front: each thread appends only to its own element, which needs no lock.
    std::vector<std::vector<Outcome>> parallel(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop changes it; the rest is by reference and must
        // outlive the joins.
        threads.emplace_back([&, t] {
            // Every thread walks all profiles, each from a different point.
            for (size_t k = 0; k < profiles.size(); ++k)
                parallel[t].push_back(RunProfile(profiles[(k + 50 * t) % profiles.size()]));
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        for (size_t k = 0; k < profiles.size(); ++k) {
            // Repeats the workers' index formula: thread 3 at step 60 ran profile (60 + 150) % 200
            // = 10.
            const Outcome& expected = alone[(k + 50 * t) % profiles.size()];
            const Outcome& got = parallel[t][k];
            ASSERT_TRUE(SameBits(got.result, expected.result)) << t << " " << k;
            ASSERT_TRUE(SameBits(got.signal, expected.signal)) << t << " " << k;
            ASSERT_EQ(got.trace, expected.trace) << t << " " << k;
        }
    }
}

}  // namespace
