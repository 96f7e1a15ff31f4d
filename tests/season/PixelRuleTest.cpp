#include "season/PixelRule.h"

#include "SeasonFixtures.h"
#include "season/Preparation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace season_test;

// The realistic profile with `missing` dates taken away (in the dry
// season before the hump, from the second date on).
matrix WithMissingDates(int missing) {
    matrix profile = RealisticSignal();
    for (int i = 0; i < missing; ++i) profile(2 + i, kRawColumn) = MISSING_VALUE;
    return profile;
}

// A profile with more missing dates than MaxMissing allows is skipped; one
// with that many or fewer is processed and gives the same season as the
// default rule would where both process it.
TEST(PixelRuleMaxMissing, CountsAndPercentagesOfTheDates) {
    struct Case {
        const char* maxMissing;  // nullptr: not set
        int missing;
        bool processed;
    };
    const Case cases[] = {
        {nullptr, 3, true}, {nullptr, 4, false}, {"4", 4, true},  {"4", 5, false}, {"0", 1, false},
        {"0", 0, true},     {"10%", 3, true},    {"10%", 4, false}, {"20%", 7, true}, {"20%", 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.maxMissing ? c.maxMissing : "unset") + ", " + std::to_string(c.missing) +
                     " missing of 36");
        ParamSet params;
        if (c.maxMissing) {
            ASSERT_TRUE(ParseMaxMissing(c.maxMissing, params));
        }
        matrix profile = WithMissingDates(c.missing);
        PixelReport report;
        std::optional<matrix> result = DetectPixelSeason(profile, params, report);
        EXPECT_EQ(result.has_value(), c.processed);
        EXPECT_EQ(report.outcome == PixelOutcome::Skipped, !c.processed);
        if (!c.processed) continue;
        // A few dry-season gaps leave the season to be found.
        if (c.missing <= 4) {
            EXPECT_EQ(report.outcome, PixelOutcome::Found);
        }
        // The limit decides only whether the profile is processed.
        ParamSet lenient;
        ASSERT_TRUE(ParseMaxMissing("100%", lenient));
        matrix again = WithMissingDates(c.missing);
        PixelReport other;
        std::optional<matrix> same = DetectPixelSeason(again, lenient, other);
        ASSERT_TRUE(same.has_value());
        for (int q = 1; q <= result->rows() * result->cols(); ++q) EXPECT_EQ((*result)(q), (*same)(q)) << q;
    }
}

}  // namespace
