/*
 * Checks how season quantities are turned into text and recognised again from the names of result
 * images. Quantities are numbered from 0 here, while the result matrix is read from 1, so quantity
 * q sits in entry q + 1. The cases cover units, machine-readable lines, lines for a reader and the
 * lookup by title or file name. Numbers outside the range give empty text, and an image that names
 * no quantity gives -1.
 */
#include "season/Detection.h"
#include "season/QuantityText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(QuantityText, UnitsOfTheQuantities) {
    const char* const expected[kSeasonQuantities] = {
        "index", "index", "days",  "index",      "days",       "index",     "days",      "days",
        "days",  "days",  "days",  "index",      "index*days", "index*days", "index/day", "index/day"};
    // A time is a day of the series; SeasonLength is days but a duration.
    const bool time[kSeasonQuantities] = {false, false, true, false, true,  false, true,  true,
                                          true,  true,  false, false, false, false, false, false};
    for (int q = 0; q < kSeasonQuantities; ++q) {
        EXPECT_STREQ(QuantityUnitName(q), expected[q]) << kSeasonQuantityNames[q];
        EXPECT_EQ(QuantityIsTime(q), time[q]) << kSeasonQuantityNames[q];
    }
    // Just below and just above the valid numbers, the name is empty text rather than a null
    // pointer.
    EXPECT_STREQ(QuantityUnitName(-1), "");
    EXPECT_STREQ(QuantityUnitName(kSeasonQuantities), "");
    EXPECT_STREQ(ImageValueUnit(), "index");
}

// The lines orvi point prints: every value in the shortest text that reads
// back as the same double; -9999 for what was not measured.
TEST(QuantityText, LinesReadBackAsTheSameNumbers) {
    matrix result(kSeasonResultSize, 1);
    // Fills every entry with a measured value, so an opt-in line that appears shows 7.5 and its
    // absence cannot be blamed on missing data.
    for (int k = 1; k <= kSeasonResultSize; ++k) result(k) = 7.5;
    // Chosen for the formatting: long fractions, an exponent, a whole number without a decimal
    // point, and the missing value.
    const double values[8] = {0.1804999999998218, 0.18049280951415303, 104.45859872653779, 0.5,
                              193.869993330434,   1e-300,              170,                MISSING_VALUE};
    for (int q = 0; q < 8; ++q) result(q + 1) = values[q];
    const std::string eight =
        "BaseLine = 0.1804999999998218\nOnsetLevel = 0.18049280951415303\n"
        "OnsetTime = 104.45859872653779\nMaxLevel = 0.5\nMaxTime = 193.869993330434\n"
        "PlateauLevel = 1e-300\nPlateauStartTime = 170\nPlateauEndTime = -9999\n";
    ParamSet params;
    EXPECT_EQ(QuantityLines(result, params), eight);
    // An opt-in quantity is printed when its result is asked for, after the eight.
    params.ProcAmplitude = 1;
    EXPECT_EQ(QuantityLines(result, params), eight + "Amplitude = 7.5\n");
    params.ProcAmplitude = 0;
    // The third argument prints the opt-in quantities although their flags are 0.
    const std::string all = QuantityLines(result, params, true);
    // `rfind` from position 0 can match only at the start, so this tests that the eight lines come
    // first.
    EXPECT_EQ(all.rfind(eight, 0), 0u);
    // The newlines on both sides make the match a complete line.
    EXPECT_NE(all.find("\nSenescenceRate = 7.5\n"), std::string::npos);
}

TEST(QuantityText, ValueLinesForAReader) {
    // A missing value is written as a word without a unit, whereas -3 is an ordinary negative
    // number and keeps its unit.
    const struct {
        int q;
        double value;
        const char* line;
    } cases[] = {
        {2, 104.45859872653779, "OnsetTime = 104.45859872653779 days"},
        {1, 0.25, "OnsetLevel = 0.25 index"},
        {7, MISSING_VALUE, "PlateauEndTime = missing"},
        {0, MISSING_VALUE, "BaseLine = missing"},
        {6, -3, "PlateauStartTime = -3 days"},
    };
    for (const auto& c : cases) EXPECT_EQ(QuantityValueLine(c.q, c.value), c.line);
    EXPECT_EQ(QuantityValueLine(kSeasonQuantities, 1), "");
    EXPECT_EQ(QuantityValueLine(-1, 1), "");
}

TEST(QuantityText, QuantityOfAResultImage) {
    // The title is tried first, with padding on either side ignored; the file name counts only
    // when the title names no quantity, with either slash as separator. An unknown name gives -1
    // because 0 already stands for BaseLine.
    const struct {
        const char* title;
        const char* file;
        int q;
    } cases[] = {
        // Titles are right-aligned in 80 characters.
        {"                          Orvi Result results/sahel_:OnsetTime", "x.img", 2},
        {"Orvi Result r_:PlateauStartTime", "", 6},
        {"Orvi Result r_:MaxTime  ", "r_MaxTime.img", 4},
        // Else the file name.
        {"", "/w/results/sahel_PlateauEndTime.img", 7},
        {"NDVI", "results\\s_BaseLine.tif", 0},
        {"", "out/s_MaxLevel.tif", 3},
        // Neither.
        {"", "d01.img", -1},
        {"Orvi Result r_:Nothing", "r_Nothing.img", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(QuantityOfResultImage(c.title, c.file), c.q) << c.title << c.file;
}

}  // namespace
