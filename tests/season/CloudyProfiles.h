// Generated NDVI-like profiles with cloud gaps, the same on every machine: a
// green-up and a senescence (two logistic curves) over a base level, a little
// noise, a few dates set missing and a few dimmed by cloud. The random numbers
// come from the raw output of a 64-bit Mersenne twister, which the standard
// fixes bit for bit, turned into doubles by hand (the standard distributions
// may differ between libraries).
#pragma once

#include "matrix/Calcmat.h"
#include "params/ParamSet.h"
#include "season/Preparation.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace season_test {

struct CloudyProfile {
    std::vector<double> days;
    std::vector<double> values;  // MISSING_VALUE where the date is missing
    int sampleRate = 10;
    int missing = 0;
};

class CloudyProfileMaker {
public:
    explicit CloudyProfileMaker(uint64_t seed) : random_(seed) {}

    // A profile with up to `maxMissing` missing dates.
    CloudyProfile Next(int maxMissing = 3) {
        CloudyProfile p;
        const bool sixteenDays = Uniform() < 0.4;
        p.sampleRate = sixteenDays ? 16 : 10;
        const int dates = sixteenDays ? 23 : 36;
        const double base = 0.08 + 0.2 * Uniform();
        const double amplitude = 0.15 + 0.5 * Uniform();
        const double greenUp = 110 + 110 * Uniform();
        const double greenUpWidth = 4 + 12 * Uniform();
        const double senescence = greenUp + 50 + 100 * Uniform();
        const double senescenceWidth = 5 + 15 * Uniform();
        const double noise = 0.02 * Uniform();
        for (int k = 0; k < dates; ++k) {
            const double day = 1.0 + k * p.sampleRate;
            const double shape = 1 / (1 + std::exp(-(day - greenUp) / greenUpWidth)) -
                                 1 / (1 + std::exp(-(day - senescence) / senescenceWidth));
            double value = base + amplitude * shape + noise * (Uniform() - 0.5);
            if (Uniform() < 0.06) value *= 0.5 + 0.3 * Uniform();  // a cloud dims the date
            p.days.push_back(day);
            p.values.push_back(value);
        }
        // Missing dates, often next to each other.
        p.missing = static_cast<int>(Uniform() * (maxMissing + 1));
        int placed = 0;
        while (placed < p.missing) {
            int k = static_cast<int>(Uniform() * dates);
            if (placed > 0 && Uniform() < 0.5) k = std::min(dates - 1, last_ + 1 + static_cast<int>(Uniform() * 2));
            if (p.values[static_cast<size_t>(k)] == MISSING_VALUE) continue;
            p.values[static_cast<size_t>(k)] = MISSING_VALUE;
            last_ = k;
            ++placed;
        }
        return p;
    }

private:
    double Uniform() { return static_cast<double>(random_() >> 11) * 0x1.0p-53; }

    std::mt19937_64 random_;
    int last_ = 0;
};

// The parameters the cloudy profiles are searched with.
inline ParamSet CloudyParams(int sampleRate) {
    ParamSet params;
    params.SetDefaults();
    params.SampleRate = sampleRate;
    params.DayOfImage = 1;
    params.SeasonBeginMin = 30;
    params.SeasonEndMax = 350;
    params.HumpampMin = 0.1;
    params.GrowthTimeMin = 10;
    params.GrowthTimeMax = 200;
    params.PlateauCutOff = 20;
    params.FirstDaysForLower = 30;
    return params;
}

inline matrix CloudySignal(const CloudyProfile& p) {
    matrix m(static_cast<int>(p.days.size()), kSignalColumns);
    m.fill(0.0);
    for (int i = 1; i <= m.rows(); ++i) {
        m(i, kDayColumn) = p.days[static_cast<size_t>(i - 1)];
        m(i, kRawColumn) = p.values[static_cast<size_t>(i - 1)];
    }
    return m;
}

// The seed and number of the profiles kept in golden/cloudy-results.txt.
constexpr uint64_t kCloudySeed = 20261215;
constexpr int kCloudyProfiles = 600;

}  // namespace season_test
