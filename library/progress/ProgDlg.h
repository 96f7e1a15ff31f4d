// The progress dialog of long work: a title, a progress bar with a counter
// text (" Map 3 of 36"), a status text, a Cancel button and a text area with
// the last lines written to the trace streams.
//
// CProgDlg holds the state and the rules; what is on screen is a
// ProgressView: a window of the GUI, a progress bar on a terminal, plain
// lines in a log, or nothing at all. Views are made by the process-wide
// factory that the GUI or the command line installs; without one a dialog
// keeps its state and shows nothing, and every step is harmless.
#pragma once

#include "trace/TraceStream.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class ProgressView {
public:
    virtual ~ProgressView() = default;

    // Creates the window with its title; false when it cannot be created.
    virtual bool Open(const std::string& title) = 0;
    // Destroys the window (and enables again an owner it disabled).
    virtual void Close() = 0;
    virtual void ShowRange(int lower, int upper) = 0;
    // The bar position and the counter text that goes with it.
    virtual void ShowPosition(int position, const std::string& counterText) = 0;
    virtual void ShowStatus(const std::string& status) = 0;
    // kept: the whole text the text area shows now (17 lines and the
    // unfinished one); added: the text just appended, as the writer gave it.
    virtual void ShowText(const std::string& kept, std::string_view added) = 0;
    // Handles the pending events of the window; returns how many times the
    // user asked to cancel (Cancel button, Esc, close box, Ctrl-C) since the
    // last call.
    virtual int Pump() = 0;
};

// Makes the view of a dialog being opened; owner is the platform's window
// handle given to CProgDlg::Create (null: the active window, if any).
using ProgressViewFactory = std::function<std::unique_ptr<ProgressView>(void* owner)>;

// Installs the factory used by every later Create (an empty one: no view).
// Set on the thread that owns the windows, before the work starts.
void SetProgressViewFactory(ProgressViewFactory factory);

class CProgDlg : public ProgressTextSink {
public:
    // The text area keeps at most this many characters and 17 whole lines.
    static constexpr size_t kMaxText = 9999;
    static constexpr int kKeptLines = 17;

    // The window is not created yet; parent is not used.
    CProgDlg(const char* title, int lower, int upper, const char* label, void* parent = nullptr);
    virtual ~CProgDlg();
    CProgDlg(const CProgDlg&) = delete;
    CProgDlg& operator=(const CProgDlg&) = delete;

    // Opens the window through the installed factory. On success: cancelled
    // is cleared, the bar takes the range and its lower end, the counter
    // shows the lower end and the status reads "Computing...". Returns 1, or
    // 0 when no window could be made (the steps then change the state only).
    int Create(void* owner = nullptr);
    // Closes the window (also done by the destructor).
    void Close();

    // Each step first handles pending events (a Cancel press is noticed
    // here), then moves the bar and rewrites the counter text; each returns
    // the previous position.
    int SetPos(int position);
    int OffsetPos(int amount);
    int StepIt();
    void SetRange(int lower, int upper);
    void SetStep(int step);
    // Handles pending events; 1 when Cancel was pressed since the last call.
    int CheckCancelButton();
    // The Cancel button (also Esc, the close box and Ctrl-C).
    void OnCancel();
    // 1 once Cancel was pressed in this window; stays set until it reopens.
    int cancelled() const { return cancelled_; }

    // Appends text to the text area: carriage returns rewind to the start of
    // their line once more text follows; 17 whole lines and the unfinished
    // one are kept. Called by the trace streams while this is CurrentProgDlg.
    void AppendText(const char* text) override;

    bool HasWindow() const { return view_ != nullptr; }
    const std::string& GetTitle() const { return title_; }
    const std::string& GetLabel() const { return label_; }
    int GetPos() const { return position_; }
    int GetLower() const { return lower_; }
    int GetUpper() const { return upper_; }
    int GetStep() const { return step_; }
    // " %s %d of %d" with label, position and upper; " 0 %" before opening.
    const std::string& GetCounterText() const { return counter_; }
    const std::string& GetStatusText() const { return status_; }
    const std::string& GetText() const { return kept_; }

    static constexpr const char* kComputing = "Computing...";
    static constexpr const char* kTerminate = "Terminate  !! Please Wait...";

private:
    void Pump();
    int MoveTo(int position);
    void SetStatus(const std::string& status);

    std::string title_;
    std::string label_;
    int lower_;
    int upper_;
    int step_ = 1;
    int position_;
    int cancelled_ = 0;
    int clicked_ = 0;
    std::string counter_ = " 0 %";
    std::string status_;
    std::string kept_;
    std::string work_;
    std::unique_ptr<ProgressView> view_;
};
