#include "trace/TraceStream.h"

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>

ProgressTextSink* CurrentProgDlg = nullptr;

TraceStream trace_out("stdout.txt");
TraceStream trace_err("stderr.txt");

namespace {

thread_local TraceCapture* active_capture = nullptr;

// printf into a std::string of whatever length the format needs.
template <typename... Args>
std::string format_text(const char* format, Args... args) {
    char small[64];
    int n = std::snprintf(small, sizeof small, format, args...);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.resize(static_cast<size_t>(n));
    return text;
}

// "%0.0f" (the sink text of a number): only formatted when a sink will show it.
std::string sink_number_text(double value) { return format_text("%0.0f", value); }

// Decimal text of an integer into buffer; returns its length.
template <typename Integer>
size_t integer_text(Integer value, char (&buffer)[24]) {
    return static_cast<size_t>(std::to_chars(buffer, buffer + sizeof buffer, value).ptr - buffer);
}

}  // namespace

size_t trace_number_text(double value, char (&buffer)[kTraceNumberTextSize]) {
    // General format, 6 significant digits: the text "%g" gives in the C locale,
    // without a locale lookup or a string.
    char* end = std::to_chars(buffer, buffer + kTraceNumberTextSize, value,
                              std::chars_format::general, 6).ptr;
    // Widen a two-digit exponent to three digits: "1.5e+06" -> "1.5e+006".
    char* e = static_cast<char*>(std::memchr(buffer, 'e', static_cast<size_t>(end - buffer)));
    if (e && end - (e + 2) == 2) {
        std::memmove(e + 3, e + 2, 2);
        e[2] = '0';
        ++end;
    }
    return static_cast<size_t>(end - buffer);
}

std::string trace_number_text(double value) {
    char buffer[kTraceNumberTextSize];
    return std::string(buffer, trace_number_text(value, buffer));
}

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

TraceStream::TraceStream(const char* name)
    : name_(name), file_(std::make_shared<std::ofstream>()) {}

TraceStream::TraceStream(const TraceStream& other)
    : scratch_(other.scratch_), name_(other.name_), file_(other.file_), open_(other.open_) {}

// The last owner of the file stream closes (and flushes) it, and says so when
// the last buffered text could not be written.
TraceStream::~TraceStream() {
    if (file_.use_count() == 1 && file_->is_open()) {
        errno = 0;
        file_->close();
        if (file_->fail()) ReportFailure();
    }
}

void TraceStream::open() {
    errno = 0;
    file_->open(name_, std::ios::out | std::ios::app | std::ios::binary);
    open_ = 1;
    if (!file_->is_open()) ReportFailure();
}

void TraceStream::open(const char* name) {
    name_ = name;
    open();
}

void TraceStream::close() {
    if (file_->is_open()) {
        errno = 0;
        file_->close();
        if (file_->fail()) ReportFailure();
    }
    file_->clear();
    open_ = 0;
}

// Text that cannot reach the trace file is lost; say so once on the console,
// with the reason, so a full disk or a size limit does not go unnoticed.
void TraceStream::ReportFailure() {
    if (failure_reported_) return;
    failure_reported_ = true;
    const int error = errno;
    std::fprintf(stderr, "Orvi: cannot write the trace file \"%s\": %s; its text is lost from here on\n",
                 name_.c_str(), error ? std::strerror(error) : "write error");
}

bool TraceStream::Captured(std::string_view file_text) {
    TraceCapture* capture = active_capture;
    if (!capture || (this != &trace_out && this != &trace_err)) return false;
    capture->text_[this == &trace_out ? 0 : 1] += file_text;
    return true;
}

void TraceStream::Write(std::string_view file_text) {
    if (open_ == 0) open();
    if (!file_->good()) return;  // failed before: reported already
    errno = 0;
    file_->write(file_text.data(), static_cast<std::streamsize>(file_text.size()));
    if (!file_->good()) ReportFailure();
}

void TraceStream::Emit(std::string_view file_text, const char* sink_text) {
    if (Captured(file_text)) return;
    Write(file_text);
    if (CurrentProgDlg) CurrentProgDlg->AppendText(sink_text);
}

// A number's sink text differs from its file text and costs a printf: it is
// formatted only when a sink will receive it.
void TraceStream::EmitNumber(std::string_view file_text, const std::function<std::string()>& sink) {
    if (Captured(file_text)) return;
    Write(file_text);
    if (CurrentProgDlg) CurrentProgDlg->AppendText(sink().c_str());
}

TraceStream& TraceStream::operator<<(const char* text) {
    if (!text) text = "";
    Emit(text, text);
    return *this;
}

TraceStream& TraceStream::operator<<(const std::string& text) {
    Emit(text, text.c_str());
    return *this;
}

TraceStream& TraceStream::operator<<(int value) {
    char text[24];
    const size_t n = integer_text(value, text);
    text[n] = '\0';
    Emit(std::string_view(text, n), text);
    return *this;
}

TraceStream& TraceStream::operator<<(long value) {
    char text[24];
    const size_t n = integer_text(value, text);
    text[n] = '\0';
    Emit(std::string_view(text, n), text);
    return *this;
}

// The display shows unsigned values through a signed 32-bit conversion, so a
// count above 2147483647 appears negative there while the file has it right.
TraceStream& TraceStream::operator<<(unsigned int value) { return *this << static_cast<unsigned long>(value); }

TraceStream& TraceStream::operator<<(unsigned long value) {
    char text[24];
    const size_t n = integer_text(value, text);
    EmitNumber(std::string_view(text, n),
               [value] { return format_text("%ld", static_cast<long>(static_cast<int32_t>(value))); });
    return *this;
}

TraceStream& TraceStream::operator<<(float value) { return *this << static_cast<double>(value); }

TraceStream& TraceStream::operator<<(double value) {
    char text[kTraceNumberTextSize];
    const size_t n = trace_number_text(value, text);
    EmitNumber(std::string_view(text, n), [value] { return sink_number_text(value); });
    return *this;
}

TraceCapture::Scope::Scope(TraceCapture& capture) : outer_(active_capture) {
    active_capture = &capture;
}

TraceCapture::Scope::~Scope() { active_capture = outer_; }

void TraceCapture::replay() {
    if (!text_[0].empty()) trace_out << text_[0];
    if (!text_[1].empty()) trace_err << text_[1];
    text_[0].clear();
    text_[1].clear();
}

void TraceCapture::ReleaseActive() {
    TraceCapture* capture = active_capture;
    active_capture = nullptr;
    if (capture) capture->replay();
}
