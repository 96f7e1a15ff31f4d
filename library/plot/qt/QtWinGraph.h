// The graph window on Qt: a resizable dialog (caption "Graph") with a drawing
// area and both scroll bars, an off-screen bitmap, context menus and printing
// through the Qt print dialog (a PDF file counts as a printer).
#pragma once

#include "plot/WinGraph.h"

#include <QString>

#include <memory>

class QImage;
class QWidget;
class QPrinter;

namespace orvi::plot::qt {

class GraphDialog;

class QtWinGraph : public CWinGraph {
public:
    QtWinGraph(Figure* figure, orvi::platform::WindowHandle parent);
    ~QtWinGraph() override;

    int DoModal() override;
    void InvalidateClient() override;

    // Printing steps on a printer chosen beforehand (the print command runs the
    // print dialog first). False when the document cannot be started.
    bool PrintTo(QPrinter& printer);
    // The dialog while it exists (tests drive it).
    QWidget* dialog_widget();
    QWidget* canvas();
    // The status line under the drawing (a pick's hint); empty without one.
    QString StatusText() const;
    const QImage* bitmap() const { return bitmap_.get(); }

protected:
    void CreateBitmap(int width, int height) override;
    void ReleaseBitmap() override;
    DrawContext* BitmapContext() override;
    void InvalidateSelection(DrawPoint from, DrawPoint to) override;
    void ScrollClient(int dx, int dy) override;
    void SetCaption(const std::string& text) override;
    void EndDialog(int code) override;
    void WriteScrollBars() override;
    void ShowContextMenu(int menuId, int screen_x, int screen_y) override;
    DrawPoint ScreenToClient(DrawPoint screen) override;
    void PrintFigure() override;
    void ShowStatusHint(const std::string& text) override;

private:
    friend class GraphDialog;
    friend class GraphCanvas;

    std::unique_ptr<GraphDialog> dialog_;
    std::unique_ptr<QImage> bitmap_;
    std::unique_ptr<DrawContext> bitmap_context_;
    bool writing_scroll_bars_ = false;
};

// Makes new figures open Qt graph windows (needs a QApplication).
void InstallQtGraphWindows();

// Something for tests and callers that drive a shown window: called with the
// window once its dialog is on the screen, before its event loop runs.
void SetGraphWindowShownHook(void (*hook)(QtWinGraph&));

}  // namespace orvi::plot::qt
