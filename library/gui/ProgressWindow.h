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

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    std::unique_ptr<Ui::ProgDlg3002> ui_;
    int cancelRequests_ = 0;
};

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
};

// Makes every later CProgDlg show a progress window.
void InstallProgressWindows();
// The window of the CProgDlg opened last and still open, or null (tests).
CProgWindow* CurrentProgressWindow();
