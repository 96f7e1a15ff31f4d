// The two diagnostic streams of the library: trace_out ("stdout.txt") and
// trace_err ("stderr.txt"). A stream opens its file (append) on the first write,
// adds no text of its own, and echoes every text to the current progress sink.
// A file that cannot be written is reported once on standard error.
#pragma once

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// What a progress window offers the trace streams: a copy of each text.
class ProgressTextSink {
public:
    virtual void AppendText(const char* text) = 0;

protected:
    ~ProgressTextSink() = default;
};

// The progress window of a running loading phase, or null. Read and written on
// the thread that owns the windows only.
extern ProgressTextSink* CurrentProgDlg;

class TraceStream {
public:
    explicit TraceStream(const char* name);
    TraceStream(const TraceStream& other);
    TraceStream& operator=(const TraceStream&) = delete;
    ~TraceStream();

    void open();
    void open(const char* name);
    void close();
    bool is_open() const { return open_ != 0; }
    const std::string& file_name() const { return name_; }

    TraceStream& operator<<(const char* text);
    TraceStream& operator<<(const std::string& text);
    TraceStream& operator<<(int value);
    TraceStream& operator<<(long value);
    TraceStream& operator<<(unsigned int value);
    TraceStream& operator<<(unsigned long value);
    TraceStream& operator<<(float value);
    TraceStream& operator<<(double value);

private:
    bool Captured(std::string_view file_text);
    void Write(std::string_view file_text);
    void Emit(std::string_view file_text, const char* sink_text);
    void EmitNumber(std::string_view file_text, const std::function<std::string()>& sink_text);
    void ReportFailure();

    std::string scratch_;
    std::string name_;
    std::shared_ptr<std::ofstream> file_;
    int open_ = 0;
    bool failure_reported_ = false;
};

extern TraceStream trace_out;
extern TraceStream trace_err;

// Text of a double or float as the trace files hold it: "%g" with the exponent
// written with three digits ("1.23457e+006"), as other tools parse these files.
std::string trace_number_text(double value);
// The same text into a caller's buffer, without allocating; returns its length.
constexpr int kTraceNumberTextSize = 32;
size_t trace_number_text(double value, char (&buffer)[kTraceNumberTextSize]);

// A trace file that cannot be written (full disk, file-size limit, no such
// folder) is reported once on standard error with the reason, and its text is
// dropped. Programs call this at start so that going over a file-size limit
// fails the write (and is reported) instead of killing the process.
void IgnoreFileSizeSignal();

// Text kept back from the trace files. While a TraceCapture::Scope is active
// on a thread, the text that thread writes to trace_out and trace_err goes to
// its capture instead of the files and the sink. The whole-map run gives each
// image line its own capture and replays them in line order, so the files do
// not depend on the number of worker threads.
class TraceCapture {
public:
    class Scope {
    public:
        explicit Scope(TraceCapture& capture);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        TraceCapture* outer_;
    };

    const std::string& out_text() const { return text_[0]; }
    const std::string& err_text() const { return text_[1]; }
    bool empty() const { return text_[0].empty() && text_[1].empty(); }
    // Writes the kept text to the two streams and empties the capture.
    void replay();
    // Ends the capture active on the calling thread, if any, and writes what it
    // kept to the streams: a fatal exit on a worker thread must still leave its
    // message in "stderr.txt".
    static void ReleaseActive();

private:
    friend class TraceStream;
    std::string text_[2];
};
