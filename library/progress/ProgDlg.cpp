#include "progress/ProgDlg.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

ProgressViewFactory& Factory() {
    static ProgressViewFactory factory;
    return factory;
}

}  // namespace

void SetProgressViewFactory(ProgressViewFactory factory) { Factory() = std::move(factory); }

CProgDlg::CProgDlg(const char* title, int lower, int upper, const char* label, void* /*parent*/)
    : title_(title ? title : ""), label_(label ? label : ""), lower_(lower), upper_(upper),
      position_(lower) {}

CProgDlg::~CProgDlg() {
    // A dialog that goes away must not stay the trace streams' sink.
    if (CurrentProgDlg == this) CurrentProgDlg = nullptr;
    Close();
}

int CProgDlg::Create(void* owner) {
    Close();
    const ProgressViewFactory& factory = Factory();
    if (!factory) return 0;
    std::unique_ptr<ProgressView> view = factory(owner);
    if (!view || !view->Open(title_)) return 0;
    view_ = std::move(view);
    cancelled_ = 0;
    position_ = lower_;
    view_->ShowRange(lower_, upper_);
    MoveTo(lower_);
    SetStatus(kComputing);
    return 1;
}

void CProgDlg::Close() {
    if (!view_) return;
    std::unique_ptr<ProgressView> view = std::move(view_);
    view->Close();
}

void CProgDlg::Pump() {
    if (!view_) return;
    for (int presses = view_->Pump(); presses > 0; --presses) OnCancel();
}

int CProgDlg::MoveTo(int position) {
    int previous = position_;
    position_ = position;
    char text[64];
    std::snprintf(text, sizeof text, " %d of %d", position_, upper_);
    counter_ = " " + label_ + text;
    if (view_) view_->ShowPosition(position_, counter_);
    return previous;
}

void CProgDlg::SetStatus(const std::string& status) {
    status_ = status;
    if (view_) view_->ShowStatus(status_);
}

int CProgDlg::SetPos(int position) {
    Pump();
    return MoveTo(position);
}

int CProgDlg::OffsetPos(int amount) {
    Pump();
    return MoveTo(position_ + amount);
}

int CProgDlg::StepIt() {
    Pump();
    return MoveTo(position_ + step_);
}

void CProgDlg::SetRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
    if (view_) view_->ShowRange(lower_, upper_);
}

void CProgDlg::SetStep(int step) { step_ = step; }

int CProgDlg::CheckCancelButton() {
    Pump();
    int clicked = clicked_;
    clicked_ = 0;
    return clicked;
}

void CProgDlg::OnCancel() {
    clicked_ = 1;
    cancelled_ = 1;
    SetStatus(kTerminate);
}

void CProgDlg::AppendText(const char* text) {
    if (!text) return;
    size_t added = strnlen(text, kMaxText);
    kept_.append(text, added);

    // Rebuild the shown text like a console: a carriage return followed by
    // more text goes back to the start of its line; count the line feeds.
    work_.assign(kept_.size(), '\0');
    size_t write = 0;
    size_t lineStart = 0;  // position after the last line feed copied
    int lines = 0;
    for (size_t i = 0; i < kept_.size(); ++i) {
        char c = kept_[i];
        if (c == '\r' && i + 1 != kept_.size()) {
            write = lineStart;
            continue;
        }
        work_[write++] = c;
        if (c == '\n') {
            lineStart = write;
            ++lines;
        }
    }
    work_.resize(write);

    // Keep 17 whole lines and the unfinished one.
    if (lines > kKeptLines) {
        int drop = lines - kKeptLines;
        size_t cut = 0;
        while (drop > 0) {
            cut = work_.find('\n', cut) + 1;
            --drop;
        }
        work_.erase(0, cut);
    }
    // Within the character limit the oldest text goes first, whole lines when
    // possible, so that the area always shows the newest text.
    if (work_.size() > kMaxText) {
        size_t need = work_.size() - kMaxText;
        size_t lineEnd = work_.find('\n', need - 1);
        if (lineEnd != std::string::npos && lineEnd + 1 < work_.size())
            work_.erase(0, lineEnd + 1);
        else
            work_.erase(0, need);
    }
    kept_.swap(work_);
    if (view_) view_->ShowText(kept_, std::string_view(text, added));
}
