/*
 * Runs a figure in a window that scrolls and zooms, and reports how it was closed or which pixel
 * was picked. ShowFigure and PickImagePoint get the window from the installed factory, or else a
 * headless one that plays queued sessions. The window keeps three things in step: the drawing's
 * size (W, H and the figure's maxx, maxy), the scroll position (spx, spy) and the offset (offx,
 * offy) of a bitmap covering part of the drawing. After a size change UpdateScrollBars limits the
 * position, Recenter places the bitmap around the window and Redraw fills it. Hooks, factory and
 * sessions are shared by the whole process.
 */
#include "plot/WinGraph.h"

#include "plot/Figure.h"
#include "plot/FigurePage.h"
#include "plot/PlotText.h"
#include "trace/TraceStream.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace {

// The scroll-bar update changes the window's frame, which sends size events
// that would update the scroll bars again.
bool g_updating_scroll_bars = false;

// A hook left empty is skipped, so a program without dialog colours need not install any.
PlotHooks g_hooks;

void NormalDialogColours() {
    if (g_hooks.normal_dialog_colours) g_hooks.normal_dialog_colours();
}

// Creates the window of a figure with the dark dialog colours, so that its
// background is black, and sets the normal ones back at once.
std::unique_ptr<CWinGraph> CreateDarkWindow(Figure& figure) {
    if (g_hooks.dark_dialog_colours) g_hooks.dark_dialog_colours();
    std::unique_ptr<CWinGraph> window = CreateGraphWindow(&figure, figure.window_options().parent);
    NormalDialogColours();
    return window;
}

// A static inside the function exists from the first call on, so a factory can be installed during
// the start-up of other files. While it is empty, CreateGraphWindow makes headless windows.
GraphWindowFactory& Factory() {
    static GraphWindowFactory factory;
    return factory;
}

// First in, first out: each modal run of a headless window takes one session, so scripts must be
// queued in the order the figures appear.
std::deque<GraphSession>& Sessions() {
    static std::deque<GraphSession> sessions;
    return sessions;
}

// A context that keeps nothing: the bitmap of a window nobody looks at.
class NullDrawContext : public DrawContext {
public:
    // Without real fonts a character counts as half the font height wide: 5 characters at height
    // 12 measure 30 by 12.
    TextSize GetTextExtent(const std::string& text) override {
        return {static_cast<int>(text.size()) * font().height / 2, font().height};
    }
    void Ellipse(int, int, int, int) override {}
    void Rectangle(int, int, int, int) override {}
    void SetPixel(int, int, Colour) override {}
    void DrawBitmap(int, int, int, int, const Colour*) override {}

protected:
    void DrawLine(int, int, int, int) override {}
    void DrawText(int, int, const std::string&, unsigned) override {}
};

// Drives the same handlers a real window would call, with a flag in place of the bitmap and empty
// functions in place of the screen. Zooming, scrolling and picking therefore run the shared code
// of CWinGraph.
class HeadlessWinGraph : public CWinGraph {
public:
    using CWinGraph::CWinGraph;

    int DoModal() override {
        ended_ = false;
        // The size comes first because it sets W and H and lays out the figure, which OnInitDialog
        // then draws. No bitmap exists yet at this point, so a redraw from OnSize draws nothing.
        OnSize(kGraphClientWidth, kGraphClientHeight);
        OnInitDialog();
        GraphSession session;
        if (!Sessions().empty()) {
            // The session leaves the queue before it is played, so a figure opened meanwhile gets
            // the next one. With an empty queue the default session is used.
            session = std::move(Sessions().front());
            Sessions().pop_front();
        }
        // Press and release fall on the same point, so a click can pick a pixel but leaves no
        // selection rectangle behind.
        for (const DrawPoint& click : session.clicks) {
            if (ended_) break;
            OnMouseMove(click.x, click.y);
            OnLButtonDown(click.x, click.y);
            OnLButtonUp(click.x, click.y);
        }
        for (int command : session.commands) {
            if (ended_) break;
            OnCommand(command);
        }
        // The inspection runs even if a command has ended the dialog, and before OnClose, while
        // the bitmap context is still available.
        if (session.inspect) session.inspect(*this);
        // A code given by a command takes precedence; the session's own code stands for closing
        // the window by other means.
        if (!ended_) end_code = session.end_code;
        OnClose();
        return end_code;
    }
    void InvalidateClient() override {}

protected:
    void CreateBitmap(int, int) override { has_bitmap_ = true; }
    void ReleaseBitmap() override { has_bitmap_ = false; }
    DrawContext* BitmapContext() override { return has_bitmap_ ? &bitmap_ : nullptr; }
    void InvalidateSelection(DrawPoint, DrawPoint) override {}
    void ScrollClient(int, int) override {}
    void SetCaption(const std::string& text) override { caption = text; }
    void EndDialog(int code) override {
        // The first code wins; a later request to end cannot replace it.
        if (ended_) return;
        ended_ = true;
        end_code = code;
    }
    void WriteScrollBars() override {}
    void ShowContextMenu(int, int, int) override {}
    DrawPoint ScreenToClient(DrawPoint screen) override { return screen; }
    // No printer without a display: the print dialog is never confirmed.
    void PrintFigure() override {}

private:
    NullDrawContext bitmap_;
    bool has_bitmap_ = false;
    bool ended_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------
const std::vector<GraphMenuItem>& GraphMenu(int menuId) {
    using namespace GraphCommand;
    // Entries with command 0 and no text separate the groups of a menu.
    static const std::vector<GraphMenuItem> menu131 = {
        {ZoomMax, "Zoom Max"}, {ZoomIn, "Zoom +"},     {ToWindow, "To Win"},
        {ZoomOut, "Zoom -"},   {ZoomMin, "Zoom Min"},  {0, ""},
        {ZoomXIn, "Zoom  X+"}, {ZoomXOut, "Zoom  X -"}, {0, ""},
        {ZoomYIn, "Zoom  Y+"}, {ZoomYOut, "Zoom  Y -"}, {0, ""},
        {Print, "&Print"}};
    static const std::vector<GraphMenuItem> menu3005 = {
        {ZoomMax, "Zoom Max"}, {ZoomIn, "Zoom +"},        {ToWindow, "To Win"},
        {ZoomOut, "Zoom -"},   {ZoomMin, "Zoom Min"},     {0, ""},
        {ZoomXIn, "Zoom  X+"}, {ZoomXOut, "Zoom  X-"},    {0, ""},
        {ZoomYIn, "Zoom  Y+"}, {ZoomYOut, "Zoom  Y-"},    {0, ""},
        {SaveSignal, "&Save Signal"}, {Print, "Imprimer"}};
    static const std::vector<GraphMenuItem> menu3006 = {
        {ZoomIn, "Zoom +"}, {ToWindow, "To Win"}, {ZoomOut, "Zoom -"}, {0, ""},
        {ProcessPoint, "&Process point"}, {Print, "Imprimer"}};
    static const std::vector<GraphMenuItem> none;
    switch (menuId) {
        case 131:
            return menu131;
        case 3005:
            return menu3005;
        case 3006:
            return menu3006;
        default:
            return none;
    }
}

void InstallGraphWindowFactory(GraphWindowFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<CWinGraph> CreateGraphWindow(Figure* figure, orvi::platform::WindowHandle parent) {
    if (Factory()) return Factory()(figure, parent);
    return std::make_unique<HeadlessWinGraph>(figure, parent);
}

void InstallPlotHooks(const PlotHooks& hooks) { g_hooks = hooks; }
const PlotHooks& CurrentPlotHooks() { return g_hooks; }

int ShowFigure(Figure& figure) {
    // The inner block destroys the window, and with it the window's listener on the figure, before
    // the normal colours are set again and the code goes back to the caller.
    int code = IDCANCEL;
    {
        std::unique_ptr<CWinGraph> window = CreateDarkWindow(figure);
        code = window->DoModal();
    }
    NormalDialogColours();
    return code;
}

const char* const kPickHint =
    "Left-click a pixel to pick it (or right-click it and choose \"Process point\"); "
    "close the window or press Enter to test the picked pixel's profile.";

std::string PickedHint(int column, int line) {
    return "Picked pixel x=" + std::to_string(column) + ", y=" + std::to_string(line) +
           ": close the window or press Enter to test its profile, or pick another pixel.";
}

// Returns 0 and leaves x and y untouched when no pixel was hit. The image and pick mode are set
// before the window is created, because its constructor reads the figure's options.
int PickImagePoint(Figure& figure, const byte_matrix& grid, matrix colourMap, double* x,
                   double* y) {
    figure.ShowImage(grid, colourMap);
    figure.SetPickMode(true);
    int picked = 0;
    {
        std::unique_ptr<CWinGraph> window = CreateDarkWindow(figure);
        window->picked = 0;
        window->DoModal();
        // The pick is copied out while the window still exists; it is destroyed at the end of this
        // block.
        picked = window->picked;
        if (picked) {
            *x = window->picked_x;
            *y = window->picked_y;
        }
    }
    NormalDialogColours();
    return picked;
}

void ScriptGraphSession(GraphSession session) { Sessions().push_back(std::move(session)); }
void ClearGraphSessions() { Sessions().clear(); }
int PendingGraphSessions() { return static_cast<int>(Sessions().size()); }

// ---------------------------------------------------------------------------
CWinGraph::CWinGraph(Figure* figure_, orvi::platform::WindowHandle parent_)
    : figure(figure_), parent(parent_) {
    // The options are copied once, so changing them on the figure later does not affect this
    // window.
    const FigureWindowOptions& options = figure->window_options();
    maxzoom = options.max_zoom;
    menu_id = options.menu_id;
    geo = options.geo ? 1 : 0;
    geo_x0 = options.geo_x0;
    geo_y0 = options.geo_y0;
    geo_dx = options.geo_dx;
    geo_dy = options.geo_dy;
    pick_mode = options.pick ? 1 : 0;
    if (pick_mode) status_hint = kPickHint;
    // The listener captures this window and is keyed by it. The destructor removes it, since a
    // later change of the figure would otherwise call into a destroyed window; the figure must
    // therefore outlive the window.
    figure->SetChangeListener(this, [this] { InvalidateClient(); });
}

CWinGraph::~CWinGraph() { figure->ClearChangeListener(this); }

void CWinGraph::OnInitDialog() {
    CreateBitmap(bitmapx, bitmapy);
    DrawContext* bitmap = BitmapContext();
    if (bitmap == nullptr) return;
    // Draw fills the bitmap black and draws every axes at 100 %.
    figure->Draw(*bitmap, bitmapx, bitmapy);
}

void CWinGraph::OnSize(int cx, int cy) {
    // Only the first size sets the drawing to the window's size; later ones scale it in
    // FollowWindowSize.
    if (!sized) {
        sized = 1;
        W = cx;
        H = cy;
        figure->Resize(W, H, 0, 0);
    }
    // Both the old and the new size must be positive, since the old one is a divisor. Going from
    // 800 x 600 to 0 x 0 and back therefore leaves the drawing's size as it was.
    const bool follow = cx > 0 && cy > 0 && winx > 0 && winy > 0 && (cx != winx || cy != winy);
    if (follow) FollowWindowSize(cx, cy);
    winx = cx;
    winy = cy;
    // The bitmap may no longer cover the window, or the window may reach past the drawing's edge;
    // Recenter then chooses a new offset.
    if (winx + offx >= bitmapx || winy + offy >= bitmapy || winx + spx > figure->maxx ||
        winy + spy > figure->maxy) {
        Recenter();
    }
    UpdateScrollBars();
    // Needed even after Recenter, which returns without drawing when the offset has not changed
    // although the figure has a new size.
    if (follow) Redraw();
}

// Enlarging the window from 800 to 1000 takes a side of 1600 to 2000 if the maximum zoom allows
// it. A side of the window that did not change leaves its side of the drawing alone.
void CWinGraph::FollowWindowSize(int cx, int cy) {
    // Each side keeps its ratio to the window's side, within the maximum
    // zoom (but never smaller than the window).
    auto follow = [&](int size, int old_window, int new_window) {
        if (size == old_window) return new_window;
        const double scaled = std::floor(static_cast<double>(size) * new_window / old_window);
        return static_cast<int>(std::clamp(scaled, 1.0, static_cast<double>(std::max(maxzoom, new_window))));
    };
    const int w = follow(W, winx, cx);
    const int h = follow(H, winy, cy);
    // The point at the window's top-left corner stays there.
    spx = W > 0 ? static_cast<int>(static_cast<long long>(spx) * w / W) : 0;
    // The product is formed in long long because position times size can exceed an int. Positions
    // are converted before W and H are replaced, as the ratio needs the old sizes.
    spy = H > 0 ? static_cast<int>(static_cast<long long>(spy) * h / H) : 0;
    figure->maxx = W = w;
    figure->maxy = H = h;
    figure->Resize(W, H, offx, offy);
}

// Moves one axis to a position in drawing pixels, limiting it to the drawing first. If the bitmap
// still covers the window the picture is only shifted, otherwise the bitmap is placed and drawn
// anew.
void CWinGraph::ScrollTo(bool horizontal, int position) {
    int& sp = horizontal ? spx : spy;
    const int win = horizontal ? winx : winy;
    const int max = horizontal ? figure->maxx : figure->maxy;
    const int bitmap = horizontal ? bitmapx : bitmapy;
    const int off = horizontal ? offx : offy;
    // The lower limit comes last so that it wins: a drawing of 600 in a window of 800 gives -200
    // here and then 0.
    position = std::min(position, max - win);
    position = std::max(position, 0);
    const int old = sp;
    sp = position;
    (horizontal ? hscroll : vscroll).pos = sp;
    WriteScrollBars();
    // With a bitmap of 1000 at offset 100 and a window of 400, position 700 still fits (1100
    // against 1100) while 701 needs a new offset.
    if (bitmap + off < sp + win || off >= sp) {
        Recenter();
        InvalidateClient();
    } else if (horizontal) {
        ScrollClient(old - sp, 0);
    } else {
        ScrollClient(0, old - sp);
    }
}

// Gives the wanted position without limits; ScrollTo applies them. The thumb is an absolute
// position, the other codes are steps from the current one.
static int ScrollTarget(ScrollCode code, int current, int thumb) {
    switch (code) {
        case ScrollCode::LineUp:
            return current - 5;
        case ScrollCode::LineDown:
            return current + 5;
        case ScrollCode::PageUp:
            return current - 50;
        case ScrollCode::PageDown:
            return current + 50;
        case ScrollCode::ThumbTrack:
        case ScrollCode::ThumbPosition:
            return thumb;
        case ScrollCode::Other:
            break;
    }
    return current;
}

void CWinGraph::OnHScroll(ScrollCode code, int thumb) { ScrollTo(true, ScrollTarget(code, spx, thumb)); }

void CWinGraph::OnVScroll(ScrollCode code, int thumb) { ScrollTo(false, ScrollTarget(code, spy, thumb)); }

bool CWinGraph::OnMouseWheel(int delta) {
    ScrollTo(false, spy - delta);
    return true;
}

// Adding the scroll position turns window coordinates into drawing coordinates. A click that
// misses the image keeps the earlier pick.
void CWinGraph::TryPick(int x, int y) {
    double px = x + spx;
    double py = y + spy;
    double z = 0;
    if (figure->WindowToPixel(&px, &py, &z)) {
        picked = 1;
        picked_x = px;
        picked_y = py;
        if (pick_mode) {
            figure->SetPixelMark(px, py);
            status_hint = PickedHint(static_cast<int>(px), static_cast<int>(py));
            ShowStatusHint(status_hint);
        }
    }
}

// The selection is 0 for none, 1 while dragging and 2 for a finished rectangle. A press is ignored
// in state 2, because the first press of a double click would otherwise discard the rectangle that
// OnLButtonDblClk is to zoom to.
void CWinGraph::OnLButtonDown(int x, int y) {
    if (selection == 2) return;
    selection = 1;
    select_start = select_end = {x, y};
    TryPick(x, y);
}

void CWinGraph::OnMouseMove(int x, int y) {
    if (selection == 1) {
        InvalidateSelection(select_start, select_end);
        select_end = {x, y};
    }
    caption = StatusCaption(x, y);
    SetCaption(caption);
}

void CWinGraph::OnLButtonUp(int x, int y) {
    if (selection != 1) return;
    select_end = {x, y};
    // A release at the starting point was a plain click, not a rectangle.
    selection = select_end == select_start ? 0 : 2;
}

void CWinGraph::OnLButtonDblClk(int x, int y) {
    if (selection == 2) {
        ZoomToRectangle(x, y);
    } else {
        ZoomIn();
    }
}

void CWinGraph::OnRButtonDown() {
    if (selection == 2) {
        selection = 0;
        InvalidateClient();
    }
}

void CWinGraph::OnRButtonDblClk() { ZoomOut(); }

void CWinGraph::OnContextMenu(int screen_x, int screen_y) {
    // Kept in screen coordinates until ProcessPoint converts it, in case that command is chosen
    // from the menu.
    menu_point = {screen_x, screen_y};
    ShowContextMenu(menu_id, screen_x, screen_y);
}

void CWinGraph::OnClose() { ReleaseBitmap(); }

void CWinGraph::OnCommand(int id) {
    using namespace GraphCommand;
    switch (id) {
        // Constants that share their name with a method must be qualified, because inside the
        // class the method's name hides them.
        case GraphCommand::ZoomIn:
            this->ZoomIn();
            break;
        case GraphCommand::ZoomOut:
            this->ZoomOut();
            break;
        case GraphCommand::ZoomMax:
            this->ZoomMax();
            break;
        case GraphCommand::ZoomMin:
            this->ZoomMin();
            break;
        case GraphCommand::ToWindow:
            this->ToWindow();
            break;
        case GraphCommand::ZoomXIn:
            this->ZoomXIn();
            break;
        case GraphCommand::ZoomYIn:
            this->ZoomYIn();
            break;
        case GraphCommand::ZoomXOut:
            this->ZoomXOut();
            break;
        case GraphCommand::ZoomYOut:
            this->ZoomYOut();
            break;
        case Print:
            PrintFigure();
            break;
        case SaveSignal:
            // The command itself becomes the dialog's result, which ShowFigure returns and
            // ShowSignalFigure compares.
            EndDialog(SaveSignal);
            break;
        case GraphCommand::ProcessPoint:
            this->ProcessPoint();
            break;
        case EndFirst:
        case EndSecond:
            EndDialog(id);
            break;
        default:
            break;
    }
}

// Doubles both sides, or neither if one would pass the maximum: with a maximum of 4000 a side of
// 2000 may double and one of 2001 may not. The selection is dropped in either case, since its
// corners are window coordinates.
void CWinGraph::ZoomIn() {
    selection = 0;
    if (maxzoom < 2 * figure->maxx || maxzoom < 2 * figure->maxy) return;
    figure->maxx *= 2;
    W *= 2;
    spx *= 2;
    figure->maxy *= 2;
    H *= 2;
    spy *= 2;
    figure->Resize(W, H, offx, offy);
    UpdateScrollBars();
    // The doubled scroll position may lie outside the bitmap window.
    Recenter();
    Redraw();
}

// Refused as soon as one side fits the window. A side of 801 in a window of 800 is still halved,
// to 400, and UpdateScrollBars then sets the scroll position to 0.
void CWinGraph::ZoomOut() {
    if (winx >= figure->maxx || winy >= figure->maxy) return;
    W /= 2;
    spx /= 2;
    H /= 2;
    spy /= 2;
    figure->maxx = W;
    figure->maxy = H;
    figure->Resize(W, H, offx, offy);
    UpdateScrollBars();
    Recenter();
    Redraw();
}

void CWinGraph::ZoomMax() {
    const int largest = std::max(figure->maxx, figure->maxy);
    if (largest < 1) return;
    // Only whole factors are used: a maximum of 4000 and a longer side of 900 give 4, so that side
    // becomes 3600.
    const int a = maxzoom / largest;
    if (a < 1) return;
    spx *= a;
    spy *= a;
    figure->maxx *= a;
    W *= a;
    figure->maxy *= a;
    H *= a;
    UpdateScrollBars();
    Recenter();
    figure->Resize(W, H, offx, offy);
    PrintState();
    Redraw();
}

void CWinGraph::ZoomMin() {
    if (W <= winx && H <= winy) return;
    if (winx < 1 || winy < 1) return;
    // The larger ratio decides, so that the side that overflows most comes down to about the
    // window: 3200 x 1200 in 800 x 600 gives 4 and a drawing of 800 x 300.
    const int a = std::max(W / winx, H / winy);
    if (a < 1) return;
    spx = 0;
    spy = 0;
    figure->maxx /= a;
    W /= a;
    figure->maxy /= a;
    H /= a;
    UpdateScrollBars();
    Recenter();
    figure->Resize(W, H, offx, offy);
    PrintState();
    Redraw();
}

// Fits each side to the window separately, so the proportions of the drawing can change, unlike in
// ZoomMin.
void CWinGraph::ToWindow() {
    if (winx < 1 || winy < 1) return;
    spx = 0;
    spy = 0;
    figure->maxx = W = winx;
    figure->maxy = H = winy;
    UpdateScrollBars();
    Recenter();
    figure->Resize(W, H, offx, offy);
    PrintState();
    Redraw();
}

// Stretches the horizontal side alone, so only that side is tested against the maximum; ZoomYIn
// does the same for the vertical one.
void CWinGraph::ZoomXIn() {
    selection = 0;
    if (maxzoom < 2 * figure->maxx) return;
    figure->maxx *= 2;
    W *= 2;
    spx *= 2;
    figure->Resize(W, H, offx, offy);
    UpdateScrollBars();
    Recenter();
    Redraw();
}

void CWinGraph::ZoomYIn() {
    selection = 0;
    if (maxzoom < 2 * figure->maxy) return;
    figure->maxy *= 2;
    H *= 2;
    spy *= 2;
    figure->Resize(W, H, offx, offy);
    UpdateScrollBars();
    Recenter();
    Redraw();
}

// Halves the horizontal side alone and tests only that side against the window, so it works even
// when the height already fits.
void CWinGraph::ZoomXOut() {
    if (winx >= figure->maxx) return;
    W /= 2;
    spx /= 2;
    figure->maxx = W;
    figure->Resize(W, H, offx, offy);
    UpdateScrollBars();
    Recenter();
    Redraw();
}

void CWinGraph::ZoomYOut() {
    if (winy >= figure->maxy) return;
    H /= 2;
    spy /= 2;
    figure->maxy = H;
    figure->Resize(W, H, offx, offy);
    UpdateScrollBars();
    Recenter();
    Redraw();
}

void CWinGraph::ProcessPoint() {
    // A pixel picked by an earlier left click is kept; otherwise the point where the menu was
    // opened is tried. The dialog ends even if that misses, and the caller learns it from picked.
    if (picked != 1) {
        const DrawPoint at = ScreenToClient(menu_point);
        select_start = select_end = at;
        TryPick(at.x, at.y);
    }
    EndDialog(GraphCommand::ProcessPoint);
}

void CWinGraph::ZoomToRectangle(int x, int y) {
    selection = 0;
    const int x0 = std::min(select_start.x, x), x1 = std::max(select_start.x, x);
    const int y0 = std::min(select_start.y, y), y1 = std::max(select_start.y, y);
    // A rectangle without width or height would make the divisions below divide by zero.
    if (x0 == x1 || y0 == y1) return;
    // The largest whole factor at which the rectangle still fits the window: 200 x 100 in 800 x
    // 600 gives min(4, 6) = 4. It is then lowered until both sides stay within the maximum zoom.
    int e = std::min(winx / (x1 - x0), winy / (y1 - y0));
    while (e > 0 && (maxzoom < e * figure->maxx || maxzoom < e * figure->maxy)) --e;
    if (e < 1) return;
    // Puts the rectangle's middle in the middle of the window: x0 = 100, scroll position 50, width
    // 200, factor 4 and window 800 give 4 x 250 - 400 = 600.
    spx = e * (x0 + spx + (x1 - x0) / 2) - winx / 2;
    spy = e * (y0 + spy + (y1 - y0) / 2) - winy / 2;
    figure->maxx *= e;
    W *= e;
    figure->maxy *= e;
    H *= e;
    UpdateScrollBars();
    Recenter();
    figure->Resize(W, H, offx, offy);
    Redraw();
}

// Leaves equal margins of bitmap on both sides of the window, so short scrolls need no new
// drawing. A bitmap of 1000, a window of 600 and position 500 give offset 300, covering 300 to
// 1300 around 500 to 1100.
void CWinGraph::Recenter() {
    const int nx = std::max(0, spx - (bitmapx - winx) / 2);
    const int ny = std::max(0, spy - (bitmapy - winy) / 2);
    // Nothing has moved, so nothing is drawn here; callers that changed the size call Redraw
    // themselves.
    if (nx == offx && ny == offy && figure->maxx == W && figure->maxy == H) return;
    offx = nx;
    offy = ny;
    figure->Resize(W, H, offx, offy);
    Redraw();
}

// Limits the scroll position to the drawing before anything else, so that a nested call still
// corrects it and only the writing of the bars is skipped. It must run before Recenter, which
// derives the offset from the position.
void CWinGraph::UpdateScrollBars() {
    if (spx + winx >= figure->maxx) spx = std::max(0, figure->maxx - winx);
    if (spy + winy >= figure->maxy) spy = std::max(0, figure->maxy - winy);
    // A rectangle zoom near the drawing's edge can ask for a position before it.
    spx = std::max(0, spx);
    spy = std::max(0, spy);
    if (g_updating_scroll_bars) return;
    g_updating_scroll_bars = true;
    // A Win32 scroll bar stops at max - page + 1, so a page of winx + 1 makes the last position
    // maxx - winx, the same limit as above: 1200 for a drawing of 2000 in a window of 800.
    hscroll = {0, figure->maxx, winx + 1, spx};
    vscroll = {0, figure->maxy, winy + 1, spy};
    WriteScrollBars();
    g_updating_scroll_bars = false;
}

void CWinGraph::Redraw() {
    // Before the bitmap is created and after it is released there is no context; the client area
    // is invalidated all the same.
    if (DrawContext* bitmap = BitmapContext()) figure->Draw(*bitmap, bitmapx, bitmapy);
    InvalidateClient();
}

// ZoomMax, ZoomMin and ToWindow call this once the position and offset are settled, so the trace
// shows the values that are drawn next.
void CWinGraph::PrintState() {
    trace_out << "fig->maxx : " << figure->maxx << "\n";
    trace_out << "fig->maxy : " << figure->maxy << "\n";
    trace_out << "spx       : " << spx << "\n";
    trace_out << "spy       : " << spy << "\n";
    trace_out << "offx      : " << offx << "\n";
    trace_out << "offy      : " << offy << "\n";
    trace_out << "bitmapx   : " << bitmapx << "\n";
    trace_out << "bitmapy   : " << bitmapy << "\n";
    trace_out << "winx      : " << winx << "\n";
    trace_out << "winy      : " << winy << "\n";
    trace_out << "HS.nMax   : " << hscroll.max << "\n";
    trace_out << "HS.nPage  : " << hscroll.page << "\n";
    trace_out << "VS.nMax   : " << vscroll.max << "\n";
    trace_out << "VS.nPage  : " << vscroll.page << "\n";
}

// Tries the image first, then the axes, and reports a point outside both as out of range.
std::string CWinGraph::StatusCaption(int x, int y) {
    const double X = x + spx;
    const double Y = y + spy;
    if (figure->HasImage()) {
        // WindowToPixel converts in place, so it works on copies and X and Y stay usable for
        // WindowToData below.
        double c = X, l = Y, z = 0;
        if (figure->WindowToPixel(&c, &l, &z)) {
            if (geo) {
                return FormatC("Win: %5d,%5d    Values: x=%d, y=%d, Long=%6.2f, lat=%6.2f, z=%f", x,
                               y, static_cast<int>(c), static_cast<int>(l), geo_x0 + c * geo_dx,
                               geo_y0 - l * geo_dy, z);
            }
            return FormatC("Win: %5d,%5d    Values: x=%f, y=%f, z=%f", x, y, c, l, z);
        }
    }
    double u = X, v = Y;
    if (figure->WindowToData(&u, &v)) {
        if (geo) {
            return FormatC("Win: %5d,%5d    Values: x=%f, y=%f, Long=%f, lat=%f", x, y, u, v,
                           geo_x0 + u * geo_dx, geo_y0 - v * geo_dy);
        }
        return FormatC("Win: %5d,%5d    Values: x=%f, y=%f", x, y, u, v);
    }
    return FormatC("Win: %5d,%5d    Values: out of range    ", x, y);
}

// Apart from the printable size and the horizontal density, which determine the fit, the page's
// values only go to the trace.
void CWinGraph::PrintOnPage(DrawContext& printer, const PrinterPage& page) {
    trace_out << "dmOrientation: " << page.orientation << "\n";
    trace_out << "dmPaperLength: " << page.paper_length << "mm hauteur\n";
    trace_out << "dmPaperWidth : " << page.paper_width << "mm largeur\n";
    trace_out << "dmScale      : " << page.scale << "\n";
    trace_out << "dmYResolution: " << page.y_resolution << "\n";
    trace_out << "LOGPIXELSX: " << page.pixels_per_inch_x << "\n";
    trace_out << "LOGPIXELSY: " << page.pixels_per_inch_y << "\n\n";
    trace_out << "dmPelsHeight : " << page.pels_height << "pixels hauteur\n";
    trace_out << "dmPelsWidth  : " << page.pels_width << "pixels largeur\n\n";

    trace_out << "GETPRINTINGOFFSET: " << page.offset_x << "," << page.offset_y
              << "coord. debut\n";
    trace_out << "GETPHYSPAGESIZE  : " << page.physical_width << "," << page.physical_height
              << "coord max feuille\n";
    trace_out << "VERTRES: " << page.vertical_resolution << "\n";
    trace_out << "HORZRES: " << page.horizontal_resolution << "\n";
    trace_out << (printer.IsPrinting() ? "IMPRESSION EN COURS\n" : "PRINTING NOT DETECTED\n");

    // The page holds the figure alone (no construction marks), laid out over
    // the whole printable area at a screen's density and scaled to the
    // printer (the page's own resolution would give hundreds of ticks and
    // sub-millimetre text and marks).
    const PageFit fit = FitFigureToPage(page.horizontal_resolution, page.vertical_resolution,
                                        page.pixels_per_inch_x);
    DrawFigureOnPage(*figure, printer, fit);
}
