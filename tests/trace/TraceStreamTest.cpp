#include "support/TestFolder.h"
#include "trace/TraceStream.h"

#include <cfloat>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

using orvi::testing::InTempFolder;
using orvi::testing::ReadFile;
namespace fs = std::filesystem;

namespace {

struct RecordingSink : ProgressTextSink {
    std::vector<std::string> texts;
    void AppendText(const char* text) override { texts.emplace_back(text); }
};

class TraceStreamTest : public InTempFolder {};

TEST_F(TraceStreamTest, NoWriteCreatesNoFile) {
    TraceStream unused("never.txt");
    trace_out << "only out\n";
    FlushTraces();
    EXPECT_FALSE(fs::exists("never.txt"));
    EXPECT_FALSE(fs::exists("stderr.txt"));
    EXPECT_EQ(ReadFile("stdout.txt"), "only out\n");
}

TEST_F(TraceStreamTest, AppendsToExistingTextAndAfterClose) {
    orvi::testing::WriteFile("stdout.txt", "first run\n");
    trace_out << "second " << 2 << "\n";
    trace_out.close();
    EXPECT_FALSE(trace_out.is_open());
    trace_out << "after close";
    EXPECT_TRUE(trace_out.is_open());
    EXPECT_EQ(TraceOut(), "first run\nsecond 2\nafter close");
}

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
        ASSERT_EQ(sink.texts.size(), before + 1) << c.file;
        if (!c.shown.empty()) {
            EXPECT_EQ(sink.texts.back(), c.shown) << c.file;
        }
    }
    CurrentProgDlg = nullptr;
    EXPECT_EQ(TraceErr(), expected_file);
}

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

TEST_F(TraceStreamTest, WithoutSinkNothingIsShown) {
    RecordingSink sink;
    trace_out << "quiet" << 1.0;
    EXPECT_TRUE(sink.texts.empty());
    EXPECT_EQ(TraceOut(), "quiet1");
}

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

TEST_F(TraceStreamTest, UnwritableFolderDropsTextButSinkStillSees) {
    fs::create_directory("sub");
    TraceStream stream("sub/missing/x.txt");
    RecordingSink sink;
    CurrentProgDlg = &sink;
    stream << "lost" << 3;
    CurrentProgDlg = nullptr;
    EXPECT_EQ(sink.texts, (std::vector<std::string>{"lost", "3"}));
}

TEST_F(TraceStreamTest, CaptureKeepsThreadTextUntilReplay) {
    trace_out << "main 1\n";
    TraceCapture captures[2];
    std::thread workers[2];
    for (int k = 0; k < 2; ++k) {
        workers[k] = std::thread([k, &captures] {
            TraceCapture::Scope scope(captures[k]);
            trace_out << "line " << k << "\n";
            trace_err << "error " << k << "\n";
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(TraceOut(), "main 1\n");  // nothing of the workers yet
    captures[1].replay();
    captures[0].replay();
    EXPECT_EQ(TraceOut(), "main 1\nline 1\nline 0\n");
    EXPECT_EQ(TraceErr(), "error 1\nerror 0\n");
}

TEST(TraceNumberText, ThreeDigitExponents) {
    EXPECT_EQ(trace_number_text(1.5e6), "1.5e+006");
    EXPECT_EQ(trace_number_text(1e-4), "0.0001");
    EXPECT_EQ(trace_number_text(9.99999e-5), "9.99999e-005");
    EXPECT_EQ(trace_number_text(-9999.0), "-9999");
    EXPECT_EQ(trace_number_text(1e300), "1e+300");
}

}  // namespace

namespace {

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
