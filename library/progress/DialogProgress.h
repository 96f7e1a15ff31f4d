// The progress of work shown in a progress dialog (CProgDlg): each stage
// opens a dialog with its title, range and step name through whatever view
// the program installed (a window, a console bar, nothing), moves its bar,
// and answers its Cancel button (Esc, the close box, Ctrl-C).
#pragma once

#include "progress/ProgDlg.h"
#include "trace/ProgressObserver.h"

#include <memory>
#include <string>

class DialogProgress final : public orvi::ProgressObserver {
public:
    DialogProgress() = default;
    ~DialogProgress() override;
    DialogProgress(const DialogProgress&) = delete;
    DialogProgress& operator=(const DialogProgress&) = delete;

    void Begin(const std::string& title, int lower, int upper, const std::string& step) override;
    bool Advance(int position) override;
    bool StopRequested() override;
    void End() override;

private:
    std::unique_ptr<CProgDlg> dialog_;
};
