/*
 * Answers each popup at once, without waiting for input; only messages leave a trace in the
 * output.
 */
#include "platform/headless/PrintingPopups.h"

namespace orvi::platform::headless {

Answer PrintingPopups::ShowMessage(WindowHandle, const std::string& text,
                                   const std::string& title, Buttons buttons) {
    // Continuation lines are indented under the text after "warning: ".
    std::string shown = text;
    // The search resumes one past the newline just written, so the inserted one is not found
    // again: "a\nb" gets nine spaces before "b".
    for (size_t at = shown.find('\n'); at != std::string::npos; at = shown.find('\n', at + 1))
        shown.replace(at, 1, "\n         ");
    if (terminal_) out_ << "\r\033[K";
    out_ << "warning: " << title << ": " << shown << "\n";
    out_.flush();
    return FirstButton(buttons);
}

FileChoice PrintingPopups::ChooseFiles(WindowHandle, const FileRequest&) { return {}; }

bool PrintingPopups::BrowseFolder(const std::string&, const std::string&, std::string&) {
    return false;
}

}  // namespace orvi::platform::headless
