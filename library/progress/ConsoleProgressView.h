// The progress dialog on a console, for the command line: a bar rewritten in
// place on a terminal, or plain lines (at every tenth of the range) when the
// output is a file or a pipe. Complete lines of trace text appear above the
// bar. Ctrl-C reaches it as a request counter that the command line's signal
// handler increments; each request counts as one press of Cancel.
#pragma once

#include "progress/ProgDlg.h"

#include <atomic>
#include <ostream>
#include <string>

class ConsoleProgressView : public ProgressView {
public:
    enum class Style { Bar, Lines };

    // cancelRequests may be null; the view takes (and zeroes) the pending
    // requests at every pump, so a request made between two dialogs is seen
    // by the next one.
    // columns: the terminal's width; the bar line is cut to one character
    // less so that it never wraps (0: no limit).
    ConsoleProgressView(std::ostream& out, Style style, std::atomic<int>* cancelRequests = nullptr,
                        int columns = 0);

    // Bar on a terminal, lines otherwise.
    static Style StyleFor(int fileDescriptor);
    // Width of the terminal on fileDescriptor, 0 when unknown.
    static int TerminalColumns(int fileDescriptor);
    // A factory for SetProgressViewFactory making console views on out.
    static ProgressViewFactory Factory(std::ostream& out, Style style,
                                       std::atomic<int>* cancelRequests = nullptr, int columns = 0);

    bool Open(const std::string& title) override;
    void Close() override;
    void ShowRange(int lower, int upper) override;
    void ShowPosition(int position, const std::string& counterText) override;
    void ShowStatus(const std::string& status) override;
    void ShowText(const std::string& kept, std::string_view added) override;
    int Pump() override;

    static constexpr int kBarWidth = 30;

private:
    void DrawBar();
    void ClearBar();
    void PrintLine(const std::string& line);
    int Tenth(int position) const;

    std::ostream& out_;
    Style style_;
    std::atomic<int>* cancelRequests_;
    int columns_;
    std::string title_;
    int lower_ = 0;
    int upper_ = 0;
    int position_ = 0;
    int lastTenth_ = -1;
    std::string counter_;
    std::string status_;
    std::string pendingLine_;
    bool rewindPending_ = false;
    bool barShown_ = false;
    std::string lastBar_;
};
