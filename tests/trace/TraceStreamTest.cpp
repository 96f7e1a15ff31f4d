/*
 * Checks what trace streams put in their files and hand to the progress sink, and how they report
 * a file that cannot be opened or grown. Tests in the fixture write through a stream, flush or
 * close it, and only then read the file, because text may still be buffered until that point. A
 * test that wants a sink points the global CurrentProgDlg at a local object and clears it before
 * that object goes away. The size-limit cases run in child processes and answer through exit code
 * and console text.
 */
#include "support/TestFolder.h"
#include "trace/TraceStream.h"

#include <sys/resource.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <thread>
#include <vector>

using orvi::testing::InTempFolder;
using orvi::testing::ReadFile;
namespace fs = std::filesystem;

namespace {

// Copies each text into its own entry, so the number of entries is the number of calls the stream
// made.
struct RecordingSink : ProgressTextSink {
    std::vector<std::string> texts;
    void AppendText(const char* text) override { texts.emplace_back(text); }
};

class TraceStreamTest : public InTempFolder {};

// Neither constructing a stream nor closing an unwritten one may create a file; the first write
// does. Here only trace_out is written to.
TEST_F(TraceStreamTest, NoWriteCreatesNoFile) {
    TraceStream unused("never.txt");
    trace_out << "only out\n";
    FlushTraces();
    EXPECT_FALSE(fs::exists("never.txt"));
    EXPECT_FALSE(fs::exists("stderr.txt"));
    EXPECT_EQ(ReadFile("stdout.txt"), "only out\n");
}

// Opening must append rather than truncate, both for text left by an earlier run and when a write
// reopens a closed stream.
TEST_F(TraceStreamTest, AppendsToExistingTextAndAfterClose) {
    orvi::testing::WriteFile("stdout.txt", "first run\n");
    trace_out << "second " << 2 << "\n";
    trace_out.close();
    EXPECT_FALSE(trace_out.is_open());
    trace_out << "after close";
    EXPECT_TRUE(trace_out.is_open());
    EXPECT_EQ(TraceOut(), "first run\nsecond 2\nafter close");
}

// The file and the sink get different texts for the same number. The file has six significant
// digits and a three-digit exponent, so 1234567.0 becomes 1.23457e+006, while the sink gets whole
// digits and 0.5 shows as 0. An unsigned int reaches the sink as a signed 32-bit value: 3000000000
// - 4294967296 = -1294967296. An empty `shown` means the sink text is not compared.
TEST_F(TraceStreamTest, FileAndSinkTextOfEveryOperandKind) {
    RecordingSink sink;
    CurrentProgDlg = &sink;
    struct Case {
        std::function<void()> write;
        std::string file;
        std::string shown;
    };
    const Case cases[] = {
        {[] { trace_err << "text"; }, "text", "text"},
        {[] { trace_err << std::string("string"); }, "string", "string"},
        {[] { trace_err << -42; }, "-42", "-42"},
        {[] { trace_err << 1234567890123L; }, "1234567890123", "1234567890123"},
        {[] { trace_err << 3000000000u; }, "3000000000", "-1294967296"},
        {[] { trace_err << 7ul; }, "7", "7"},
        {[] { trace_err << 1234567.0; }, "1.23457e+006", "1234567"},
        {[] { trace_err << 0.5; }, "0.5", "0"},
        {[] { trace_err << 0.25f; }, "0.25", "0"},
        {[] { trace_err << 1.5e-5; }, "1.5e-005", "0"},
        {[] { trace_err << -2.5e123; }, "-2.5e+123", ""},
        {[] { trace_err << 100000.0; }, "100000", "100000"},
    };
    std::string expected_file;
    for (const Case& c : cases) {
        size_t before = sink.texts.size();
        c.write();
        expected_file += c.file;
        // One operand must give exactly one sink call; stopping here also keeps back() from being
        // called on an empty vector.
        ASSERT_EQ(sink.texts.size(), before + 1) << c.file;
        if (!c.shown.empty()) {
            EXPECT_EQ(sink.texts.back(), c.shown) << c.file;
        }
    }
    CurrentProgDlg = nullptr;
    EXPECT_EQ(TraceErr(), expected_file);
}

// DBL_MAX is about 1.8e308 and so has 309 digits before the point, which the sink must get without
// truncation. The two file texts run together because nothing is written between them.
TEST_F(TraceStreamTest, SinkTextOfHugeValuesIsWhole) {
    RecordingSink sink;
    CurrentProgDlg = &sink;
    trace_out << DBL_MAX << static_cast<double>(FLT_MAX);
    CurrentProgDlg = nullptr;
    ASSERT_EQ(sink.texts.size(), 2u);
    EXPECT_EQ(sink.texts[0].size(), 309u);  // every digit of 1.79e308
    EXPECT_EQ(sink.texts[1], "340282346638528859811704183484516925440");
    EXPECT_EQ(TraceOut(), "1.79769e+308" "3.40282e+038");
}

// The sink exists but is never assigned to CurrentProgDlg, so it must stay empty while the file
// still gets the text.
TEST_F(TraceStreamTest, WithoutSinkNothingIsShown) {
    RecordingSink sink;
    trace_out << "quiet" << 1.0;
    EXPECT_TRUE(sink.texts.empty());
    EXPECT_EQ(TraceOut(), "quiet1");
}

// A copy shares the open file and its buffer with the original: the letters keep their writing
// order, and closing the original alone also brings out the copy's "b".
TEST_F(TraceStreamTest, CopyWritesToTheSameStream) {
    TraceStream original("copy.txt");
    original << "a";
    TraceStream copy(original);
    copy << "b";
    original << "c";
    original.close();
    EXPECT_EQ(ReadFile("copy.txt"), "abc");
}

TEST_F(TraceStreamTest, OpenWithNameSwitchesFile) {
    TraceStream stream("one.txt");
    stream << "1";
    stream.close();
    stream.open("two.txt");
    stream << "2";
    stream.close();
    EXPECT_EQ(ReadFile("one.txt"), "1");
    EXPECT_EQ(ReadFile("two.txt"), "2");
}

// The parent folder "sub/missing" does not exist, so opening fails. The sink must still get one
// call for each of the three operands.
TEST_F(TraceStreamTest, UnwritableFolderDropsTextButSinkStillSees) {
    fs::create_directory("sub");
    TraceStream stream("sub/missing/x.txt");
    RecordingSink sink;
    CurrentProgDlg = &sink;
    ::testing::internal::CaptureStderr();
    stream << "lost" << 3;
    stream << "lost again\n";
    const std::string console = ::testing::internal::GetCapturedStderr();
    CurrentProgDlg = nullptr;
    EXPECT_EQ(sink.texts, (std::vector<std::string>{"lost", "3", "lost again\n"}));
    // Reported once, with the file and the reason.
    EXPECT_EQ(console,
              "Orvi: cannot write the trace file \"sub/missing/x.txt\": No such file or "
              "directory; its text is lost from here on\n");
}

// A folder cannot be opened for writing. The close between the two writes must not make the second
// one report the failure again.
TEST_F(TraceStreamTest, FileThatCannotBeOpenedIsReportedOnce) {
    fs::create_directory("a folder");
    TraceStream stream("a folder");
    ::testing::internal::CaptureStderr();
    stream << "x";
    stream.close();
    stream << "y";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Orvi: cannot write the trace file \"a folder\": Is a directory; its text is "
              "lost from here on\n");
}

// Over a file-size limit the write fails instead of the process being killed,
// and the loss is reported once on the console. Run in a child process, which
// alone gets the limit.
void WriteBeyondFileSizeLimit() {
    IgnoreFileSizeSignal();
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    TraceStream stream("limited.txt");
    const std::string line(100, 'x');
    // 100 rounds of 101 bytes make 10100 bytes, well over the limit of 4096.
    for (int k = 0; k < 100; ++k) stream << line << "\n";
    stream.close();
    // Code 3 means the process survived and the file kept within the limit; 4 means it grew past
    // it.
    std::exit(ReadFile("limited.txt").size() <= 4096 ? 3 : 4);
}

// Text still buffered at the end of the process is flushed and checked by the
// stream's destruction.
void LeaveTextBeyondFileSizeLimitAtExit() {
    IgnoreFileSizeSignal();
    const rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    // Static, because std::exit destroys static objects but not automatic ones; a plain local
    // would never reach its destructor.
    static TraceStream stream("limited.txt");
    stream << std::string(200, 'x');
    std::exit(3);
}

// The pattern is anchored at both ends, so a second report or any other console output fails the
// match.
TEST_F(TraceStreamTest, FileSizeLimitIsReportedNotFatal) {
    const char* message =
        "^Orvi: cannot write the trace file \"limited.txt\": File too large; its text is lost "
        "from here on\n$";
    EXPECT_EXIT(WriteBeyondFileSizeLimit(), ::testing::ExitedWithCode(3), message);
    // The stream appends, so the second child needs the first one's file gone to start from an
    // empty one.
    fs::remove("limited.txt");
    EXPECT_EXIT(LeaveTextBeyondFileSizeLimitAtExit(), ::testing::ExitedWithCode(3), message);
}

// The file text of a number is "%g" (C locale) with the exponent widened to
// three digits, whatever the value.
TEST(TraceNumberText, IsThePrintfTextWithThreeDigitExponents) {
    // The fixed seed makes a failing value come up again on the next run.
    std::mt19937_64 random(5);
    std::vector<double> values = {0.0, -0.0, 1.0, 0.1, 123456.5, 999999.5, 1e-5, 9.999995e-5,
                                  DBL_MAX, DBL_MIN, 4.9e-324, -1e100, 1e6, 999999.4,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    for (int k = 0; k < 20000; ++k) {
        // Raw random bits cover the whole exponent range, including subnormals and NaNs. The
        // second value takes the top 53 bits as a fraction in [0, 1) and scales it to [0, 1000),
        // where numbers mostly print without an exponent.
        const uint64_t bits = random();
        double x;
        std::memcpy(&x, &bits, sizeof x);
        values.push_back(x);
        values.push_back(std::ldexp(static_cast<double>(bits >> 11), -53) * 1e3);
    }
    for (double x : values) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%g", x);
        std::string text = expected;
        const size_t e = text.find('e');
        // e + 2 skips the letter and the sign. "1e-05" has two digits left and becomes "1e-005";
        // "1e+100" has three and stays, as do texts without an 'e' such as "inf".
        if (e != std::string::npos && text.size() - (e + 2) == 2) text.insert(e + 2, "0");
        ASSERT_EQ(trace_number_text(x), text) << x;
        char buffer[kTraceNumberTextSize];
        ASSERT_EQ(std::string(buffer, trace_number_text(x, buffer)), text);
    }
}

// "%g" switches to an exponent below 1e-4, so 1e-4 itself stays in fixed notation while 9.99999e-5
// does not.
TEST(TraceNumberText, ThreeDigitExponents) {
    EXPECT_EQ(trace_number_text(1.5e6), "1.5e+006");
    EXPECT_EQ(trace_number_text(1e-4), "0.0001");
    EXPECT_EQ(trace_number_text(9.99999e-5), "9.99999e-005");
    EXPECT_EQ(trace_number_text(-9999.0), "-9999");
    EXPECT_EQ(trace_number_text(1e300), "1e+300");
}

}  // namespace

namespace {

// Releasing in the middle of a scope must write the kept text first and send later text straight
// to the stream, although the scope is still alive. The inner block ends the scope before the
// checks, so its end must neither lose nor repeat text.
TEST_F(TraceStreamTest, ReleaseActiveWritesKeptTextAndEndsCapture) {
    TraceCapture capture;
    {
        TraceCapture::Scope scope(capture);
        trace_err << "kept " << 1 << "\n";
        TraceCapture::ReleaseActive();
        trace_err << "direct\n";
    }
    EXPECT_TRUE(capture.empty());
    EXPECT_EQ(TraceErr(), "kept 1\ndirect\n");
}

}  // namespace
