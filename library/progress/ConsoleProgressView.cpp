/*
 * Shows progress either as one line rewritten in place or as appended lines. The setters store
 * range, position, counter and status, and in Bar style DrawBar rebuilds the whole line from them.
 * Trace text goes through PrintLine, which removes the bar, writes the text and draws the bar
 * again, so barShown_ must match what is on the terminal. Close ends the output and has to come
 * last.
 */
#include "progress/ConsoleProgressView.h"

#include <sys/ioctl.h>
#include <unistd.h>

ConsoleProgressView::ConsoleProgressView(std::ostream& out, Style style,
                                         std::atomic<int>* cancelRequests, int columns)
    : out_(out), style_(style), cancelRequests_(cancelRequests), columns_(columns) {}

ConsoleProgressView::Style ConsoleProgressView::StyleFor(int fileDescriptor) {
    return ::isatty(fileDescriptor) ? Style::Bar : Style::Lines;
}

int ConsoleProgressView::TerminalColumns(int fileDescriptor) {
    winsize size{};
    // When the width can't be read, the result is 0, which DrawBar takes as no limit.
    if (::ioctl(fileDescriptor, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

ProgressViewFactory ConsoleProgressView::Factory(std::ostream& out, Style style,
                                                 std::atomic<int>* cancelRequests, int columns) {
    // The stream is captured by reference, so it must outlive the factory and its views. The owner
    // argument is ignored.
    return [&out, style, cancelRequests, columns](void*) -> std::unique_ptr<ProgressView> {
        return std::make_unique<ConsoleProgressView>(out, style, cancelRequests, columns);
    };
}

bool ConsoleProgressView::Open(const std::string& title) {
    title_ = title;
    // No tenth equals -1, so the first position in Lines style is printed even at the lower end.
    lastTenth_ = -1;
    return true;
}

void ConsoleProgressView::Close() {
    // An unfinished line is printed before the bar is ended, because PrintLine draws the bar again
    // and the newline below must follow it.
    if (!pendingLine_.empty()) PrintLine(pendingLine_);
    pendingLine_.clear();
    if (style_ == Style::Bar && barShown_) {
        out_ << "\n";
        barShown_ = false;
        lastBar_.clear();
    }
    out_.flush();
}

void ConsoleProgressView::ShowRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
}

// Which tenth of the range a position reaches, 0 to 10.
int ConsoleProgressView::Tenth(int position) const {
    // An empty range has no span to divide by, so it counts as either not started or complete.
    if (upper_ <= lower_) return position >= upper_ ? 10 : 0;
    long long done = static_cast<long long>(position) - lower_;
    long long span = static_cast<long long>(upper_) - lower_;
    if (done <= 0) return 0;
    if (done >= span) return 10;
    // With a range of 0 to 36, position 3 gives 30 / 36 = 0 and position 4 gives 40 / 36 = 1, so a
    // new line appears at 4.
    return static_cast<int>(done * 10 / span);
}

void ConsoleProgressView::ShowPosition(int position, const std::string& counterText) {
    position_ = position;
    counter_ = counterText;
    if (style_ == Style::Bar) {
        DrawBar();
        return;
    }
    int tenth = Tenth(position);
    if (tenth != lastTenth_) {
        lastTenth_ = tenth;
        out_ << title_ << ":" << counter_ << "\n";
        out_.flush();
    }
}

void ConsoleProgressView::ShowStatus(const std::string& status) {
    status_ = status;
    if (style_ == Style::Bar) {
        DrawBar();
        return;
    }
    out_ << title_ << ": " << status_ << "\n";
    out_.flush();
}

// Prints the complete lines of the added text. A carriage return followed by
// more text starts its line again, as in the dialog's text area.
void ConsoleProgressView::ShowText(const std::string&, std::string_view added) {
    for (char c : added) {
        if (c == '\r') {
            // The return is only remembered, even across calls: "10%\r" followed later by "20%\n"
            // prints just "20%".
            rewindPending_ = true;
            continue;
        }
        if (rewindPending_) {
            pendingLine_.clear();
            rewindPending_ = false;
        }
        if (c == '\n') {
            PrintLine(pendingLine_);
            pendingLine_.clear();
        } else {
            pendingLine_ += c;
        }
    }
}

int ConsoleProgressView::Pump() {
    if (!cancelRequests_) return 0;
    // Reading and zeroing in one atomic step keeps a request that arrives at the same moment from
    // being lost.
    return cancelRequests_->exchange(0);
}

void ConsoleProgressView::PrintLine(const std::string& line) {
    ClearBar();
    out_ << line << "\n";
    if (style_ == Style::Bar) DrawBar();
    out_.flush();
}

void ConsoleProgressView::ClearBar() {
    if (style_ == Style::Bar && barShown_) {
        out_ << "\r\033[K";
        barShown_ = false;
        lastBar_.clear();
    }
}

void ConsoleProgressView::DrawBar() {
    int filled = 0;
    if (upper_ > lower_) {
        long long done = static_cast<long long>(position_) - lower_;
        long long span = static_cast<long long>(upper_) - lower_;
        if (done > span) done = span;
        // For position 3 of 0 to 36 this is 3 * 30 / 36 = 2 filled cells. Positions below the
        // range leave the bar empty.
        if (done > 0) filled = static_cast<int>(done * kBarWidth / span);
    } else if (position_ >= upper_) {
        filled = kBarWidth;
    }
    std::string bar = title_ + " [" + std::string(static_cast<size_t>(filled), '#') +
                      std::string(static_cast<size_t>(kBarWidth - filled), '-') + "]" + counter_;
    if (!status_.empty()) bar += "  " + status_;
    if (columns_ > 1 && bar.size() > static_cast<size_t>(columns_ - 1))
        bar.resize(static_cast<size_t>(columns_ - 1));
    // An unchanged bar is not written again, which saves output when many positions fall on the
    // same text.
    if (barShown_ && bar == lastBar_) return;
    // The erase sequence after the text removes the tail of a longer previous bar.
    out_ << "\r" << bar << "\033[K";
    out_.flush();
    barShown_ = true;
    lastBar_ = bar;
}
