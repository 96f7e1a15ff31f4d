/*
 * Connects the command line's progress view, popups, settings and signal display to the hooks that
 * the rest of the program calls.
 */
#include "entry/ConsoleServices.h"

#include "platform/Popups.h"
#include "platform/Settings.h"
#include "platform/headless/PrintingPopups.h"
#include "plot/SignalDisplay.h"
#include "progress/ConsoleProgressView.h"
#include "progress/ProgDlg.h"

#include <iostream>
#include <unistd.h>

void InstallConsoleServices(std::atomic<int>* cancelRequests) {
    // Static because InstallPopups is given its address: the object has to outlive this call. It
    // is built on the first call only.
    static orvi::platform::headless::PrintingPopups popups(std::cerr,
                                                           ::isatty(STDERR_FILENO) != 0);
    SetProgressViewFactory(ConsoleProgressView::Factory(
        std::cerr, ConsoleProgressView::StyleFor(STDERR_FILENO), cancelRequests,
        ConsoleProgressView::TerminalColumns(STDERR_FILENO)));
    orvi::platform::InstallPopups(&popups);
    // The desktop program's store, so both see one "Recent" entry.
    orvi::platform::InstallCompanySettings();
    InstallSignalDisplay();
}
