// The progress window (dialog 3002): the on-screen view of a CProgDlg. It has
// no loop of its own (the work pumps the events); while it is open its owner
// is disabled, so no second command can start, and it takes the input over
// the modal dialog that started the work. Cancel, Esc and the close box count as requests to cancel; the
// window stays until its CProgDlg closes it; Enter does nothing.
#pragma once

#include "platform/Window.h"
#include "progress/ProgDlg.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <memory>
#include <string>

namespace Ui {
class ProgDlg3002;
}

class CProgWindow : public QDialog {
    Q_OBJECT
public:
    CProgWindow();
    ~CProgWindow() override;

    int TakeCancelRequests();
    Ui::ProgDlg3002& Controls() { return *ui_; }
    // The line under the counter: the time since the range was set and the
    // estimate of the time left (ProgressTimeText).
    class QLabel* TimeText() const { return timeText_; }
    // Widens the window to its content and its title, within the screen; it
    // never shrinks.
    void FitToContent();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    std::unique_ptr<Ui::ProgDlg3002> ui_;
    class QLabel* timeText_ = nullptr;
    int cancelRequests_ = 0;
};

// "Elapsed 1:05" and, once at least kStepsBeforeEstimate of the `total`
// steps are done, ", about 12:40 left", the steps left at the pace so far.
// Hours are written when there are any ("1:02:03").
inline constexpr int kStepsBeforeEstimate = 3;
std::string ProgressTimeText(long long elapsedMs, int done, int total);

// A ProgressView on a CProgWindow.
class QtProgressView : public ProgressView {
public:
    // owner: the window to disable while open (null: the active window).
    explicit QtProgressView(orvi::platform::WindowHandle owner);
    ~QtProgressView() override;

    bool Open(const std::string& title) override;
    void Close() override;
    void ShowRange(int lower, int upper) override;
    void ShowPosition(int position, const std::string& counterText) override;
    void ShowStatus(const std::string& status) override;
    void ShowText(const std::string& kept, std::string_view added) override;
    int Pump() override;

    CProgWindow* Window() const { return window_.get(); }
    QWidget* Owner() const { return owner_; }

private:
    QPointer<QWidget> owner_;
    bool ownerDisabled_ = false;
    std::unique_ptr<CProgWindow> window_;
    QElapsedTimer pumpClock_;  // since events were last handled
    QElapsedTimer rangeClock_;  // since the range was set
    int lower_ = 0;
    int upper_ = 0;
};

// Makes every later CProgDlg show a progress window.
void InstallProgressWindows();
// The window of the CProgDlg opened last and still open, or null (tests).
CProgWindow* CurrentProgressWindow();
