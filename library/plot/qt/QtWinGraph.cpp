/*
 * Gives the graph window its Qt form: a dialog holding a canvas, two scroll bars and, for picking,
 * a status line. Qt events go from these widgets to the event handlers of CWinGraph, which answer
 * through the platform operations overridden here. The figure is drawn into a bitmap owned by
 * QtWinGraph, and the canvas copies the visible part of it at each paint. DoModal creates the
 * dialog and destroys it again, so the operations that need a dialog check for one first. Printing
 * bypasses the bitmap and draws the figure anew on the printer's page.
 */
#include "plot/qt/QtWinGraph.h"

#include "plot/Figure.h"
#include "plot/FigurePage.h"
#include "platform/qt/QtDrawContext.h"
#include "platform/qt/QtWindow.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDialog>
#include <QGridLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace orvi::plot::qt {

namespace {
void (*g_shown_hook)(QtWinGraph&) = nullptr;

// One print dialog's printer for every graph window of the process.
QPrinter& SharedPrinter() {
    // Created at the first print and never deleted, so the settings chosen in one print dialog are
    // still there for the next.
    static QPrinter* printer = new QPrinter(QPrinter::HighResolution);
    return *printer;
}
}  // namespace

// The hook is shared by all windows of the process. DoModal calls it once the dialog is shown and
// before its event loop starts; null takes it out.
void SetGraphWindowShownHook(void (*hook)(QtWinGraph&)) { g_shown_hook = hook; }

// A printer page: blocks of colours (maps) are enlarged by the printer at its
// own resolution instead of pixel by pixel.
class PrinterContext : public orvi::platform::qt::QtDrawContext, public ScaledBitmapDevice {
public:
    explicit PrinterContext(QPainter& painter) : QtDrawContext(painter, true) {}

    // The source holds block_width x block_height colours row by row: in a block 3 wide, row 1
    // starts at pixels + 3. They are copied into an image of that small size, which the painter
    // then stretches over width x height. An empty block draws nothing.
    void DrawBitmapScaled(int x, int y, int width, int height, int block_width, int block_height,
                          const Colour* pixels) override {
        if (block_width <= 0 || block_height <= 0) return;
        QImage block(block_width, block_height, QImage::Format_RGB32);
        for (int i = 0; i < block_height; ++i) {
            auto* line = reinterpret_cast<QRgb*>(block.scanLine(i));
            // The row number is widened before the multiplication, so a large block cannot
            // overflow int.
            const Colour* source = pixels + static_cast<std::size_t>(i) * block_width;
            for (int j = 0; j < block_width; ++j)
                line[j] = qRgb(RedOf(source[j]), GreenOf(source[j]), BlueOf(source[j]));
        }
        // Nearest pixels, as on the screen: a map's pixels stay sharp squares.
        painter().setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter().drawImage(QRect(x, y, width, height), block);
    }
};

// The client area: the bitmap's visible part and the selection rectangle.
class GraphCanvas : public QWidget {
public:
    GraphCanvas(QtWinGraph& owner, QWidget* parent) : QWidget(parent), owner_(owner) {
        // With tracking on, moves arrive without a pressed button too, so the handler can follow
        // the mouse at any time.
        setMouseTracking(true);
        // Qt no longer clears the background before a paint, so each path through paintEvent has
        // to fill the whole canvas itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    // Initialisation waits for the first size event and runs after the size has been reported.
    // While a bitmap exists, later events report only the size.
    void resizeEvent(QResizeEvent* event) override {
        owner_.OnSize(event->size().width(), event->size().height());
        if (!owner_.bitmap_) owner_.OnInitDialog();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (!owner_.bitmap_) {
            painter.fillRect(rect(), Qt::black);
            return;
        }
        // A changed figure is drawn into the bitmap first, and this paint leaves the canvas black.
        // The bitmap is copied only by a paint that finds the figure no longer dirty.
        if (owner_.figure->dirty) {
            painter.fillRect(rect(), Qt::black);
            owner_.Redraw();
            return;
        }
        painter.fillRect(rect(), Qt::black);
        // The source starts at the scroll position less the offset, but not below 0: spx 100 with
        // offx 30 copies from column 70, spx 10 with offx 30 from column 0. Whatever the bitmap
        // does not cover keeps the black fill.
        painter.drawImage(QPoint(0, 0), *owner_.bitmap_,
                          QRect(owner_.SourceX(), owner_.SourceY(), owner_.winx, owner_.winy));
        if (owner_.selection != 0) {
            // A dotted outline that inverts what lies under it, so it shows on
            // the black background as well as on the curves and maps.
            QPen pen(Qt::white);
            pen.setStyle(Qt::DotLine);
            // Width 0 is Qt's cosmetic pen, one pixel wide whatever the scale.
            pen.setWidth(0);
            painter.setPen(pen);
            // Difference with white gives 255 minus each colour channel: 0 becomes 255 and 200
            // becomes 55.
            painter.setCompositionMode(QPainter::CompositionMode_Difference);
            painter.setBrush(Qt::NoBrush);
            // A drag may run in any direction, so the corners are sorted: from (50, 40) to (20,
            // 60) the outline goes from (20, 40) to (50, 60).
            const DrawPoint a = owner_.select_start, b = owner_.select_end;
            painter.drawRect(QRect(QPoint(std::min(a.x, b.x), std::min(a.y, b.y)),
                                   QPoint(std::max(a.x, b.x), std::max(a.y, b.y))));
        }
    }
    // Press and release repaint the canvas after the handler, so a change of the selection shows
    // at once. Moves leave repainting to their handler.
    void mousePressEvent(QMouseEvent* event) override {
        const QPoint p = event->position().toPoint();
        if (event->button() == Qt::LeftButton) owner_.OnLButtonDown(p.x(), p.y());
        if (event->button() == Qt::RightButton) owner_.OnRButtonDown();
        update();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        const QPoint p = event->position().toPoint();
        owner_.OnMouseMove(p.x(), p.y());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const QPoint p = event->position().toPoint();
        if (event->button() == Qt::LeftButton) owner_.OnLButtonUp(p.x(), p.y());
        update();
    }
    // Qt sends this in place of the second press, and since the base version is not called,
    // OnLButtonDown does not see that press.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        const QPoint p = event->position().toPoint();
        if (event->button() == Qt::LeftButton) owner_.OnLButtonDblClk(p.x(), p.y());
        if (event->button() == Qt::RightButton) owner_.OnRButtonDblClk();
    }
    void wheelEvent(QWheelEvent* event) override {
        if (owner_.OnMouseWheel(event->angleDelta().y())) event->accept();
    }
    // The handler takes screen coordinates here, unlike the mouse handlers, which take client
    // ones.
    void contextMenuEvent(QContextMenuEvent* event) override {
        owner_.OnContextMenu(event->globalPos().x(), event->globalPos().y());
    }

private:
    QtWinGraph& owner_;
};

// The window frame around the canvas. The close box, Escape, Enter and EndDialog all end in
// done(), which tells the owner once that the window closes. The child widgets belong to the
// dialog and are deleted with it.
class GraphDialog : public QDialog {
public:
    GraphDialog(QtWinGraph& owner, QWidget* parent) : QDialog(parent), owner_(owner) {
        setWindowTitle("Graph");
        setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
        setSizeGripEnabled(true);
        QPalette background = palette();
        background.setColor(QPalette::Window, Qt::black);
        setPalette(background);
        auto* layout = new QGridLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        canvas = new GraphCanvas(owner, this);
        horizontal = new QScrollBar(Qt::Horizontal, this);
        vertical = new QScrollBar(Qt::Vertical, this);
        layout->addWidget(canvas, 0, 0);
        layout->addWidget(vertical, 0, 1);
        layout->addWidget(horizontal, 1, 0);
        int status_height = 0;
        // The label exists only if a hint was set before DoModal; without it, later hints are
        // dropped by ShowStatusHint.
        if (!owner.status_hint.empty()) {
            // The status line of a pick: how to pick, then the picked pixel.
            status = new QLabel(QString::fromStdString(owner.status_hint), this);
            status->setWordWrap(true);
            status->setContentsMargins(6, 3, 6, 3);
            QPalette text = status->palette();
            text.setColor(QPalette::WindowText, Qt::white);
            status->setPalette(text);
            status->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            layout->addWidget(status, 2, 0, 1, 2);
            // Extra height goes to the canvas row, so the status line keeps its own height.
            layout->setRowStretch(0, 1);
            status_height = status->heightForWidth(kGraphClientWidth);
        }
        Connect(horizontal, true);
        Connect(vertical, false);
        // The bars and the status line are added to the default client size, so that the canvas
        // itself starts at about 636 x 335. A label that reports no height for the width answers a
        // negative number, which counts as 0.
        resize(kGraphClientWidth + vertical->sizeHint().width(),
               kGraphClientHeight + horizontal->sizeHint().height() + std::max(0, status_height));
    }

    void done(int code) override {
        if (!ending_) {
            // Set before OnClose is called, so that a way back here through EndDialog cannot run
            // OnClose a second time.
            ending_ = true;
            owner_.OnClose();
        }
        QDialog::done(code);
    }
    void reject() override { done(IDCANCEL); }
    void accept() override { done(IDOK); }

    GraphCanvas* canvas = nullptr;
    QScrollBar* horizontal = nullptr;
    QScrollBar* vertical = nullptr;
    QLabel* status = nullptr;

protected:
    // Enter closes the window with IDOK; other keys keep the dialog's usual meaning, such as
    // Escape for reject().
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            accept();
            return;
        }
        QDialog::keyPressEvent(event);
    }

private:
    void Connect(QScrollBar* bar, bool is_horizontal) {
        // This signal comes from user actions and not from setValue, so WriteScrollBars does not
        // set off a scroll. It is sent when the slider position is already new but the bar's value
        // is not, which lets the position set at the end replace the one Qt proposed.
        QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [this, bar, is_horizontal](int action) {
            ScrollCode code = ScrollCode::Other;
            switch (action) {
                case QAbstractSlider::SliderSingleStepSub:
                    code = ScrollCode::LineUp;
                    break;
                case QAbstractSlider::SliderSingleStepAdd:
                    code = ScrollCode::LineDown;
                    break;
                case QAbstractSlider::SliderPageStepSub:
                    code = ScrollCode::PageUp;
                    break;
                case QAbstractSlider::SliderPageStepAdd:
                    code = ScrollCode::PageDown;
                    break;
                case QAbstractSlider::SliderMove:
                    code = ScrollCode::ThumbTrack;
                    break;
                default:
                    return;
            }
            const int thumb = bar->sliderPosition();
            if (is_horizontal) {
                owner_.OnHScroll(code, thumb);
            } else {
                owner_.OnVScroll(code, thumb);
            }
            // The window decides the position (steps of 5 and 50 pixels).
            bar->setSliderPosition(is_horizontal ? owner_.spx : owner_.spy);
        });
    }

    QtWinGraph& owner_;
    bool ending_ = false;
};

// ---------------------------------------------------------------------------
QtWinGraph::QtWinGraph(Figure* figure_, orvi::platform::WindowHandle parent_)
    : CWinGraph(figure_, parent_) {}

QtWinGraph::~QtWinGraph() {
    // The context paints on the bitmap, so it has to go before the image does. The dialog's
    // widgets hold references to this object and are destroyed while it is still whole.
    bitmap_context_.reset();
    dialog_.reset();
}

int QtWinGraph::DoModal() {
    dialog_ = std::make_unique<GraphDialog>(*this, orvi::platform::qt::ToWidget(parent));
    dialog_->setModal(true);
    end_code = IDCANCEL;
    if (g_shown_hook) {
        dialog_->show();
        g_shown_hook(*this);
    }
    // The hook may already have closed the dialog; running it then would show it again, so its
    // stored result is taken instead. Without a hook, exec() does the showing.
    if (dialog_->isVisible() || !g_shown_hook) {
        const int code = dialog_->exec();
        end_code = code;
    } else {
        end_code = dialog_->result();
    }
    // The context goes before the image it paints on. The dialog goes last, as its canvas can
    // paint without a bitmap.
    bitmap_context_.reset();
    bitmap_.reset();
    dialog_.reset();
    return end_code;
}

QWidget* QtWinGraph::dialog_widget() { return dialog_.get(); }

QWidget* QtWinGraph::canvas() { return dialog_ ? dialog_->canvas : nullptr; }

void QtWinGraph::InvalidateClient() {
    // update() only asks for a paint, and several requests before the next one are merged.
    if (dialog_) dialog_->canvas->update();
}

void QtWinGraph::CreateBitmap(int width, int height) {
    // The old context still refers to the old image, which the next line destroys, so it is
    // dropped first.
    bitmap_context_.reset();
    bitmap_ = std::make_unique<QImage>(width, height, QImage::Format_RGB32);
    bitmap_->fill(Qt::black);
    bitmap_context_ = std::make_unique<orvi::platform::qt::QtDrawContext>(bitmap_.get());
}

void QtWinGraph::ReleaseBitmap() {
    bitmap_context_.reset();
    bitmap_.reset();
}

// The pointer is lent: CreateBitmap and ReleaseBitmap both end the context it points to, so
// callers must ask again after either.
DrawContext* QtWinGraph::BitmapContext() { return bitmap_context_.get(); }

// The points are not needed: each paint copies the bitmap afresh, which removes the old outline
// before the new one is drawn.
void QtWinGraph::InvalidateSelection(DrawPoint, DrawPoint) { InvalidateClient(); }

// Qt moves the pixels already on the canvas and sends a paint for the strip that is uncovered.
void QtWinGraph::ScrollClient(int dx, int dy) {
    if (dialog_) dialog_->canvas->scroll(dx, dy);
}

void QtWinGraph::SetCaption(const std::string& text) {
    if (dialog_) dialog_->setWindowTitle(QString::fromStdString(text));
}

void QtWinGraph::ShowStatusHint(const std::string& text) {
    if (dialog_ && dialog_->status) dialog_->status->setText(QString::fromStdString(text));
}

QString QtWinGraph::StatusText() const {
    return dialog_ && dialog_->status ? dialog_->status->text() : QString();
}

// Closing goes through done(), so OnClose runs as it does for the close box. The dialog object
// stays alive until DoModal destroys it.
void QtWinGraph::EndDialog(int code) {
    end_code = code;
    if (dialog_) dialog_->done(code);
}

void QtWinGraph::WriteScrollBars() {
    // The flag stops a nested call, should changing a bar lead back here.
    if (!dialog_ || writing_scroll_bars_) return;
    writing_scroll_bars_ = true;
    // With min 0, max 999 and a page of 400 the last position is 600. A page larger than the range
    // leaves only min. The range is set before the value because Qt clips a value to the current
    // range.
    auto write = [](QScrollBar* bar, const ScrollBarInfo& info) {
        bar->setEnabled(false);
        // A page of n pixels in a range up to max leaves positions 0 .. max - n + 1.
        bar->setRange(info.min, std::max(info.min, info.max - info.page + 1));
        bar->setPageStep(std::max(1, info.page));
        bar->setSingleStep(5);
        bar->setValue(info.pos);
        bar->setEnabled(true);
    };
    write(dialog_->horizontal, hscroll);
    write(dialog_->vertical, vscroll);
    writing_scroll_bars_ = false;
}

// Each entry carries its command number as the action's data, and command 0 marks a separator. The
// call waits for a choice; a menu closed without one gives null and sends no command.
void QtWinGraph::ShowContextMenu(int menuId, int screen_x, int screen_y) {
    if (!dialog_) return;
    QMenu menu(dialog_.get());
    for (const GraphMenuItem& item : GraphMenu(menuId)) {
        if (item.command == 0) {
            menu.addSeparator();
        } else {
            menu.addAction(QString::fromUtf8(item.text))->setData(item.command);
        }
    }
    QAction* chosen = menu.exec(QPoint(screen_x, screen_y));
    if (chosen != nullptr) OnCommand(chosen->data().toInt());
}

// Without a dialog there is no canvas to measure from, and the screen position is answered
// unchanged.
DrawPoint QtWinGraph::ScreenToClient(DrawPoint screen) {
    if (!dialog_) return screen;
    const QPoint p = dialog_->canvas->mapFromGlobal(QPoint(screen.x, screen.y));
    return {p.x(), p.y()};
}

void QtWinGraph::PrintFigure() {
    QPrinter& printer = SharedPrinter();
    QPrintDialog print_dialog(&printer, nullptr);
    // A cancelled print dialog prints nothing.
    if (print_dialog.exec() != QDialog::Accepted) return;
    PrintTo(printer);
}

// Draws the figure on a single page. False means that painting on the printer could not be
// started, and nothing is drawn.
bool QtWinGraph::PrintTo(QPrinter& printer) {
    printer.setDocName("Wingraph print");
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    const QPageLayout layout = printer.pageLayout();
    const QRectF paper_mm = layout.fullRect(QPageLayout::Millimeter);
    const QRect paper = printer.paperRect(QPrinter::DevicePixel).toRect();
    const QRect page = printer.pageRect(QPrinter::DevicePixel).toRect();
    PrinterPage info;
    info.orientation = layout.orientation() == QPageLayout::Landscape ? 2 : 1;
    info.paper_length = static_cast<int>(std::lround(paper_mm.height()));
    info.paper_width = static_cast<int>(std::lround(paper_mm.width()));
    info.scale = 100;
    info.y_resolution = printer.resolution();
    info.pixels_per_inch_x = printer.logicalDpiX();
    info.pixels_per_inch_y = printer.logicalDpiY();
    info.pels_height = 0;  // printers have no display mode
    info.pels_width = 0;
    // The printable area's distance from the paper's edge, in device pixels: with the paper
    // starting at 0 and the page at 100, the offset is 100.
    info.offset_x = page.left() - paper.left();
    info.offset_y = page.top() - paper.top();
    info.physical_width = paper.width();
    info.physical_height = paper.height();
    info.horizontal_resolution = printer.width();
    info.vertical_resolution = printer.height();
    {
        // The context draws with the painter, so its block closes before the painter ends and the
        // page is finished.
        PrinterContext context(painter);
        PrintOnPage(context, info);
    }
    painter.end();
    return true;
}

// Applies to windows that CreateGraphWindow makes after this call, so it has to run before the
// first figure is shown.
void InstallQtGraphWindows() {
    InstallGraphWindowFactory([](Figure* figure, orvi::platform::WindowHandle parent) {
        return std::unique_ptr<CWinGraph>(std::make_unique<QtWinGraph>(figure, parent));
    });
}

}  // namespace orvi::plot::qt
