#include "gui/ProgressWindow.h"

#include "gui/Resources.h"
#include "platform/qt/QtPlatform.h"
#include "platform/qt/QtWindow.h"
#include "ui_ProgDlg3002.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {
std::vector<CProgWindow*>& OpenWindows() {
    static std::vector<CProgWindow*> windows;
    return windows;
}
}  // namespace

CProgWindow::CProgWindow() : ui_(std::make_unique<Ui::ProgDlg3002>()) {
    orvi::gui::InitResources();
    ui_->setupUi(this);
    setWindowIcon(QIcon(":/orvi/Icon3007.png"));
    timeText_ = new QLabel(this);
    timeText_->setObjectName("timeText");
    timeText_->setAlignment(Qt::AlignCenter);
    if (auto* box = qobject_cast<QVBoxLayout*>(layout()))
        box->insertWidget(box->indexOf(ui_->counterText) + 1, timeText_);
    connect(ui_->cancelButton, &QPushButton::clicked, this, [this] { ++cancelRequests_; });
    OpenWindows().push_back(this);
}

CProgWindow::~CProgWindow() { std::erase(OpenWindows(), this); }

int CProgWindow::TakeCancelRequests() {
    const int requests = cancelRequests_;
    cancelRequests_ = 0;
    return requests;
}

void CProgWindow::FitToContent() {
    int width = std::max({sizeHint().width(), orvi::platform::qt::TitleBarWidth(windowTitle())});
    if (QScreen* area = screen()) width = std::min(width, area->availableGeometry().width() - 40);
    if (width > this->width()) resize(width, height());
}

std::string ProgressTimeText(long long elapsedMs, int done, int total) {
    auto clock = [](long long ms) {
        const long long seconds = std::max(0LL, ms) / 1000;
        const long long hours = seconds / 3600;
        char text[32];
        if (hours > 0)
            std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, seconds / 60 % 60, seconds % 60);
        else
            std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
        return std::string(text);
    };
    std::string text = "Elapsed " + clock(elapsedMs);
    if (done >= kStepsBeforeEstimate && done < total)
        text += ", about " + clock(elapsedMs * (total - done) / done) + " left";
    return text;
}

void CProgWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;  // no OK
    QDialog::keyPressEvent(event);  // Esc: reject()
}

void CProgWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    ++cancelRequests_;
}

void CProgWindow::reject() { ++cancelRequests_; }

QtProgressView::QtProgressView(orvi::platform::WindowHandle owner)
    : owner_(orvi::platform::qt::ToWidget(owner)) {}

QtProgressView::~QtProgressView() { Close(); }

bool QtProgressView::Open(const std::string& title) {
    orvi::platform::qt::EnsureApplication();
    if (!owner_) {
        // Like a modal dialog without parent: the active window owns it.
        owner_ = QApplication::activeModalWidget();
        if (!owner_) owner_ = QApplication::activeWindow();
    }
    if (owner_ && owner_->isEnabled()) {
        owner_->setEnabled(false);
        ownerDisabled_ = true;
    }
    window_ = std::make_unique<CProgWindow>();
    window_->setWindowTitle(QString::fromStdString(title));
    // No parent: a child window would be disabled with its owner. Modal
    // without a loop of its own: the parameter dialog's modal loop would
    // otherwise keep the Cancel button from getting clicks; the newest modal
    // window takes the input, and the work goes on pumping the events.
    window_->setWindowModality(Qt::ApplicationModal);
    window_->adjustSize();
    window_->FitToContent();
    rangeClock_.start();
    if (owner_) {
        // Over its owner, centred on it.
        const QRect frame = owner_->frameGeometry();
        QPoint at = frame.center() - window_->rect().center();
        // Kept on the owner's screen.
        if (QScreen* screen = owner_->screen()) {
            const QRect area = screen->availableGeometry();
            at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - window_->width())));
            at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - window_->height())));
        }
        window_->move(at);
    }
    window_->show();
    return true;
}

void QtProgressView::Close() {
    if (ownerDisabled_ && owner_) owner_->setEnabled(true);
    ownerDisabled_ = false;
    window_.reset();
}

void QtProgressView::ShowRange(int lower, int upper) {
    lower_ = lower;
    upper_ = std::max(lower, upper);
    rangeClock_.start();
    if (window_) window_->Controls().progressBar->setRange(lower, std::max(lower, upper));
}

void QtProgressView::ShowPosition(int position, const std::string& counterText) {
    if (!window_) return;
    QProgressBar* bar = window_->Controls().progressBar;
    bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
    window_->Controls().counterText->setText(QString::fromStdString(counterText));
    window_->TimeText()->setText(QString::fromStdString(
        ProgressTimeText(rangeClock_.isValid() ? rangeClock_.elapsed() : 0, position - lower_, upper_ - lower_)));
}

void QtProgressView::ShowStatus(const std::string& status) {
    if (!window_) return;
    window_->Controls().statusText->setText(QString::fromStdString(status));
    window_->FitToContent();
}

void QtProgressView::ShowText(const std::string& kept, std::string_view) {
    if (window_) window_->Controls().traceText->setText(QString::fromStdString(kept));
}

// The work pumps once per step (per image line of a whole map: thousands a
// second); repainting that often costs more than the work. Events are
// handled at most about 20 times a second; a Cancel press already delivered
// is answered at every step.
int QtProgressView::Pump() {
    constexpr qint64 kPumpIntervalMs = 50;
    if (!pumpClock_.isValid() || pumpClock_.elapsed() >= kPumpIntervalMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        pumpClock_.start();
    }
    return window_ ? window_->TakeCancelRequests() : 0;
}

void InstallProgressWindows() {
    SetProgressViewFactory([](void* owner) -> std::unique_ptr<ProgressView> {
        return std::make_unique<QtProgressView>(static_cast<orvi::platform::WindowHandle>(owner));
    });
}

CProgWindow* CurrentProgressWindow() {
    return OpenWindows().empty() ? nullptr : OpenWindows().back();
}
