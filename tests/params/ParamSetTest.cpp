/*
 * Pins down the text format of parameter files through ParamSet: what Save writes, what Load makes
 * of tidy, odd and refused input, and which messages reach the traces. Most loading tests run a
 * table of cases through one cycle: write "p.ini", clear "stderr.txt", load into a fresh set, then
 * compare it with a default set to which the expected changes were applied. Warnings are checked
 * twice, in the ParamFileNotes handed to Load and in the error trace. Later tests cover the
 * optional keys, which Save appends after a fixed block of 25 lines, and the small parsers and
 * formatters for dates and for the limit of missing dates.
 */
#include "params/ParamSet.h"
#include "params/SeasonQuantities.h"
#include "support/TestFolder.h"
#include "trace/TraceStream.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using orvi::testing::InTempFolder;
using orvi::testing::ReadFile;
using orvi::testing::WriteFile;
using namespace std::chrono;

namespace {

// The tests use bare names such as "p.ini" and delete "stderr.txt" from the current folder, so
// they rely on the base class to give them a folder of their own.
class ParamSetTest : public InTempFolder {};

// Save must reproduce this text byte for byte for a default set, odd spacing included. Later tests
// also use it as input and as the prefix that a file with optional settings must begin with. The
// missing value, Debug and Version have no line here: Load knows their keys, but Save does not
// write them.
const char kDefaultFile[] =
    "ImageDir         = \"\"\n"
    "WorkDir          = \"\"\n"
    "GenericFileName  = \"\"\n"
    "ListFileName     = \"\"\n"
    "SmoothWin        = 5\n"
    "PlateauCutOff    = 20\n"
    "SeasonBeginMin   = 1\n"
    "SeasonEndMax     = 365\n"
    "GrowthTimeMin    = 15\n"
    "GrowthTimeMax    = 300\n"
    "ThresholdBegin   = 0.12\n"
    "ThresholdEnd     = 0.25\n"
    "HumpampMin       = 0.3\n"
    "SampleRate       = 10\n"
    "DayOfImage       = 5\n"
    "FirstDaysForLower= 30\n"
    "InitialDate      = 1/1/00\n"
    "ProcBaseLine        = 1\n"
    "ProcOnsetLevel      = 1\n"
    "ProcOnsetTime       = 1\n"
    "ProcMaxLevel        = 1\n"
    "ProcMaxTime         = 1\n"
    "ProcPlateauLevel    = 1\n"
    "ProcPlateauStartTime= 1\n"
    "ProcPlateauEndTime  = 1\n";

TEST_F(ParamSetTest, NewSetHoldsTheDefaults) {
    ParamSet set;
    EXPECT_EQ(set.ImageDir, "");
    EXPECT_EQ(set.MissingValue, -9999.0);
    EXPECT_EQ(set.SmoothWin, 5);
    EXPECT_EQ(set.PlateauCutOff, 20);
    EXPECT_EQ(set.SeasonBeginMin, 1);
    EXPECT_EQ(set.SeasonEndMax, 365);
    EXPECT_EQ(set.GrowthTimeMin, 15);
    EXPECT_EQ(set.GrowthTimeMax, 300);
    // Exact comparison of reals is sound here, because the default and the expected value come
    // from the same decimal literal and no arithmetic lies between them.
    EXPECT_EQ(set.ThresholdBegin, 0.12);
    EXPECT_EQ(set.ThresholdEnd, 0.25);
    EXPECT_EQ(set.HumpampMin, 0.3);
    EXPECT_EQ(set.SampleRate, 10);
    EXPECT_EQ(set.DayOfImage, 5);
    EXPECT_EQ(set.FirstDaysForLower, 30);
    EXPECT_EQ(set.InitialDate, year_month_day(year(2000), January, day(1)));
    // The eight results are asked for, the opt-in ones and the quality band not.
    for (const orvi::SeasonQuantity& quantity : orvi::kSeasonQuantityTable)
        EXPECT_EQ(set.*quantity.flag, quantity.optIn ? 0 : 1) << quantity.paramKey;
    EXPECT_EQ(set.ProcQualityBand, 0);
    EXPECT_EQ(set.Debug, 0);
    EXPECT_EQ(set.Version, 0);
    EXPECT_EQ(set.Modified, 0);
    EXPECT_EQ(set.FileName, "");
}

TEST_F(ParamSetTest, SetDefaultsKeepsTheFileNameAndMarksTheSetModified) {
    ParamSet set;
    set.FileName = "kept.ini";
    set.SmoothWin = 99;
    set.WorkDir = "w";
    // Resets the settings in place. FileName survives so that a later save can still go to the
    // same file, and Modified becomes 1 because the values may now differ from what that file
    // holds.
    set.SetDefaults();
    EXPECT_EQ(set.SmoothWin, 5);
    EXPECT_EQ(set.WorkDir, "");
    EXPECT_EQ(set.FileName, "kept.ini");
    EXPECT_EQ(set.Modified, 1);
    // Equality must hold for a plain copy, since the loading tests below rest on operator==.
    ParamSet copy = set;
    EXPECT_TRUE(copy == set);
}

TEST_F(ParamSetTest, SaveWritesTheTwentyFiveLines) {
    ParamSet set;
    // Modified starts at 1 so that the 0 expected after Save shows that a successful save clears
    // it.
    set.Modified = 1;
    set.Save("defaults.ini");
    EXPECT_EQ(ReadFile("defaults.ini"), kDefaultFile);
    EXPECT_EQ(set.FileName, "defaults.ini");
    EXPECT_EQ(set.Modified, 0);
    // The trace line joins "save" and the file name with no space between them.
    EXPECT_EQ(TraceOut(), "savedefaults.ini\n");
    EXPECT_EQ(TraceErr(), "");
}

TEST_F(ParamSetTest, SaveWritesRealsInShortGeneralForm) {
    ParamSet set;
    // The reals are chosen to reach the exponent form: six significant digits and an exponent of
    // at least three digits. 1234567 has seven digits, so it is written as 1.23457e+006 and would
    // be read back as 1234570. Saving is therefore exact only for reals that fit in six digits.
    set.ThresholdBegin = 1.5e-5;
    set.ThresholdEnd = 1234567.0;
    set.HumpampMin = -0.5;
    set.InitialDate = year_month_day(year(1999), December, day(31));
    set.Save("reals.ini");
    std::string text = ReadFile("reals.ini");
    EXPECT_NE(text.find("ThresholdBegin   = 1.5e-005\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ThresholdEnd     = 1.23457e+006\n"), std::string::npos) << text;
    EXPECT_NE(text.find("HumpampMin       = -0.5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("InitialDate      = 12/31/99\n"), std::string::npos) << text;
}

TEST_F(ParamSetTest, SaveAndLoadGiveTheSameSet) {
    // Nearly every setting gets a value other than its default, so a key that is lost on the way
    // shows up. The reals need at most six significant digits and so survive the text form. The
    // folder names check that spaces and backslashes pass through quotes unchanged, without being
    // treated as escapes.
    ParamSet saved;
    saved.ImageDir = "/data/images with space";
    saved.WorkDir = "C:\\work\\dir";
    saved.GenericFileName = "out_";
    saved.ListFileName = "list.lst";
    saved.SmoothWin = -3;
    saved.PlateauCutOff = 0;
    saved.SeasonBeginMin = 40;
    saved.SeasonEndMax = 300;
    saved.GrowthTimeMin = 20;
    saved.GrowthTimeMax = 2000000000;
    saved.ThresholdBegin = 0.125;
    saved.ThresholdEnd = 2.5e-7;
    saved.HumpampMin = 12.75;
    saved.SampleRate = 16;
    saved.DayOfImage = -8;
    saved.FirstDaysForLower = 45;
    // 2035 lies outside the years that a two-digit form can stand for, 1930 to 2029, so the year
    // is written in full. That is why the echo of the date further down reads 3/7/2035.
    saved.InitialDate = year_month_day(year(2035), March, day(7));
    saved.ProcBaseLine = 0;
    saved.ProcMaxTime = 0;
    saved.ProcPlateauEndTime = 0;
    saved.Modified = 1;
    saved.Save("round.ini");

    // These three settings are not in the saved file. Giving them values other than the defaults
    // shows that Load changes only what the file names and does not reset the rest first. Modified
    // is set so that its clearing can be seen.
    ParamSet loaded;
    loaded.MissingValue = -1.0;
    loaded.Debug = 1;
    loaded.Version = 1;
    loaded.Modified = 1;
    ASSERT_EQ(loaded.Load("round.ini"), 1);

    ParamSet expected = saved;
    expected.MissingValue = -1.0;
    expected.Debug = 1;
    expected.Version = 1;
    EXPECT_TRUE(loaded == expected);
    EXPECT_EQ(loaded.Modified, 0);
    // Only the echo of the date: 25 keys draw no warning.
    EXPECT_EQ(TraceErr(), "3/7/2035\n");
}

TEST_F(ParamSetTest, LoadOfAMissingFileKeepsTheValuesAndRecordsTheName) {
    ParamSet set;
    set.SmoothWin = 11;
    set.Modified = 1;
    // A result of 0 means that the file was not read. The settings stay as they were, yet the name
    // is recorded and Modified is cleared. The message has no line end, so whatever is traced next
    // continues on the same line.
    EXPECT_EQ(set.Load("absent.ini"), 0);
    EXPECT_EQ(set.FileName, "absent.ini");
    EXPECT_EQ(set.SmoothWin, 11);
    EXPECT_EQ(set.Modified, 0);
    EXPECT_EQ(TraceErr(), "Error on parameter file : absent.ini not found program exit ...");

    // The constructor has no return value to report the failure with: the caller gets a set of
    // defaults that carries the name of the absent file.
    ParamSet from_constructor("absent.ini");
    EXPECT_EQ(from_constructor.FileName, "absent.ini");
    EXPECT_EQ(from_constructor.SmoothWin, 5);
}

TEST_F(ParamSetTest, ConstructorFromAFileLoadsIt) {
    WriteFile("c.ini", "SmoothWin = 9\n");
    ParamSet set("c.ini");
    EXPECT_EQ(set.SmoothWin, 9);
    EXPECT_EQ(set.FileName, "c.ini");
    EXPECT_EQ(set.Modified, 0);
}

TEST_F(ParamSetTest, SaveToAFileThatCannotBeCreatedIsReportedAndStaysModified) {
    ParamSet set;
    // Starting from 0 shows that a failed save sets Modified itself and does not merely leave it
    // alone. The name is taken over even though nothing was written, so FileName is no proof that
    // the file exists.
    set.Modified = 0;
    set.Save("no/such/folder/p.ini");
    EXPECT_EQ(set.Modified, 1);
    EXPECT_EQ(set.FileName, "no/such/folder/p.ini");
    EXPECT_EQ(TraceErr(), "Error on parameter file : no/such/folder/p.ini cannot be written\n");
}

// One row of the table below. `expect` makes the same changes to a default set that Load should
// make from `content`, so a setting it leaves out must keep its default. `trace_err` is the whole
// error trace, not a part of it.
struct LoadCase {
    const char* name;
    std::string content;
    std::function<void(ParamSet&)> expect;  // applied to a default set
    std::string trace_err;
};

// Every keyword but LISTFILENAME, one per line (the result flags from the
// quantity table), then `last`.
std::string AllKeywords(const std::string& last) {
    // These lines name 19 keywords. The eight usual result flags make 27, and LISTFILENAME, which
    // each caller places itself, makes 28. The opt-in results in the table add lines too, but they
    // do not count against the limit of keys.
    std::string text =
        "MISSING=1\nHUMPAMPMIN=1\nTHRESHOLDBEGIN=1\nTHRESHOLDEND=1\nSMOOTHWIN=1\n"
        "GROWTHTIMEMIN=1\nDAYOFIMAGE=1\nGROWTHTIMEMAX=1\nSEASONBEGINMIN=1\nSEASONENDMAX=1\n"
        "PLATEAUCUTOFF=1\nSAMPLERATE=1\nFIRSTDAYSFORLOWER=1\nDEBUG=1\nVERSION=1\n"
        "IMAGEDIR=\"i\"\nWORKDIR=\"w\"\nGENERICFILENAME=\"g\"\nINITIALDATE=2/3/04\n";
    for (const orvi::SeasonQuantity& quantity : orvi::kSeasonQuantityTable) {
        // The table holds the keys in mixed case, and they are raised to capitals here. The cast
        // to unsigned char is needed because std::toupper is undefined for negative values other
        // than EOF, which a signed char can hold.
        for (const char* c = quantity.paramKey; *c; ++c)
            text += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
        // The usual results default to 1, so writing 0 makes a flag that was not read show up in
        // the comparison.
        text += "=0\n";
    }
    return text + last;
}

// Mirrors AllKeywords value by value, and the two must be changed together. ListFileName is left
// to the caller, just as its line is.
void AllKeywordValues(ParamSet& s) {
    s.MissingValue = s.HumpampMin = s.ThresholdBegin = s.ThresholdEnd = 1.0;
    s.SmoothWin = s.GrowthTimeMin = s.DayOfImage = s.GrowthTimeMax = s.SeasonBeginMin = 1;
    s.SeasonEndMax = s.PlateauCutOff = s.SampleRate = s.FirstDaysForLower = 1;
    s.Debug = s.Version = 1;
    for (const orvi::SeasonQuantity& quantity : orvi::kSeasonQuantityTable) s.*quantity.flag = 0;
    s.InitialDate = year_month_day(year(2004), February, day(3));
    s.ImageDir = "i";
    s.WorkDir = "w";
    s.GenericFileName = "g";
}

TEST_F(ParamSetTest, LoadReadsOddInputAsTheKeywordCursorDoes) {
    // The rows fix habits that existing files may depend on. A keyword is found anywhere inside a
    // key, and the first in table order wins, so XMISSINGHUMPAMPMIN sets MissingValue. A flag is 1
    // for 1, ONE, yes or on, but 0 for TRUE and 10. An unquoted string runs on to the next quote
    // with line ends turned into spaces, so the SmoothWin line inside it is lost and the default 5
    // stays. A key with nothing after it at the end of the text changes nothing.
    const LoadCase cases[] = {
        {"semicolons separate entries", "SmoothWin=7;PlateauCutOff=9;DEBUG=yes\n",
         [](ParamSet& s) { s.SmoothWin = 7, s.PlateauCutOff = 9, s.Debug = 1; }, ""},
        {"keys ignore case", "smoothwin = 7\n", [](ParamSet& s) { s.SmoothWin = 7; }, ""},
        {"carriage returns are dropped", "SmoothWin = 7\r\nWorkDir = \"w\"\r\nDebug = 1\r\n",
         [](ParamSet& s) { s.SmoothWin = 7, s.WorkDir = "w", s.Debug = 1; }, ""},
        {"flag TRUE is 0", "ProcBaseLine = TRUE\n", [](ParamSet& s) { s.ProcBaseLine = 0; }, ""},
        {"flag 10 is 0", "ProcBaseLine = 10\n", [](ParamSet& s) { s.ProcBaseLine = 0; }, ""},
        {"flag ONE is 1", "Debug = ONE\n", [](ParamSet& s) { s.Debug = 1; }, ""},
        {"flag NONE is 0", "ProcMaxLevel = NONE\n", [](ParamSet& s) { s.ProcMaxLevel = 0; }, ""},
        {"flag words", "Debug = on;Version=Yes\nProcOnsetTime = no\nProcMaxTime = 0\n",
         [](ParamSet& s) { s.Debug = 1, s.Version = 1, s.ProcOnsetTime = 0, s.ProcMaxTime = 0; },
         ""},
        {"unquoted string swallows what follows",
         "WorkDir = C:\\data\nSmoothWin = 7\nGenericFileName = \"g\"\n",
         [](ParamSet& s) { s.WorkDir = "C:\\data SmoothWin = 7 GenericFileName = "; }, ""},
        {"empty quoted string", "ImageDir = \"\"\nSmoothWin = 7\n",
         [](ParamSet& s) { s.ImageDir = "", s.SmoothWin = 7; }, ""},
        {"integer without digits", "SmoothWin = abc\nPlateauCutOff = 9\n",
         [](ParamSet& s) { s.SmoothWin = 0, s.PlateauCutOff = 9; },
         "Warning on parameter file : p.ini : SmoothWin holds \"abc\", read as 0\n"},
        {"real without digits", "HumpampMin = x\nSampleRate = 3\n",
         [](ParamSet& s) { s.HumpampMin = 0.0, s.SampleRate = 3; },
         "Warning on parameter file : p.ini : HumpampMin holds \"x\", read as 0\n"},
        {"unknown key is absorbed", "Foo = 12\nSmoothWin = 7\n",
         [](ParamSet& s) { s.SmoothWin = 7; }, ""},
        {"first keyword in table order wins", "XMISSINGHUMPAMPMIN = 2.5\n",
         [](ParamSet& s) { s.MissingValue = 2.5; }, ""},
        {"reals with exponents and signs", "HumpampMin = -1.5E-3\nThresholdEnd=+.5\nMISSING=-1\n",
         [](ParamSet& s) { s.HumpampMin = -1.5e-3, s.ThresholdEnd = 0.5, s.MissingValue = -1; },
         ""},
        {"integer stops at the first non-digit", "SampleRate = 12.7\n",
         [](ParamSet& s) { s.SampleRate = 12; },
         "Warning on parameter file : p.ini : SampleRate holds \"12.7\", read as 12\n"},
        {"keyword at the end without value", "SmoothWin = 7\nPlateauCutOff =",
         [](ParamSet& s) { s.SmoothWin = 7; }, ""},
        {"flag at the end without value", "SmoothWin = 7\nProcBaseLine = ",
         [](ParamSet& s) { s.SmoothWin = 7; }, ""},
        {"string at the end without value", "WorkDir = ", [](ParamSet&) {}, ""},
        {"date with two-digit year below 30", "InitialDate = 3/15/29\n",
         [](ParamSet& s) { s.InitialDate = year_month_day(year(2029), March, day(15)); },
         "3/15/29\n"},
        {"date with two-digit year from 30", "InitialDate = 03/15/30;SmoothWin=2\n",
         [](ParamSet& s) {
             // Two-digit years split at 30: 29 in the row before becomes 2029, and 30 becomes
             // 1930. The trace echoes the date as it stands in the file, so the leading zero of 03
             // is kept.
             s.InitialDate = year_month_day(year(1930), March, day(15));
             s.SmoothWin = 2;
         },
         "03/15/30\n"},
        {"date with four-digit year", "InitialDate = 12/31/2040\n",
         [](ParamSet& s) { s.InitialDate = year_month_day(year(2040), December, day(31)); },
         "12/31/2040\n"},
        {"unreadable date", "InitialDate = 2/30/01\n",
         [](ParamSet& s) { s.InitialDate = year_month_day{}; },
         "2/30/01\nWarning on parameter file : p.ini : InitialDate holds \"2/30/01\", which is not a date "
         "(MM/DD/YY or YYYY/MM/DD)\n"},
        {"28 keywords ending with a string read 29 keys", AllKeywords("LISTFILENAME=\"l\"\n"),
         [](ParamSet& s) {
             // All 28 values are still taken. A string at the very end makes the reader count one
             // key more, 29, and that alone brings the message about too many parameters.
             AllKeywordValues(s);
             s.ListFileName = "l";
         },
         "2/3/04\ntoo many or invalid parameters\n"},
        {"28 keywords ending with a flag read 28 keys",
         "LISTFILENAME=\"l\"\n" + AllKeywords(""),
         [](ParamSet& s) {
             // Holds the same 28 keywords, with the string first and a flag last. The count stays
             // at 28 and no message appears, so the limit lies between 28 and 29.
             AllKeywordValues(s);
             s.ListFileName = "l";
         },
         "2/3/04\n"},
        {"keys beyond thirty are not read",
         [] {
             // Foo0 to Foo29 use up the thirty keys that are read, though none of them is a
             // keyword. SmoothWin comes thirty-first and keeps its default. Since nothing was
             // recognised, the message that the file holds no parameter follows the one about too
             // many.
             std::string text;
             for (int i = 0; i < 30; ++i) text += "Foo" + std::to_string(i) + ";";
             return text + "SmoothWin = 7\n";
         }(),
         [](ParamSet&) {},
         "too many or invalid parameters\nError on parameter file : p.ini holds no parameter\n"},
        {"a long line is read whole",
         "ImageDir = \"" + std::string(3000, 'a') + "\"\nSmoothWin = 8\n",
         [](ParamSet& s) { s.ImageDir = std::string(3000, 'a'), s.SmoothWin = 8; }, ""},
        {"empty file", "", [](ParamSet&) {}, "Error on parameter file : p.ini holds no parameter\n"},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("p.ini", c.content);
        // Close before removing: on POSIX systems a removed file that is still open goes on taking
        // the writes, and the messages of this case would be missing from the new "stderr.txt".
        // Without the removal, messages of earlier cases could be counted as this one's.
        trace_err.close();
        std::filesystem::remove("stderr.txt");
        ParamSet loaded;
        loaded.Modified = 1;
        // The result is 1 even for an empty file: it says that the file could be read, not that it
        // held any setting.
        EXPECT_EQ(loaded.Load("p.ini"), 1);
        ParamSet expected;
        c.expect(expected);
        expected.FileName = "p.ini";
        expected.Modified = 0;
        EXPECT_TRUE(loaded == expected);
        // These two repeat part of the comparison above for the sake of the output. A failed
        // EXPECT_TRUE on operator== does not say which setting differs, while these print both
        // values.
        EXPECT_EQ(loaded.WorkDir, expected.WorkDir);
        EXPECT_EQ(loaded.SmoothWin, expected.SmoothWin);
        EXPECT_EQ(TraceErr(), c.trace_err);
    }
}

// Numbers whose text is not wholly a number of their kind keep the value the
// format gives (the longest number at the start, else 0) and are noted: which
// key held which text, and what was read.
TEST_F(ParamSetTest, DoubtfulNumbersAreReadAsTheFormatGivesAndNoted) {
    struct Case {
        const char* content;
        std::function<void(ParamSet&)> expect;  // applied to a default set
        std::vector<std::string> notes;
    };
    // Numbers out of range are held at the limit of their type: 99999999999 gives 2147483647, and
    // 1e999 gives the largest double. A decimal comma ends the number, so 1,5 is read as 1 and 0,3
    // as 0. The words inf and nan count as text without a number. The note repeats the key as the
    // file spells it, hence growthTimeMin with a small g.
    const Case cases[] = {
        {"ThresholdBegin = inf\n", [](ParamSet& s) { s.ThresholdBegin = 0; },
         {"ThresholdBegin holds \"inf\", read as 0"}},
        {"ThresholdEnd = nan\nSmoothWin = 3\n", [](ParamSet& s) { s.ThresholdEnd = 0, s.SmoothWin = 3; },
         {"ThresholdEnd holds \"nan\", read as 0"}},
        {"HumpampMin = 0,3\n", [](ParamSet& s) { s.HumpampMin = 0; },
         {"HumpampMin holds \"0,3\", read as 0"}},
        {"HumpampMin = 1e999\n", [](ParamSet& s) { s.HumpampMin = std::numeric_limits<double>::max(); },
         {"HumpampMin holds \"1e999\", read as 1.79769e+308"}},
        {"MISSING = -9999x\n", [](ParamSet& s) { s.MissingValue = -9999; },
         {"MISSING holds \"-9999x\", read as -9999"}},
        {"SmoothWin = 7.5\n", [](ParamSet& s) { s.SmoothWin = 7; },
         {"SmoothWin holds \"7.5\", read as 7"}},
        {"SampleRate = 99999999999\n", [](ParamSet& s) { s.SampleRate = INT32_MAX; },
         {"SampleRate holds \"99999999999\", read as 2147483647"}},
        {"  growthTimeMin   =   ;SmoothWin=4\n", [](ParamSet& s) { s.GrowthTimeMin = 0, s.SmoothWin = 4; },
         {"growthTimeMin holds \"\", read as 0"}},
        {"ThresholdBegin = 1,5\nThresholdEnd = inf\n",
         [](ParamSet& s) { s.ThresholdBegin = 1, s.ThresholdEnd = 0; },
         {"ThresholdBegin holds \"1,5\", read as 1", "ThresholdEnd holds \"inf\", read as 0"}},
        // Plain numbers, separated by spaces, line ends or semicolons: no note.
        {"ThresholdBegin = -1.5E-3;SmoothWin=7;HumpampMin=+.5\tSampleRate = 8\r\n",
         [](ParamSet& s) {
             s.ThresholdBegin = -1.5e-3, s.SmoothWin = 7, s.HumpampMin = 0.5, s.SampleRate = 8;
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        WriteFile("p.ini", c.content);
        trace_err.close();
        std::filesystem::remove("stderr.txt");
        ParamSet loaded;
        ParamFileNotes notes;
        EXPECT_EQ(loaded.Load("p.ini", &notes), 1);
        ParamSet expected;
        c.expect(expected);
        expected.FileName = "p.ini";
        EXPECT_TRUE(loaded == expected);
        // The vectors are compared element by element, so the notes must also come in the order of
        // the lines in the file.
        EXPECT_EQ(notes.doubtfulNumbers, c.notes);
        // A key whose number was doubtful still counts as a parameter found.
        EXPECT_GT(notes.parametersFound, 0);
        // The trace must hold these warnings and nothing else: each note behind the fixed prefix,
        // and no text at all where a row expects no note.
        std::string traced;
        for (const std::string& note : c.notes)
            traced += "Warning on parameter file : p.ini : " + note + "\n";
        EXPECT_EQ(TraceErr(), traced);
    }
}

// Numbers that read well but cannot be meant are noted too, and traced.
TEST_F(ParamSetTest, ValuesThatCannotBeMeantAreNoted) {
    struct Case {
        const char* content;
        std::vector<std::string> notes;
    };
    // In contrast to the test before, these texts are complete numbers or have the shape of a
    // date, and only the value is refused. A sample rate of 1 is the smallest that passes without
    // a note.
    const Case cases[] = {
        {"SampleRate = 0\n", {"SampleRate holds \"0\": the days between two dates must be at least 1"}},
        {"SampleRate = -10\n", {"SampleRate holds \"-10\": the days between two dates must be at least 1"}},
        {"InitialDate = 99/99/99\n", {"InitialDate holds \"99/99/99\", which is not a date (MM/DD/YY or YYYY/MM/DD)"}},
        {"InitialDate = 2/30/2001\nSampleRate = 0\n",
         {"InitialDate holds \"2/30/2001\", which is not a date (MM/DD/YY or YYYY/MM/DD)",
          "SampleRate holds \"0\": the days between two dates must be at least 1"}},
        {"SampleRate = 1\nInitialDate = 12/31/99\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        WriteFile("p.ini", c.content);
        trace_err.close();
        std::filesystem::remove("stderr.txt");
        ParamSet loaded;
        ParamFileNotes notes;
        EXPECT_EQ(loaded.Load("p.ini", &notes), 1);
        EXPECT_EQ(notes.doubtfulNumbers, c.notes);
        // The trace is searched rather than compared whole, because reading InitialDate also
        // echoes the date there, even in the row that expects no note.
        for (const std::string& note : c.notes)
            EXPECT_NE(TraceErr().find("Warning on parameter file : p.ini : " + note + "\n"), std::string::npos)
                << TraceErr();
    }
}

TEST_F(ParamSetTest, NotesCountTheParametersFound) {
    ParamSet saved;
    saved.Save("saved.ini");
    struct Case {
        const char* name;
        std::string content;
        int found;
    };
    // The 25 of the first row are the lines Save writes for a default set. In the third row the
    // literal is split after \x7f because a hex escape takes in every hex digit that follows, and
    // the E of ELF would become part of it.
    const Case cases[] = {
        {"a file written by Save", ReadFile("saved.ini"), 25},
        {"an empty file", "", 0},
        {"text without any parameter", "\x7f" "ELF\x02\x01 binary = data; more\n", 0},
        {"one parameter among other text", "hello\nSmoothWin = 3\nworld = 1\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("p.ini", c.content);
        trace_err.close();
        std::filesystem::remove("stderr.txt");
        ParamSet loaded;
        ParamFileNotes notes;
        // No count can be -1, so the check below also shows that Load writes the field when it
        // finds nothing.
        notes.parametersFound = -1;
        EXPECT_EQ(loaded.Load("p.ini", &notes), 1);
        EXPECT_EQ(notes.parametersFound, c.found);
        EXPECT_EQ(TraceErr().find("p.ini holds no parameter") != std::string::npos, c.found == 0);
    }
    ParamSet absent;
    ParamFileNotes notes;
    notes.parametersFound = -1;
    // For an absent file the count is set to 0 as well. Only the result of Load tells this apart
    // from a file that was read but holds no parameter, where it is 1.
    EXPECT_EQ(absent.Load("absent.ini", &notes), 0);
    EXPECT_EQ(notes.parametersFound, 0);
}

// A named pipe is not opened (the reader would wait for a writer for ever),
// nor a device.
TEST_F(ParamSetTest, LoadRefusesANamedPipeOrADevice) {
    ASSERT_EQ(::mkfifo("pipe.ini", 0600), 0);
    for (const char* name : {"pipe.ini", "/dev/zero"}) {
        SCOPED_TRACE(name);
        trace_err.close();
        std::filesystem::remove("stderr.txt");
        ParamSet set;
        set.SmoothWin = 11;
        // To the caller a refused file looks like a missing one: the result is 0 and the settings
        // stay. The trace carries two messages, the reason with the kind of file and then the
        // usual "not found".
        EXPECT_EQ(set.Load(name), 0);
        EXPECT_EQ(set.SmoothWin, 11);
        const std::string err = TraceErr();
        EXPECT_NE(err.find(std::string(name) + " is a "), std::string::npos) << err;
        EXPECT_NE(err.find("Error on parameter file : " + std::string(name) + " not found"),
                  std::string::npos)
            << err;
    }
}

// A parameter file the user has write-protected is not replaced; a file that
// is replaced keeps its permissions.
TEST_F(ParamSetTest, SaveKeepsWriteProtectionAndPermissions) {
    namespace fs = std::filesystem;
    WriteFile("locked.ini", "SmoothWin = 3\n");
    fs::permissions("locked.ini", fs::perms::owner_read | fs::perms::group_read);
    ParamSet set;
    set.Save("locked.ini");
    // The set counts as unsaved after the refusal, and the old content must still be there in
    // full, not cut short.
    EXPECT_EQ(set.Modified, 1);
    EXPECT_EQ(ReadFile("locked.ini"), "SmoothWin = 3\n");
    EXPECT_EQ(TraceErr(), "Error on parameter file : locked.ini cannot be written\n");

    WriteFile("shared.ini", "SmoothWin = 3\n");
    // Mode 0664 includes write access for the group, which a newly created file lacks under the
    // common umask 022. A save that replaced the file without carrying over its mode would be
    // noticed here.
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::group_write;
    fs::permissions("shared.ini", mode);
    set.Save("shared.ini");
    EXPECT_EQ(set.Modified, 0);
    // Searching backwards from position 0 can match only at the start, so this means "begins with
    // ImageDir", the first key Save writes, and the old SmoothWin line is gone.
    EXPECT_EQ(ReadFile("shared.ini").rfind("ImageDir", 0), 0u);
    EXPECT_EQ(fs::status("shared.ini").permissions() & fs::perms::all, mode);
}

TEST_F(ParamSetTest, DateTextRoundTrips) {
    struct Case {
        const char* text;
        year_month_day date;
        const char* written;
    };
    // Years from 1930 to 2029 are written with two digits and others in full, so 2024 becomes 24
    // while 1850 stays. Leading zeros and the year-first order are accepted on reading but not
    // kept on writing. What is written must always parse to the same date again.
    const Case cases[] = {
        {"1/1/00", year_month_day(year(2000), January, day(1)), "1/1/00"},
        {"01/01/2000", year_month_day(year(2000), January, day(1)), "1/1/00"},
        {"2/29/96", year_month_day(year(1996), February, day(29)), "2/29/96"},
        {"10/5/1850", year_month_day(year(1850), October, day(5)), "10/5/1850"},
        {"2024/07/14", year_month_day(year(2024), July, day(14)), "7/14/24"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseParamDate(c.text), c.date);
        EXPECT_EQ(FormatParamDate(c.date), c.written);
        EXPECT_EQ(ParseParamDate(FormatParamDate(c.date)), c.date);
    }
    // The last entry is the word FormatParamDate writes for a date that is none. It must not
    // parse, so that such a date, once saved, is not read back as a real one.
    for (const char* bad : {"", "1/1", "13/1/00", "1/32/00", "a/b/c", "1/1/00x", "invalid"})
        EXPECT_FALSE(ParseParamDate(bad).ok()) << bad;
    // The braces zero the fields, and month 0 makes the date not ok(). Without them the fields
    // would be left unset.
    EXPECT_EQ(FormatParamDate(year_month_day{}), "invalid");
}

}  // namespace

namespace {

// The optional settings: read, checked, written only when set, and never
// taken for the missing value.
TEST_F(ParamSetTest, OptionalSettingsAreReadCheckedAndWrittenOnlyWhenSet) {
    struct Case {
        const char* content;
        int maxMissing, percent, month, day, margin;
        std::vector<std::string> notes;
    };
    // Unset is -1 for the limit and the margin, where 0 is a valid value, and 0 for month and day,
    // where it is not. MaxMissing and MaxNoDataDates set the same limit. 02-29 is accepted
    // although most years lack it, while 04-31 is refused. A refused value leaves the setting
    // unset, and the file still loads.
    const Case cases[] = {
        {"MaxMissing = 4\n", 4, 0, 0, 0, -1, {}},
        {"MaxNoDataDates = 10%\nSeasonYearStart = 07-01\nSeasonYearMargin = 30\n", 10, 1, 7, 1, 30, {}},
        {"SeasonYearStart = 02-29\n", -1, 0, 2, 29, -1, {}},
        {"MaxMissing = -2\n", -1, 0, 0, 0, -1,
         {"MaxMissing holds \"-2\", which is neither a count of dates (4) nor a percentage of them (10%): not used"}},
        {"MaxMissing = 150%\n", -1, 0, 0, 0, -1,
         {"MaxMissing holds \"150%\", which is neither a count of dates (4) nor a percentage of them (10%): not used"}},
        {"SeasonYearStart = 7/1\n", -1, 0, 0, 0, -1,
         {"SeasonYearStart holds \"7/1\", which is not a month and day (MM-DD): not used"}},
        {"SeasonYearStart = 04-31\n", -1, 0, 0, 0, -1,
         {"SeasonYearStart holds \"04-31\", which is not a month and day (MM-DD): not used"}},
        {"SeasonYearMargin = 400\n", -1, 0, 0, 0, -1,
         {"SeasonYearMargin holds \"400\", which is not a number of days from 0 to 366: not used"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        WriteFile("p.ini", c.content);
        ParamSet loaded;
        ParamFileNotes notes;
        ASSERT_EQ(loaded.Load("p.ini", &notes), 1);
        EXPECT_EQ(notes.doubtfulNumbers, c.notes);
        EXPECT_EQ(loaded.MissingValue, -9999.0);  // "MaxMissing" is not "Missing"
        EXPECT_EQ(loaded.MaxMissing, c.maxMissing);
        EXPECT_EQ(loaded.MaxMissingIsPercent, c.percent);
        EXPECT_EQ(loaded.SeasonYearStartMonth, c.month);
        EXPECT_EQ(loaded.SeasonYearStartDay, c.day);
        EXPECT_EQ(loaded.SeasonYearMargin, c.margin);
        // Written back after the result flags, and read back the same.
        loaded.Save("back.ini");
        const std::string text = ReadFile("back.ini");
        EXPECT_EQ(text.rfind(kDefaultFile, 0), 0u);
        // Whichever of the two names was read, Save writes MaxNoDataDates. A refused or absent
        // setting gets no line.
        EXPECT_EQ(text.find("MaxNoDataDates") != std::string::npos, c.maxMissing >= 0);
        EXPECT_EQ(text.find("SeasonYearStart") != std::string::npos, c.month > 0);
        EXPECT_EQ(text.find("SeasonYearMargin") != std::string::npos, c.margin >= 0);
        ParamSet back("back.ini");
        // The two sets were loaded from different files. With the names made equal, the comparison
        // is about the settings alone.
        back.FileName = loaded.FileName;
        EXPECT_TRUE(back == loaded);
    }
    ParamSet set;
    set.MaxMissing = 10;
    set.MaxMissingIsPercent = 1;
    set.SeasonYearStartMonth = 7;
    set.SeasonYearStartDay = 1;
    set.SeasonYearMargin = 30;
    set.Save("all.ini");
    EXPECT_EQ(ReadFile("all.ini"), std::string(kDefaultFile) +
                                       "MaxNoDataDates   = 10%\nSeasonYearStart  = 07-01\nSeasonYearMargin = 30\n");
    // A reader that knows none of the optional settings takes a key for the
    // first of its keywords the key holds: no key written for an optional
    // setting may hold one, or that reader would change a setting it knows.
    const char* olderKeywords[] = {"MISSING",      "HUMPAMPMIN",     "THRESHOLDBEGIN",   "THRESHOLDEND",
                                   "SMOOTHWIN",    "GROWTHTIMEMIN",  "DAYOFIMAGE",       "GROWTHTIMEMAX",
                                   "SEASONBEGINMIN", "SEASONENDMAX", "PLATEAUCUTOFF",    "SAMPLERATE",
                                   "FIRSTDAYSFORLOWER", "DEBUG",     "VERSION",          "PROCBASELINE",
                                   "PROCONSETLEVEL", "PROCONSETTIME", "PROCMAXLEVEL",    "PROCMAXTIME",
                                   "PROCPLATEAULEVEL", "PROCPLATEAUSTARTTIME", "PROCPLATEAUENDTIME",
                                   "IMAGEDIR",     "WORKDIR",        "GENERICFILENAME",  "LISTFILENAME",
                                   "INITIALDATE"};
    // Every opt-in result and switch too.
    for (const orvi::SeasonQuantity& quantity : orvi::kSeasonQuantityTable) set.*quantity.flag = 1;
    // With everything switched on, Save writes each optional key it knows, so the search below
    // covers them all. The usual flags are already 1 by default, which keeps the first 25 lines
    // equal to kDefaultFile.
    for (const orvi::OptInSwitch& opt_in : orvi::kOptInSwitches) set.*opt_in.flag = 1;
    set.ResultFormat = kResultFormatNetCdf;
    set.Save("everything.ini");
    const std::string everything = ReadFile("everything.ini");
    ASSERT_EQ(everything.rfind(kDefaultFile, 0), 0u);
    // Only the text after the fixed block is examined, since the usual keys there are themselves
    // keywords.
    std::istringstream added(everything.substr(std::string(kDefaultFile).size()));
    int addedLines = 0;
    for (std::string line; std::getline(added, line);) {
        // Only the part before the equals sign matters, raised to capitals like the list.
        // MaxMissing would fail here, as MAXMISSING contains MISSING, while MaxNoDataDates passes.
        std::string key = line.substr(0, line.find('='));
        for (char& ch : key) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        for (const char* word : olderKeywords) EXPECT_EQ(key.find(word), std::string::npos) << line << " holds " << word;
        ++addedLines;
    }
    // The 4 are MaxNoDataDates, SeasonYearStart, SeasonYearMargin and ResultFormat. Of the
    // results, 8 already stand in the fixed block, and each switch adds one line. The count guards
    // the loop above: a key that Save left out would otherwise go unchecked.
    EXPECT_EQ(addedLines, 4 + orvi::kSeasonQuantityCount - 8 + static_cast<int>(std::size(orvi::kOptInSwitches)));
}

// The result format a run takes when it is given none: read in any case,
// refused with a note when it names no format, written only when set, under
// its own name.
TEST_F(ParamSetTest, ResultFormatIsReadCheckedAndWrittenOnlyWhenSet) {
    const struct {
        const char* content;
        int32_t format;
        const char* written;  // the line Save writes, "" for none
        std::vector<std::string> notes;
    } cases[] = {
        {"", kResultFormatDefault, "", {}},
        {"ResultFormat = NetCDF\n", kResultFormatNetCdf, "ResultFormat     = NetCDF", {}},
        {"ResultFormat = netcdf\n", kResultFormatNetCdf, "ResultFormat     = NetCDF", {}},
        {"ResultFormat = GTiff\n", kResultFormatGTiff, "ResultFormat     = GTiff", {}},
        {"ResultFormat = cog\n", kResultFormatCog, "ResultFormat     = COG", {}},
        {"ResultFormat = IDA\n", kResultFormatIda, "ResultFormat     = IDA", {}},
        {"ResultFormat = GeoJSON\n", kResultFormatDefault, "",
         {"ResultFormat holds \"GeoJSON\", which is not IDA, GTiff, COG or NetCDF: not used"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        WriteFile("p.ini", std::string(kDefaultFile) + c.content);
        ParamSet loaded;
        ParamFileNotes notes;
        ASSERT_EQ(loaded.Load("p.ini", &notes), 1);
        EXPECT_EQ(notes.doubtfulNumbers, c.notes);
        EXPECT_EQ(loaded.ResultFormat, c.format);
        // The other settings are read as without the key.
        ParamSet plain;
        WriteFile("plain.ini", kDefaultFile);
        ASSERT_EQ(plain.Load("plain.ini"), 1);
        // Format and file name are the only differences allowed between the two sets, so both are
        // copied over before comparing.
        plain.ResultFormat = loaded.ResultFormat;
        plain.FileName = loaded.FileName;
        EXPECT_TRUE(plain == loaded);
        loaded.Save("back.ini");
        const std::string text = ReadFile("back.ini");
        // The whole file is compared: the default text plus at most the one format line, with
        // nothing else added.
        EXPECT_EQ(text, std::string(kDefaultFile) + (*c.written ? std::string(c.written) + "\n" : ""));
        ParamSet back("back.ini");
        back.FileName = loaded.FileName;
        EXPECT_TRUE(back == loaded);
    }
}

// A file with all the usual keys and the optional ones reads every one of
// them (the optional keys do not count against the limit of keys).
TEST_F(ParamSetTest, OptionalSettingsAfterAFullFileAreRead) {
    WriteFile("p.ini", std::string(kDefaultFile) + "MaxMissing = 5\nSeasonYearMargin = 20\nSeasonYearStart = 09-15\n");
    // The constructor gives no result to check, so the settings themselves show that the file was
    // read to its end.
    ParamSet loaded("p.ini");
    EXPECT_EQ(loaded.MaxMissing, 5);
    EXPECT_EQ(loaded.SeasonYearMargin, 20);
    EXPECT_EQ(loaded.SeasonYearStartMonth, 9);
    EXPECT_EQ(TraceErr().find("too many"), std::string::npos) << TraceErr();
}

TEST(MaxMissingRule, CountOrPercentageOfTheDates) {
    struct Case {
        const char* text;
        int dates;
        int allowed;
    };
    // A null text leaves the limit unset, which allows 3 dates whatever their number, even 0.
    // Percentages are rounded down: 10% of 36 is 3.6 and allows 3, and 50% of 5 is 2.5 and allows
    // 2.
    const Case cases[] = {
        {nullptr, 36, 3}, {nullptr, 0, 3},  {"0", 36, 0},   {"7", 36, 7},
        {"10%", 36, 3},   {"10%", 40, 4},   {"50%", 5, 2},  {"100%", 12, 12}, {"0%", 36, 0},
    };
    for (const Case& c : cases) {
        ParamSet set;
        if (c.text) {
            ASSERT_TRUE(ParseMaxMissing(c.text, set)) << c.text;
        }
        EXPECT_EQ(MaxMissingDates(set, c.dates), c.allowed) << (c.text ? c.text : "unset") << " of " << c.dates;
    }
    ParamSet set;
    // One set is used for every bad text, so the check after the loop shows that no refused text
    // changed the limit. A space before the percent sign and a fraction are refused too, as is
    // anything above 100%.
    for (const char* bad : {"", "%", "-1", "1.5", "ten", "101%", "4 %"}) EXPECT_FALSE(ParseMaxMissing(bad, set)) << bad;
    EXPECT_EQ(set.MaxMissing, -1);
}

}  // namespace
