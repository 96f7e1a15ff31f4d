// The graph window in which a Figure is shown: zoom, scroll, status caption,
// context menus, drag-rectangle zoom, pixel picking and printing. This class
// holds the window's state and its whole behaviour; a backend (the qt window,
// or the scripted headless window of tests and the command line) supplies the
// platform operations and calls the event handlers. The window reads the
// figure's window options when it is created; the displays open windows with
// ShowFigure and PickImagePoint.
#pragma once

#include "matrix/Calcmat.h"
#include "platform/DialogResults.h"
#include "platform/DrawContext.h"
#include "platform/Window.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class Figure;

// Command identifiers of the context menus (their resource numbers).
namespace GraphCommand {
constexpr int ZoomIn = 32776;
constexpr int ZoomOut = 32777;
// The two commands that only end the window, answering their own id
// (32778 and 32789; no menu sends them).
constexpr int EndFirst = 32778;
constexpr int ZoomMax = 32779;
constexpr int ZoomMin = 32780;
constexpr int ToWindow = 32781;
constexpr int ZoomXIn = 32783;
constexpr int ZoomXOut = 32784;
constexpr int ZoomYIn = 32785;
constexpr int ZoomYOut = 32786;
constexpr int Print = 32788;
constexpr int EndSecond = 32789;
constexpr int SaveSignal = 32794;
constexpr int ProcessPoint = 32795;
}  // namespace GraphCommand

// Context menu resources: 131 (zooms and print), 3005 (zooms, save signal,
// print), 3006 (zooms, process point, print).
struct GraphMenuItem {
    int command;       // 0 for a separator
    const char* text;  // "" for a separator
};
const std::vector<GraphMenuItem>& GraphMenu(int menuId);

// Scroll bar request codes.
enum class ScrollCode { LineUp, LineDown, PageUp, PageDown, ThumbTrack, ThumbPosition, Other };

struct ScrollBarInfo {
    int min = 0;
    int max = 0;
    int page = 0;
    int pos = 0;
};

// What a printer offers the printing steps.
struct PrinterPage {
    int orientation = 1;        // 1 portrait, 2 landscape
    int paper_length = 0;       // tenths of a millimetre
    int paper_width = 0;
    int scale = 100;
    int y_resolution = 0;
    int pixels_per_inch_x = 0;
    int pixels_per_inch_y = 0;
    int pels_height = 0;
    int pels_width = 0;
    int offset_x = 0, offset_y = 0;          // printing offset
    int physical_width = 0, physical_height = 0;
    int horizontal_resolution = 0;           // printable width in pixels
    int vertical_resolution = 0;             // printable height in pixels
};

class CWinGraph {
public:
    static constexpr int kDefaultBitmapX = 2047;
    static constexpr int kDefaultBitmapY = 1535;
    static constexpr int kDefaultMaxZoom = 32000;
    static constexpr int kDefaultMenu = 131;

    // A window for the figure, with the figure's window options; it repaints
    // whenever the figure changes while it exists.
    CWinGraph(Figure* figure, orvi::platform::WindowHandle parent);
    virtual ~CWinGraph();
    CWinGraph(const CWinGraph&) = delete;
    CWinGraph& operator=(const CWinGraph&) = delete;

    // Runs the window modally and answers its end code.
    virtual int DoModal() = 0;
    // Marks the whole client for repainting.
    virtual void InvalidateClient() = 0;

    // Event handlers (client coordinates).
    void OnInitDialog();
    void OnSize(int cx, int cy);
    void OnHScroll(ScrollCode code, int thumb);
    void OnVScroll(ScrollCode code, int thumb);
    bool OnMouseWheel(int delta);
    void OnLButtonDown(int x, int y);
    void OnMouseMove(int x, int y);
    void OnLButtonUp(int x, int y);
    void OnLButtonDblClk(int x, int y);
    void OnRButtonDown();
    void OnRButtonDblClk();
    void OnContextMenu(int screen_x, int screen_y);
    void OnCommand(int id);
    void OnClose();

    void Recenter();
    void UpdateScrollBars();
    void Redraw();
    void PrintState();
    void ZoomToRectangle(int x, int y);
    // The caption for the mouse at client (x, y).
    std::string StatusCaption(int x, int y);
    // Printing steps on a started page: the trace lines, then the figure laid
    // out over the page's whole printable area, in the page's orientation.
    void PrintOnPage(DrawContext& printer, const PrinterPage& page);
    // Where the paint copies the bitmap from.
    int SourceX() const { return spx - offx > 0 ? spx - offx : 0; }
    int SourceY() const { return spy - offy > 0 ? spy - offy : 0; }

    Figure* figure = nullptr;
    orvi::platform::WindowHandle parent = nullptr;
    int W = 0, H = 0;
    int winx = 0, winy = 0;
    int spx = 0, spy = 0;
    int offx = 0, offy = 0;
    int bitmapx = kDefaultBitmapX, bitmapy = kDefaultBitmapY;
    int sized = 0;
    int maxzoom = kDefaultMaxZoom;
    int menu_id = kDefaultMenu;
    DrawPoint menu_point;  // screen position where the menu was last opened
    int selection = 0;     // 0 none, 1 dragging, 2 a rectangle is waiting
    DrawPoint select_start, select_end;
    int picked = 0;
    double picked_x = 0, picked_y = 0;
    int geo = 0;
    double geo_x0 = 0, geo_y0 = 0, geo_dx = 0, geo_dy = 0;
    // Shown for picking (PickImagePoint): a picked pixel is marked on the
    // figure, and a status line under the drawing says how to pick.
    int pick_mode = 0;
    std::string status_hint;
    ScrollBarInfo hscroll, vscroll;
    int end_code = 0;
    std::string caption = "Graph";

protected:
    // Platform operations.
    virtual void CreateBitmap(int width, int height) = 0;
    virtual void ReleaseBitmap() = 0;
    virtual DrawContext* BitmapContext() = 0;  // null before creation / after release
    virtual void InvalidateSelection(DrawPoint from, DrawPoint to) = 0;
    virtual void ScrollClient(int dx, int dy) = 0;
    virtual void SetCaption(const std::string& text) = 0;
    virtual void EndDialog(int code) = 0;
    virtual void WriteScrollBars() = 0;
    virtual void ShowContextMenu(int menuId, int screen_x, int screen_y) = 0;
    virtual DrawPoint ScreenToClient(DrawPoint screen) = 0;
    virtual void PrintFigure() = 0;
    // Shows the status line under the drawing (pick mode only).
    virtual void ShowStatusHint(const std::string&) {}

private:
    // A size event after the first: the drawing keeps its size relative to
    // the window (a drawing the window's size stays so; a zoomed one keeps
    // its zoom).
    void FollowWindowSize(int cx, int cy);
    void ScrollTo(bool horizontal, int position);
    void TryPick(int x, int y);
    void ZoomIn();
    void ZoomOut();
    void ZoomMax();
    void ZoomMin();
    void ToWindow();
    void ZoomXIn();
    void ZoomYIn();
    void ZoomXOut();
    void ZoomYOut();
    void ProcessPoint();
};

// The status line of a window shown for picking, before and after a pick.
extern const char* const kPickHint;
std::string PickedHint(int column, int line);

// Creates the window of a figure. The default factory makes headless
// windows; the qt backend installs its own.
using GraphWindowFactory =
    std::function<std::unique_ptr<CWinGraph>(Figure*, orvi::platform::WindowHandle)>;
void InstallGraphWindowFactory(GraphWindowFactory factory);  // empty: headless
std::unique_ptr<CWinGraph> CreateGraphWindow(Figure* figure, orvi::platform::WindowHandle parent);

// The dialog colour schemes of the library's application object, switched
// around the creation of a graph window (its background is black) and after
// it closes. Null hooks do nothing.
struct PlotHooks {
    void (*dark_dialog_colours)() = nullptr;
    void (*normal_dialog_colours)() = nullptr;
};
void InstallPlotHooks(const PlotHooks& hooks);
const PlotHooks& CurrentPlotHooks();

// Shows the figure in a modal graph window (parent and options from the
// figure) and answers the command that closed it; the window is destroyed
// before it returns and the normal dialog colours are set again.
int ShowFigure(Figure& figure);
// Adds the image to the figure and shows it for picking; 1 with the picked
// column and line in x and y when the user picked a pixel, else 0. The window
// marks the picked pixel and says how to pick in its status line.
int PickImagePoint(Figure& figure, const byte_matrix& grid, matrix colourMap, double* x,
                   double* y);

// The headless window: no display. When shown it lays the figure out at its
// default client size, draws it into a context that keeps nothing, plays the
// next scripted session and ends with its end code (the close box when no
// session is scripted).
struct GraphSession {
    // Left clicks (client coordinates) played in order before the end.
    std::vector<DrawPoint> clicks;
    // Commands sent in order after the clicks; the first one that ends the
    // window decides the end code.
    std::vector<int> commands;
    // End code when no command ended the window.
    int end_code = IDCANCEL;
    // Called with the window after the clicks and commands, before it ends:
    // tests look at the window's state here.
    std::function<void(CWinGraph&)> inspect;
};
void ScriptGraphSession(GraphSession session);
void ClearGraphSessions();
int PendingGraphSessions();
// Default client size of a graph window: 424 x 206 dialog units.
constexpr int kGraphClientWidth = 636;
constexpr int kGraphClientHeight = 335;
