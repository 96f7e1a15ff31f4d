// Popups of the command line: a message box becomes a warning line on
// standard error and is answered with its first button; file and folder
// dialogs are cancelled, since there is nobody to choose.
#pragma once

#include "platform/Popups.h"

#include <ostream>

namespace orvi::platform::headless {

class PrintingPopups : public Popups {
public:
    // Warnings go to `out`; `terminal` says whether it is a terminal, where a
    // progress bar may hold the current line and is cleared first.
    PrintingPopups(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}

    Answer ShowMessage(WindowHandle owner, const std::string& text, const std::string& title,
                       Buttons buttons) override;
    FileChoice ChooseFiles(WindowHandle owner, const FileRequest& request) override;
    bool BrowseFolder(const std::string& title, const std::string& preselect,
                      std::string& chosen) override;

private:
    std::ostream& out_;
    bool terminal_;
};

}  // namespace orvi::platform::headless
