// The quantity table: the eight rows the file formats fix, and the parameter
// set's use of every row (so that a row added to the table is read, written
// and defaulted without further code).
#include "params/ParamSet.h"
#include "params/SeasonQuantities.h"
#include "support/TestFolder.h"
#include "trace/TraceStream.h"

#include <cstring>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

using orvi::kSeasonQuantityCount;
using orvi::kSeasonQuantityTable;
using orvi::kOptInSwitches;
using orvi::OptInSwitch;
using orvi::QuantityUnit;
using orvi::SeasonQuantity;
using orvi::testing::InTempFolder;
using orvi::testing::ReadFile;
using orvi::testing::WriteFile;

namespace {

// The SeasonResult entries are found while compiling.
static_assert(orvi::SeasonResultEntry("BaseLine") == 1);
static_assert(orvi::SeasonResultEntry("PlateauEndTime") == 8);
static_assert(orvi::SeasonResultEntry("SenescenceRate") == kSeasonQuantityCount);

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
    ASSERT_GE(kSeasonQuantityCount, 8);
    for (int q = 0; q < 8; ++q) {
        const SeasonQuantity& got = kSeasonQuantityTable[q];
        const Row& want = expected[q];
        EXPECT_FALSE(got.optIn);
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
    EXPECT_STREQ(orvi::UnitText(QuantityUnit::IndexDays), "index*days");
    EXPECT_STREQ(orvi::UnitText(QuantityUnit::IndexPerDay), "index/day");
}

// The quantities measured against the amplitude follow the eight, opt-in,
// with the coding an IDA result gives them (none for integrals and rates).
TEST(SeasonQuantityTableTest, OptInRowsFollowTheEight) {
    struct Row {
        const char* name;
        QuantityUnit unit;
        bool isTime;
        orvi::IdaCoding ida;
    };
    using orvi::IdaCoding;
    const Row expected[] = {
        {"StartOfSeason", QuantityUnit::Days, true, IdaCoding::Scaled},
        {"EndOfSeason", QuantityUnit::Days, true, IdaCoding::Scaled},
        {"SeasonLength", QuantityUnit::Days, false, IdaCoding::Duration},
        {"Amplitude", QuantityUnit::Index, false, IdaCoding::Scaled},
        {"SmallIntegral", QuantityUnit::IndexDays, false, IdaCoding::None},
        {"LargeIntegral", QuantityUnit::IndexDays, false, IdaCoding::None},
        {"GreenUpRate", QuantityUnit::IndexPerDay, false, IdaCoding::None},
        {"SenescenceRate", QuantityUnit::IndexPerDay, false, IdaCoding::None},
    };
    ASSERT_EQ(kSeasonQuantityCount, 8 + static_cast<int>(std::size(expected)));
    for (size_t k = 0; k < std::size(expected); ++k) {
        const SeasonQuantity& got = kSeasonQuantityTable[8 + k];
        SCOPED_TRACE(expected[k].name);
        EXPECT_STREQ(got.name, expected[k].name);
        EXPECT_EQ(got.unit, expected[k].unit);
        EXPECT_EQ(got.isTime, expected[k].isTime);
        EXPECT_EQ(got.ida, expected[k].ida);
        EXPECT_TRUE(got.optIn);
        EXPECT_FALSE(got.usesPlateauCutOff);
        EXPECT_EQ(std::string("Proc") + got.name, got.paramKey);
        EXPECT_STREQ(got.resultSuffix, got.name);
    }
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

TEST_F(SeasonQuantityParamsTest, DefaultsAskForTheEightResultsOnly) {
    ParamSet set;
    for (const SeasonQuantity& row : kSeasonQuantityTable) set.*row.flag = row.optIn ? 1 : 0;
    for (const OptInSwitch& opt_in : kOptInSwitches) set.*opt_in.flag = 1;
    set.SetDefaults();
    for (const SeasonQuantity& row : kSeasonQuantityTable) EXPECT_EQ(set.*row.flag, row.optIn ? 0 : 1) << row.name;
    for (const OptInSwitch& opt_in : kOptInSwitches) EXPECT_EQ(set.*opt_in.flag, 0) << opt_in.paramKey;
}

// Each opt-in switch: its key alone in a file sets it and nothing else; it
// is written only when set, and changes the equality of two sets.
TEST_F(SeasonQuantityParamsTest, EachSwitchReadsAndWritesOnlyItself) {
    ParamSet plain;
    plain.Save("plain.ini");
    const std::string plainText = ReadFile("plain.ini");
    for (const OptInSwitch& opt_in : kOptInSwitches) {
        SCOPED_TRACE(opt_in.paramKey);
        EXPECT_EQ(plainText.find(opt_in.paramKey), std::string::npos);
        WriteFile("one.ini", std::string(opt_in.paramKey) + " = 1\n");
        ParamSet set;
        ASSERT_EQ(set.Load("one.ini"), 1);
        ParamSet expected;
        expected.*opt_in.flag = 1;
        expected.FileName = "one.ini";
        EXPECT_TRUE(set == expected);
        ParamSet defaults;
        defaults.FileName = "one.ini";
        EXPECT_FALSE(set == defaults);
        set.Save("written.ini");
        std::string key = opt_in.paramKey;
        key.resize(20, ' ');
        EXPECT_EQ(ReadFile("written.ini"), plainText + key + "= 1\n");
    }
}

// Each row's key, alone in a file, sets its own flag and no other: a key
// that contains an earlier keyword would be read as that keyword instead.
TEST_F(SeasonQuantityParamsTest, EachKeyReadsIntoItsOwnFlag) {
    for (const SeasonQuantity& row : kSeasonQuantityTable) {
        SCOPED_TRACE(row.paramKey);
        // The value that is not the default.
        const int value = row.optIn ? 1 : 0;
        WriteFile("one.ini", std::string(row.paramKey) + " = " + std::to_string(value) + "\n");
        ParamSet set;
        ASSERT_EQ(set.Load("one.ini"), 1);
        ParamSet expected;
        expected.*row.flag = value;
        expected.FileName = "one.ini";
        EXPECT_TRUE(set == expected);
    }
    EXPECT_EQ(TraceErr(), "");
}

// Save writes one line per row that is not opt-in, and one per opt-in row
// that is set, the key padded to 20 columns, after the other settings and in
// table order; a flag turned from its default reads back so and no other
// changes; equality tells each flag apart.
TEST_F(SeasonQuantityParamsTest, SaveWritesAndLoadReadsEveryFlag) {
    for (const SeasonQuantity& toggled : kSeasonQuantityTable) {
        SCOPED_TRACE(toggled.paramKey);
        const int value = toggled.optIn ? 1 : 0;
        ParamSet saved;
        saved.*toggled.flag = value;
        saved.Save("flags.ini");
        std::istringstream lines(ReadFile("flags.ini"));
        std::string line;
        int count = 0;
        while (std::getline(lines, line)) ++count;
        int flagLines = toggled.optIn ? 1 : 0;
        for (const SeasonQuantity& row : kSeasonQuantityTable) flagLines += row.optIn ? 0 : 1;
        EXPECT_EQ(count, 17 + flagLines);
        const std::string text = ReadFile("flags.ini");
        size_t previous = text.find("InitialDate");
        ASSERT_NE(previous, std::string::npos);
        for (const SeasonQuantity& row : kSeasonQuantityTable) {
            std::string key = row.paramKey;
            if (key.size() < 20) key.resize(20, ' ');
            if (row.optIn && &row != &toggled) {
                EXPECT_EQ(text.find(row.paramKey), std::string::npos) << text;
                continue;
            }
            const std::string expected = key + "= " + std::to_string(saved.*row.flag) + "\n";
            const size_t at = text.find(expected);
            ASSERT_NE(at, std::string::npos) << expected << text;
            EXPECT_GT(at, previous) << row.paramKey << " out of order";
            previous = at;
        }

        ParamSet loaded;
        ASSERT_EQ(loaded.Load("flags.ini"), 1);
        EXPECT_EQ(loaded.*toggled.flag, value);
        EXPECT_TRUE(loaded == saved);
        ParamSet other = loaded;
        other.*toggled.flag = 1 - value;
        EXPECT_FALSE(other == loaded);
    }
}

// A file with every opt-in key and the quality band's among all the others
// reads without the warning of too many keys, and writes them back; a file
// of today's keys and one key too many still draws it.
TEST_F(SeasonQuantityParamsTest, OptInKeysDoNotCountAgainstTheKeyLimit) {
    ParamSet every;
    for (const SeasonQuantity& row : kSeasonQuantityTable) every.*row.flag = 1;
    for (const OptInSwitch& opt_in : kOptInSwitches) every.*opt_in.flag = 1;
    every.Save("every.ini");
    const std::string text = ReadFile("every.ini");
    EXPECT_NE(text.find("ProcQualityBand     = 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nSeason2             = 1\n"), std::string::npos) << text;
    ParamSet loaded;
    ASSERT_EQ(loaded.Load("every.ini"), 1);
    // (Load echoes the date it reads on the error trace, as it always has.)
    EXPECT_EQ(TraceErr().find("too many"), std::string::npos) << TraceErr();
    loaded.FileName = every.FileName;
    EXPECT_TRUE(loaded == every);

    ParamSet plain;
    plain.Save("plain.ini");
    std::string extra = ReadFile("plain.ini");
    for (int k = 0; k < 5; ++k) extra += "Unknown" + std::to_string(k) + " = 1\n";
    WriteFile("extra.ini", extra);
    ParamSet set;
    ASSERT_EQ(set.Load("extra.ini"), 1);
    EXPECT_NE(TraceErr().find("too many or invalid parameters"), std::string::npos);
}

}  // namespace
