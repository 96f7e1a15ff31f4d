#include "trace/TraceStream.h"

#include <cinttypes>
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

std::string sink_number_text(double value) { return format_text("%0.0f", value); }

}  // namespace

std::string trace_number_text(double value) {
    std::string text = format_text("%g", value);
    // Widen a two-digit exponent to three digits: "1.5e+06" -> "1.5e+006".
    size_t e = text.find('e');
    if (e != std::string::npos && e + 1 < text.size()) {
        size_t digits = e + 2;  // after the sign
        size_t count = text.size() - digits;
        if (count < 3) text.insert(digits, 3 - count, '0');
    }
    return text;
}

TraceStream::TraceStream(const char* name)
    : name_(name), file_(std::make_shared<std::ofstream>()) {}

TraceStream::TraceStream(const TraceStream& other)
    : scratch_(other.scratch_), name_(other.name_), file_(other.file_), open_(other.open_) {}

// The last owner of the file stream closes (and flushes) it.
TraceStream::~TraceStream() = default;

void TraceStream::open() {
    file_->open(name_, std::ios::out | std::ios::app | std::ios::binary);
    open_ = 1;
}

void TraceStream::open(const char* name) {
    name_ = name;
    open();
}

void TraceStream::close() {
    if (file_->is_open()) file_->close();
    file_->clear();
    open_ = 0;
}

void TraceStream::Emit(std::string_view file_text, const char* sink_text) {
    if (TraceCapture* capture = active_capture; capture && (this == &trace_out || this == &trace_err)) {
        capture->text_[this == &trace_out ? 0 : 1] += file_text;
        return;
    }
    if (open_ == 0) open();
    file_->write(file_text.data(), static_cast<std::streamsize>(file_text.size()));
    if (CurrentProgDlg) CurrentProgDlg->AppendText(sink_text);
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
    std::string text = format_text("%d", value);
    Emit(text, text.c_str());
    return *this;
}

TraceStream& TraceStream::operator<<(long value) {
    std::string text = format_text("%ld", value);
    Emit(text, text.c_str());
    return *this;
}

// The display shows unsigned values through a signed 32-bit conversion, so a
// count above 2147483647 appears negative there while the file has it right.
TraceStream& TraceStream::operator<<(unsigned int value) {
    Emit(format_text("%u", value),
         format_text("%ld", static_cast<long>(static_cast<int32_t>(value))).c_str());
    return *this;
}

TraceStream& TraceStream::operator<<(unsigned long value) {
    Emit(format_text("%lu", value),
         format_text("%ld", static_cast<long>(static_cast<int32_t>(value))).c_str());
    return *this;
}

TraceStream& TraceStream::operator<<(float value) { return *this << static_cast<double>(value); }

TraceStream& TraceStream::operator<<(double value) {
    Emit(trace_number_text(value), sink_number_text(value).c_str());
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
