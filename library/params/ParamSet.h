// Every setting of a detection run, and the keyword file ("*.ini") that holds it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The first image's calendar date. A date that could not be read has ok() false.
using CalendarDate = std::chrono::year_month_day;

// What Load noticed in a parameter file besides the values it took.
struct ParamFileNotes {
    // Entries whose key names a parameter; 0 for a file that holds none (an
    // empty file, or some other kind of file given by mistake).
    int parametersFound = 0;
    // One line per number whose text is not wholly a number of its kind
    // ("inf", "nan", "0,3", "7.5" for a whole number, a number beyond the
    // range): 'KEY holds "TEXT", read as VALUE', KEY spelled as in the file.
    // The value is what the file format gives (the longest number at the
    // start of the text, else 0). Also a SampleRate below 1 and an
    // InitialDate that is no calendar date, which read but cannot be meant.
    std::vector<std::string> doubtfulNumbers;
};

class ParamSet {
public:
    // Defaults, Modified = 0, FileName empty.
    ParamSet();
    // Defaults, then Load(filename), then Modified = 0.
    explicit ParamSet(const char* filename);
    ParamSet(const ParamSet&) = default;
    ParamSet& operator=(const ParamSet&) = default;
    virtual ~ParamSet();

    // Reads a parameter file into the set. Fields whose keyword is absent keep
    // their values. Returns 1 when the file was opened, 0 otherwise (reported on
    // trace_err; a named pipe or a device is not opened). FileName takes the
    // name in both cases; Modified becomes 0. Doubtful numbers and a file
    // without any parameter are reported on trace_err and, when notes is
    // given, in *notes.
    int Load(const char* filename, ParamFileNotes* notes = nullptr);
    // Writes the parameter file: one line per setting, the result flags in
    // the order of the quantity table (25 lines with the eight flags). It is
    // written under a temporary name in the same folder that replaces the
    // file only once complete, so a failed write leaves an existing file as
    // it was. FileName takes the name. On success
    // Modified becomes 0; a file that cannot be written is reported on
    // trace_err and the set stays marked as modified.
    void Save(const char* filename);
    // Resets every field but FileName to its default and marks the set modified.
    void SetDefaults();

    std::string ImageDir;
    std::string WorkDir;
    std::string GenericFileName;
    std::string ListFileName;
    double MissingValue;
    int32_t SmoothWin;
    int32_t PlateauCutOff;
    int32_t SeasonBeginMin;
    int32_t SeasonEndMax;
    int32_t GrowthTimeMin;
    int32_t GrowthTimeMax;
    double ThresholdBegin;
    double ThresholdEnd;
    double HumpampMin;
    int32_t SampleRate;
    int32_t DayOfImage;
    int32_t FirstDaysForLower;
    CalendarDate InitialDate;
    // The result flags: 1 when the whole-map run writes the quantity's
    // image. Each is named by a row of the quantity table
    // (params/SeasonQuantities.h), which reads, writes and defaults them.
    int32_t ProcBaseLine;
    int32_t ProcOnsetLevel;
    int32_t ProcOnsetTime;
    int32_t ProcMaxLevel;
    int32_t ProcMaxTime;
    int32_t ProcPlateauLevel;
    int32_t ProcPlateauStartTime;
    int32_t ProcPlateauEndTime;
    // Optional settings, written to the file only when set (so that a file
    // without them is written as it always was):
    // MaxMissing: how many missing dates a profile may have and still be
    // processed, a count or (MaxMissingIsPercent) a percentage of the
    // series' dates; -1 when not set (the rule of kDefaultMaxMissing dates).
    int32_t MaxMissing;
    int32_t MaxMissingIsPercent;
    // SeasonYearStart: the month and day a season-year begins ("07-01"); 0
    // and 0 when not set. SeasonYearMargin: days of the neighbouring
    // season-years a season-year's profile takes in; -1 when not set.
    int32_t SeasonYearStartMonth;
    int32_t SeasonYearStartDay;
    int32_t SeasonYearMargin;
    // ResultFormat: the format of the whole-map run's results when the run
    // is given none (one of kResultFormat*); kResultFormatDefault when not
    // set (IDA for IDA images, GeoTIFF otherwise).
    int32_t ResultFormat;
    // Opt-in results (0 by default, written to the file only when set).
    int32_t ProcStartOfSeason;
    int32_t ProcEndOfSeason;
    int32_t ProcSeasonLength;
    int32_t ProcAmplitude;
    int32_t ProcSmallIntegral;
    int32_t ProcLargeIntegral;
    int32_t ProcGreenUpRate;
    int32_t ProcSenescenceRate;
    // 1: the whole-map run writes the quality band (GenericFileName +
    // "Quality"), see season/PixelRule.h. Opt-in like the flags above.
    int32_t ProcQualityBand;
    // 1: every result asked for is also given for the second accepted season
    // ("Season2" + its name). Opt-in like the flags above.
    int32_t Season2;
    int32_t Debug;
    int32_t Version;
    int32_t Modified;
    std::string FileName;
};

bool operator==(const ParamSet& a, const ParamSet& b);

// A profile with more missing dates than this is not processed, unless the
// parameters set MaxMissing.
constexpr int kDefaultMaxMissing = 3;
// The most missing dates a profile of `dates` dates may have and still be
// processed: MaxMissing, or its percentage of the dates (rounded down), or
// kDefaultMaxMissing when it is not set.
int MaxMissingDates(const ParamSet& params, int dates);
// The text of MaxMissing as the file holds it ("4", "10%"); "" when not set.
std::string MaxMissingText(const ParamSet& params);
// Reads "4" or "10%" into the set's MaxMissing; false (the set unchanged)
// for any other text, a negative count or a percentage above 100.
bool ParseMaxMissing(const std::string& text, ParamSet& params);
// "07-01" of SeasonYearStart; "" when not set.
std::string SeasonYearStartText(const ParamSet& params);
// Reads "MM-DD" (a month and a day that exists in a leap year) into
// SeasonYearStart; false (the set unchanged) otherwise.
bool ParseSeasonYearStart(const std::string& text, ParamSet& params);
// The values of ResultFormat.
constexpr int32_t kResultFormatDefault = 0;
constexpr int32_t kResultFormatIda = 1;
constexpr int32_t kResultFormatGTiff = 2;
constexpr int32_t kResultFormatCog = 3;
constexpr int32_t kResultFormatNetCdf = 4;
// "IDA", "GTiff", "COG" or "NetCDF" of ResultFormat; "" when not set.
std::string ResultFormatText(const ParamSet& params);
// Reads one of those names (in any case) into ResultFormat; false (the set
// unchanged) for any other text.
bool ParseResultFormat(const std::string& text, ParamSet& params);

// Date of a parameter file: month/day/year with '/' between the numbers (as
// written by Save), or year/month/day when the first number has four digits.
// Two-digit years 00..29 are 2000..2029, 30..99 are 1930..1999. A text that is
// not such a date gives a date whose ok() is false.
CalendarDate ParseParamDate(const std::string& text);
// Month/day/two-digit year without leading zeros ("1/1/00"). Years outside
// 1930..2029 are written with all their digits and at least four ("1/1/0005"),
// so that the text reads back as the same date; a date that is not valid is
// written as "invalid".
std::string FormatParamDate(const CalendarDate& date);
