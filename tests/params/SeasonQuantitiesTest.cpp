// The quantity table: the eight rows the file formats fix, and the parameter
// set's use of every row (so that a row added to the table is read, written
// and defaulted without further code).
#include "params/ParamSet.h"
#include "params/SeasonQuantities.h"
#include "support/TestFolder.h"
#include "trace/TraceStream.h"

#include <cstring>
#include <set>
#include <sstream>
#include <string>

using orvi::kSeasonQuantityCount;
using orvi::kSeasonQuantityTable;
using orvi::QuantityUnit;
using orvi::SeasonQuantity;
using orvi::testing::InTempFolder;
using orvi::testing::ReadFile;
using orvi::testing::WriteFile;

namespace {

// The SeasonResult entries are found while compiling.
static_assert(orvi::SeasonResultEntry("BaseLine") == 1);
static_assert(orvi::SeasonResultEntry("PlateauEndTime") == kSeasonQuantityCount);

// What the result files, the parameter files and the dialog have always
// held: names (result titles and descriptions), labels, units, keys, flags
// and result file suffixes, in SeasonResult order.
TEST(SeasonQuantityTableTest, HoldsTheEightQuantitiesOfTheFileFormats) {
    struct Row {
        const char* name;
        const char* label;
        QuantityUnit unit;
        bool isTime;
        const char* key;
        int32_t ParamSet::*flag;
        const char* suffix;
        bool plateau;
    };
    const Row expected[] = {
        {"BaseLine", "Base line", QuantityUnit::Index, false, "ProcBaseLine", &ParamSet::ProcBaseLine,
         "BaseLine", false},
        {"OnsetLevel", "Onset level", QuantityUnit::Index, false, "ProcOnsetLevel", &ParamSet::ProcOnsetLevel,
         "OnsetLevel", false},
        {"OnsetTime", "Onset date", QuantityUnit::Days, true, "ProcOnsetTime", &ParamSet::ProcOnsetTime,
         "OnsetTime", false},
        {"MaxLevel", "Max level", QuantityUnit::Index, false, "ProcMaxLevel", &ParamSet::ProcMaxLevel,
         "MaxLevel", false},
        {"MaxTime", "Max date", QuantityUnit::Days, true, "ProcMaxTime", &ParamSet::ProcMaxTime, "MaxTime",
         false},
        {"PlateauLevel", "Plateau level", QuantityUnit::Index, false, "ProcPlateauLevel",
         &ParamSet::ProcPlateauLevel, "PlateauLevel", true},
        {"PlateauStartTime", "Date of start plateau", QuantityUnit::Days, true, "ProcPlateauStartTime",
         &ParamSet::ProcPlateauStartTime, "PlateauStartTime", true},
        {"PlateauEndTime", "Date of end plateau", QuantityUnit::Days, true, "ProcPlateauEndTime",
         &ParamSet::ProcPlateauEndTime, "PlateauEndTime", true},
    };
    ASSERT_EQ(kSeasonQuantityCount, 8);
    for (int q = 0; q < kSeasonQuantityCount; ++q) {
        const SeasonQuantity& got = kSeasonQuantityTable[q];
        const Row& want = expected[q];
        SCOPED_TRACE(want.name);
        EXPECT_STREQ(got.name, want.name);
        EXPECT_STREQ(got.label, want.label);
        EXPECT_EQ(got.unit, want.unit);
        EXPECT_EQ(got.isTime, want.isTime);
        EXPECT_STREQ(got.paramKey, want.key);
        EXPECT_TRUE(got.flag == want.flag);
        EXPECT_STREQ(got.resultSuffix, want.suffix);
        EXPECT_EQ(got.usesPlateauCutOff, want.plateau);
    }
    EXPECT_STREQ(orvi::UnitText(QuantityUnit::Index), "index");
    EXPECT_STREQ(orvi::UnitText(QuantityUnit::Days), "days");
}

// What any row must satisfy for the files it names to stay apart.
TEST(SeasonQuantityTableTest, RowsNameDistinctFlagsKeysAndFiles) {
    std::set<std::string> names, labels, keys, suffixes;
    for (int q = 0; q < kSeasonQuantityCount; ++q) {
        const SeasonQuantity& row = kSeasonQuantityTable[q];
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(names.insert(row.name).second);
        EXPECT_TRUE(labels.insert(row.label).second);
        EXPECT_TRUE(keys.insert(row.paramKey).second);
        EXPECT_TRUE(suffixes.insert(row.resultSuffix).second);
        EXPECT_GT(std::strlen(row.resultSuffix), 0u);
        // A date is a number of days.
        if (row.isTime) {
            EXPECT_EQ(row.unit, QuantityUnit::Days);
        }
        for (int other = 0; other < q; ++other)
            EXPECT_FALSE(row.flag == kSeasonQuantityTable[other].flag) << kSeasonQuantityTable[other].name;
    }
}

class SeasonQuantityParamsTest : public InTempFolder {};

TEST_F(SeasonQuantityParamsTest, DefaultsAskForEveryResult) {
    ParamSet set;
    for (const SeasonQuantity& row : kSeasonQuantityTable) set.*row.flag = 0;
    set.SetDefaults();
    for (const SeasonQuantity& row : kSeasonQuantityTable) EXPECT_EQ(set.*row.flag, 1) << row.name;
}

// Each row's key, alone in a file, sets its own flag and no other: a key
// that contains an earlier keyword would be read as that keyword instead.
TEST_F(SeasonQuantityParamsTest, EachKeyReadsIntoItsOwnFlag) {
    for (const SeasonQuantity& row : kSeasonQuantityTable) {
        SCOPED_TRACE(row.paramKey);
        WriteFile("one.ini", std::string(row.paramKey) + " = 0\n");
        ParamSet set;
        ASSERT_EQ(set.Load("one.ini"), 1);
        ParamSet expected;
        expected.*row.flag = 0;
        expected.FileName = "one.ini";
        EXPECT_TRUE(set == expected);
    }
    EXPECT_EQ(TraceErr(), "");
}

// Save writes one line per row, the key padded to 20 columns, after the
// other settings and in table order; a flag cleared in the set reads back
// cleared and no other changes; equality tells each flag apart.
TEST_F(SeasonQuantityParamsTest, SaveWritesAndLoadReadsEveryFlag) {
    for (const SeasonQuantity& cleared : kSeasonQuantityTable) {
        SCOPED_TRACE(cleared.paramKey);
        ParamSet saved;
        saved.*cleared.flag = 0;
        saved.Save("flags.ini");
        std::istringstream lines(ReadFile("flags.ini"));
        std::string line;
        int count = 0;
        while (std::getline(lines, line)) ++count;
        EXPECT_EQ(count, 17 + kSeasonQuantityCount);
        const std::string text = ReadFile("flags.ini");
        size_t previous = text.find("InitialDate");
        ASSERT_NE(previous, std::string::npos);
        for (const SeasonQuantity& row : kSeasonQuantityTable) {
            std::string key = row.paramKey;
            if (key.size() < 20) key.resize(20, ' ');
            const std::string expected = key + "= " + (&row == &cleared ? "0" : "1") + "\n";
            const size_t at = text.find(expected);
            ASSERT_NE(at, std::string::npos) << expected << text;
            EXPECT_GT(at, previous) << row.paramKey << " out of order";
            previous = at;
        }

        ParamSet loaded;
        ASSERT_EQ(loaded.Load("flags.ini"), 1);
        EXPECT_EQ(loaded.*cleared.flag, 0);
        EXPECT_TRUE(loaded == saved);
        ParamSet other = loaded;
        other.*cleared.flag = 1;
        EXPECT_FALSE(other == loaded);
    }
}

}  // namespace
