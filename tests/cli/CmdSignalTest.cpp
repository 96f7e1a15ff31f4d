// `orvi signal`, run as a program: its printed quantities must be the ones the
// library computes for the same file, bit for bit.
#include "params/SeasonQuantities.h"
#include "season/Detection.h"
#include "season/SeasonFixtures.h"
#include "season/SignalFile.h"
#include "support/TestFolder.h"
#include "trace/TraceStream.h"

#include "CliRunner.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <vector>

using orvi::testing::CliRun;
using orvi::testing::InTempFolder;
using orvi::testing::Orvi;
using orvi::testing::ReadFile;
using orvi::testing::WriteFile;
using namespace season_test;

namespace {

// What the library gives for the file, and the trace text it writes meanwhile.
struct Expected {
    matrix result;
    matrix signal;
    std::string trace_out;
};

Expected Library(const std::string& file, const ParamSet& params = ParamSet()) {
    Expected e;
    TraceCapture capture;
    {
        TraceCapture::Scope scope(capture);
        EXPECT_TRUE(ReadSignalFile(file, e.signal));
        // Every quantity, as --json and --all print them.
        e.result = ProcessSignal(e.signal, params, 0, "", nullptr, true);
    }
    e.trace_out = capture.out_text();
    return e;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void WriteTwoColumnFile(const std::string& name, const matrix& s = RealisticSignal()) {
    std::string text;
    char line[64];
    for (int i = 1; i <= s.rows(); ++i) {
        std::snprintf(line, sizeof line, "%g\t%.6f\n", s(i, 1), s(i, 2));
        text += line;
    }
    WriteFile(name, text);
}

// The value after "Name = " on its line.
double TextValue(const std::string& out, const std::string& name) {
    size_t at = out.find(name + " = ");
    if (at == std::string::npos) return std::nan("");
    return std::strtod(out.c_str() + at + name.size() + 3, nullptr);
}

// The value after "\"Name\": "; NaN for null.
double JsonValue(const std::string& out, const std::string& name, bool* is_null = nullptr) {
    size_t at = out.find("\"" + name + "\": ");
    if (at == std::string::npos) return std::nan("");
    const char* value = out.c_str() + at + name.size() + 4;
    if (is_null) *is_null = std::strncmp(value, "null", 4) == 0;
    return std::strtod(value, nullptr);
}

class CmdSignalTest : public InTempFolder {};

TEST_F(CmdSignalTest, TwoColumnFilePrintsTheEightQuantitiesOfTheLibrary) {
    WriteTwoColumnFile("two.sig");
    Expected expected = Library("two.sig");
    ASSERT_NE(expected.result(1), MISSING_VALUE);
    FlushTraces();
    std::remove("stdout.txt");

    CliRun run = Orvi("signal two.sig");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    int lines = 0;
    for (char c : run.out) lines += c == '\n';
    // The eight; the opt-in quantities only when asked for.
    EXPECT_EQ(lines, 8);
    for (int q = 0; q < kSeasonQuantities; ++q) {
        const std::string name = kSeasonQuantityNames[q];
        if (orvi::kSeasonQuantityTable[q].optIn) {
            EXPECT_EQ(run.out.find(name + " = "), std::string::npos) << name;
            continue;
        }
        EXPECT_TRUE(SameBits(TextValue(run.out, name), expected.result(q + 1))) << name;
    }
    EXPECT_EQ(run.out.substr(0, 11), "BaseLine = ");
    // The trace files are written as the library writes them.
    EXPECT_EQ(ReadFile("stdout.txt"), expected.trace_out);
}

// --all, or a parameter file that asks for an opt-in result, adds the
// opt-in quantities after the eight, with the library's values.
TEST_F(CmdSignalTest, OptInQuantitiesPrintWhenAskedFor) {
    WriteTwoColumnFile("two.sig");
    Expected expected = Library("two.sig");
    const CliRun plain = Orvi("signal two.sig");
    const CliRun all = Orvi("signal two.sig --all");
    ASSERT_EQ(all.status, 0);
    EXPECT_EQ(all.out.substr(0, plain.out.size()), plain.out);
    for (int q = 0; q < kSeasonQuantities; ++q) {
        const std::string name = kSeasonQuantityNames[q];
        EXPECT_TRUE(SameBits(TextValue(all.out, name), expected.result(q + 1))) << name;
    }
    int opt_in = -1;
    for (int q = 0; q < kSeasonQuantities && opt_in < 0; ++q)
        if (orvi::kSeasonQuantityTable[q].optIn) opt_in = q;
    ASSERT_GE(opt_in, 0);
    ParamSet params;
    params.*orvi::kSeasonQuantityTable[opt_in].flag = 1;
    params.Save("p.ini");
    const CliRun one = Orvi("signal two.sig --params p.ini");
    ASSERT_EQ(one.status, 0);
    // The line of that quantity in the --all output.
    const std::string name = std::string(kSeasonQuantityNames[opt_in]) + " = ";
    const size_t at = all.out.find("\n" + name) + 1;
    ASSERT_GT(at, 0u);
    EXPECT_EQ(one.out, plain.out + all.out.substr(at, all.out.find('\n', at) + 1 - at));
}

// Two humps a year: with Season2 in the parameter file the lines of the
// second season follow the first's, "Season2" + name, and the JSON object
// holds every quantity of both, all bit for bit the library's; without it,
// nothing of the second season.
TEST_F(CmdSignalTest, SecondSeasonWhenAskedFor) {
    WriteTwoColumnFile("two.sig", TwoHumpsSignal());
    ParamSet params;
    params.Season2 = 1;
    params.Save("second.ini");
    const Expected expected = Library("two.sig", params);
    const CliRun plain = Orvi("signal two.sig");
    const CliRun text = Orvi("signal two.sig --params second.ini");
    const CliRun json = Orvi("signal two.sig --params second.ini --json");
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(plain.out.find("Season2"), std::string::npos);
    EXPECT_EQ(Orvi("signal two.sig --json").out.find("Season2"), std::string::npos);
    ASSERT_EQ(text.out.rfind(plain.out, 0), 0u);
    for (int q = 0; q < kSeasonQuantities; ++q) {
        const std::string name = std::string(orvi::kSecondSeasonPrefix) + kSeasonQuantityNames[q];
        const double value = expected.result(SeasonEntry(q, 2));
        EXPECT_TRUE(SameBits(JsonValue(json.out, name), value)) << name;
        if (orvi::kSeasonQuantityTable[q].optIn) continue;
        EXPECT_NE(value, MISSING_VALUE) << name;
        EXPECT_TRUE(SameBits(TextValue(text.out, name), value)) << name;
    }
    // The eight lines of each season, the second's after the first's.
    int lines = 0;
    for (char c : text.out) lines += c == '\n';
    EXPECT_EQ(lines, 16);
    EXPECT_NE(text.out.find(plain.out + "Season2BaseLine = "), std::string::npos);
    EXPECT_NEAR(expected.result(SeasonEntry(orvi::SeasonResultEntry("MaxTime") - 1, 2)), kTwoHumpsSecondTop, 10);
}

// A header line is skipped with a notice on standard error; the quantities are
// those of the same file without it.
TEST_F(CmdSignalTest, HeaderLineIsSkippedWithANotice) {
    WriteTwoColumnFile("two.sig");
    WriteFile("head.sig", "day value\n" + ReadFile("two.sig"));
    const CliRun plain = Orvi("signal two.sig");
    ASSERT_EQ(plain.status, 0);
    ASSERT_NE(TextValue(plain.out, "MaxTime"), MISSING_VALUE);
    for (const char* options : {"", " --json"}) {
        SCOPED_TRACE(options);
        const CliRun run = Orvi(std::string("signal head.sig") + options);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "orvi signal: Signal file head.sig : line 1 (\"day value\") is a header, skipped\n");
        EXPECT_EQ(run.out, Orvi(std::string("signal two.sig") + options).out);
    }
}

TEST_F(CmdSignalTest, FifteenColumnFileAsJsonReadsBackBitForBit) {
    SaveSignalFile(RealisticSignal(), "wide.sig");
    Expected expected = Library("wide.sig");
    CliRun run = Orvi("signal wide.sig --json");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.front(), '{');
    EXPECT_EQ(run.out.substr(run.out.size() - 2), "}\n");
    for (int q = 0; q < kSeasonQuantities; ++q) {
        const std::string name = kSeasonQuantityNames[q];
        EXPECT_TRUE(SameBits(JsonValue(run.out, name), expected.result(q + 1))) << name;
    }
}

TEST_F(CmdSignalTest, DumpWritesTheProcessedProfile) {
    SaveSignalFile(RealisticSignal(), "wide.sig");
    Expected expected = Library("wide.sig");
    SaveSignalFile(expected.signal, "expected.sig");
    CliRun run = Orvi("signal --dump out.sig wide.sig");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile("out.sig"), ReadFile("expected.sig"));
    EXPECT_NE(ReadFile("out.sig").find(" 3.000000E+000 "), std::string::npos);  // a mark
}

TEST_F(CmdSignalTest, ParameterFileAndMissingValues) {
    WriteTwoColumnFile("two.sig");
    WriteFile("strict.ini", "HumpampMin = 5\n");
    // Every quantity is missing: one "Name = -9999" line each of the eight
    // (the opt-in ones are not asked for), or one JSON object with every
    // name in table order.
    std::string lines;
    std::string object = "{";
    for (const orvi::SeasonQuantity& q : orvi::kSeasonQuantityTable) {
        if (!q.optIn) lines += std::string(q.name) + " = -9999\n";
        object += std::string(object.size() > 1 ? ", " : "") + "\"" + q.name + "\": -9999";
    }
    object += "}\n";
    CliRun text = Orvi("signal two.sig --params strict.ini");
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, lines);
    CliRun json = Orvi("signal two.sig --params strict.ini --json");
    EXPECT_EQ(json.out, object);
}

TEST_F(CmdSignalTest, FlatStretchesGiveAPlateauEndBetweenItsSamples) {
    // Flat stretches make two interpolation nodes equal: the quadratic through
    // them with the axes swapped has no value there, so the plateau end is
    // taken linearly between the samples that bracket the plateau level.
    const double values[] = {0.2, 0.2, 0.3, 0.3, 0.3, 0.1, 0.1, 0.1,
                             0.5, 0.6, 0.6, 0.6, 0.6, 0.6, 0.6};
    std::string text;
    for (int i = 0; i < 15; ++i) text += std::to_string(5 + 10 * i) + " " + std::to_string(values[i]) + "\n";
    WriteFile("flat.sig", text);
    WriteFile("p.ini", "HumpampMin = 0.1\nGrowthTimeMin = 0\n");
    ParamSet params;
    params.HumpampMin = 0.1;
    params.GrowthTimeMin = 0;
    Expected expected = Library("flat.sig", params);
    ASSERT_TRUE(std::isfinite(expected.result(8)));
    EXPECT_GE(expected.result(8), 5);
    EXPECT_LE(expected.result(8), 145);

    CliRun run = Orvi("signal flat.sig --params p.ini --json");
    EXPECT_EQ(run.status, 0);
    for (int q = 0; q < kSeasonQuantities; ++q) {
        const std::string name = kSeasonQuantityNames[q];
        EXPECT_TRUE(SameBits(JsonValue(run.out, name), expected.result(q + 1))) << name;
    }
}

TEST_F(CmdSignalTest, HelpAndWrongArguments) {
    CliRun help = Orvi("signal --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: orvi signal FILE.sig [--params P.ini] [--dump OUT.sig] [--plot OUT.png] [--json] [--all]\n", 0), 0u);
    EXPECT_NE(Orvi("--help").out.find("  signal "), std::string::npos);

    struct Case {
        const char* arguments;
        const char* message;
    };
    const Case cases[] = {
        {"signal", "orvi signal: no signal file given\n"},
        {"signal a.sig b.sig", "orvi signal: only one signal file can be given\n"},
        {"signal --frobnicate a.sig", "orvi signal: unknown option --frobnicate\n"},
        {"signal a.sig --params", "orvi signal: --params needs a file name\n"},
    };
    for (const Case& c : cases) {
        CliRun run = Orvi(c.arguments);
        EXPECT_EQ(run.status, 2) << c.arguments;
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(CmdSignalTest, FilesThatCannotBeReadOrWrittenFailWithAMessage) {
    WriteTwoColumnFile("two.sig");
    WriteFile("one.sig", "5\n15\n");
    WriteFile("words.sig", "day value\n5 0.2\n15 n/a\n");
    struct Case {
        const char* arguments;
        const char* message;
    };
    const Case cases[] = {
        {"signal nothere.sig", "orvi signal: File error : nothere.sig\n"},
        {"signal one.sig",
         "orvi signal: Signal file one.sig : 1 column(s), at least 2 (day and value) are needed\n"},
        {"signal words.sig",
         "orvi signal: Signal file words.sig : line 3, field 2 (\"n/a\") is not a number\n"},
        {"signal two.sig --params nothere.ini", "orvi signal: cannot read parameter file nothere.ini\n"},
        {"signal two.sig --dump no/such/folder/out.sig",
         "orvi signal: cannot write no/such/folder/out.sig\n"},
    };
    for (const Case& c : cases) {
        CliRun run = Orvi(c.arguments);
        EXPECT_EQ(run.status, 1) << c.arguments;
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_NE(ReadFile("stderr.txt").find("\nFile error : nothere.sig\n"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(CmdSignalTest, PlotDrawsTheFiguresAndKeepsTheQuantities) {
    SaveSignalFile(RealisticSignal(), "wide.sig");
    Expected expected = Library("wide.sig");
    CliRun run = Orvi("signal wide.sig --json --plot fig.png");
    ASSERT_EQ(run.status, 0) << run.err;
    for (int q = 0; q < kSeasonQuantities; ++q) {
        const std::string name = kSeasonQuantityNames[q];
        EXPECT_TRUE(SameBits(JsonValue(run.out, name), expected.result(q + 1))) << name;
    }
    for (const char* file : {"fig-prep.png", "fig-result.png"})
        EXPECT_EQ(ReadFile(file).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << file;

    CliRun nowhere = Orvi("signal wide.sig --plot missing/folder/fig.png");
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_NE(nowhere.err.find("cannot write missing/folder/fig.png"), std::string::npos) << nowhere.err;
}

}  // namespace
