/*
 * Gives each stage of work its own dialog. Begin must come first, since without a dialog the
 * queries answer false; End closes the window but keeps the dialog, so a cancel can still be read
 * afterwards.
 */
#include "progress/DialogProgress.h"

DialogProgress::~DialogProgress() = default;

void DialogProgress::Begin(const std::string& title, int lower, int upper, const std::string& step) {
    dialog_ = std::make_unique<CProgDlg>(title.c_str(), lower, upper, step.c_str());
    dialog_->Create();
}

bool DialogProgress::Advance(int position) {
    if (!dialog_) return false;
    dialog_->SetPos(position);
    return dialog_->cancelled() != 0;
}

bool DialogProgress::StopRequested() {
    if (!dialog_) return false;
    dialog_->CheckCancelButton();
    return dialog_->cancelled() != 0;
}

void DialogProgress::End() {
    if (dialog_) dialog_->Close();
}
