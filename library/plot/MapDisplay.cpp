/*
 * Shows a map in a graph window and lets the user pick a pixel of it. Each call builds a local
 * Figure, gives it the colour bar and zoom limit, and hands it to the window code, whose answer is
 * returned. InstallMapDisplay registers plotting and the unmarked pick with IDAmap; the marked
 * pick is called directly.
 */
#include "plot/MapDisplay.h"

#include "plot/Figure.h"
#include "plot/MapPicture.h"
#include "plot/WinGraph.h"

namespace {
constexpr int kMapMaxZoom = 5000;
constexpr int kPickMenu = 3006;

// The colour bar of the map at the right of its image.
void AddColourBar(Figure& figure, const IDAmap& map) {
    // The scale is computed once here and held by value in the function, so a repaint does not
    // scan the map's pixels again.
    figure.SetImagePanel(kColourBarPanelWidth,
                         [scale = MapColourBarScale(map)](DrawContext& dc, int left, int top, int height) {
                             DrawColourBar(dc, scale, left, top, height);
                         });
}

int Pick(IDAmap& map, double* x, double* y, bool marked) {
    Figure figure(static_cast<orvi::platform::WindowHandle>(map.GetParent()), 1);
    figure.SetContextMenu(kPickMenu);
    figure.SetMaxZoom(kMapMaxZoom);
    figure.SetGeoTransform(map.xref - map.dx * map.xcenter, map.yref + map.dy * map.ycenter, map.dx,
                           map.dy);
    AddColourBar(figure, map);
    // Here *x and *y are input as well as output, so a marked pick needs them set beforehand.
    if (marked) figure.SetPixelMark(*x, *y);
    return PickImagePoint(figure, map.Pixels(), MapDisplayColourMap(map), x, y);
}

}  // namespace

matrix MapDisplayColourMap(const IDAmap& map) { return ValueColourMap(map.Lower, map.Upper); }

int PlotMap(IDAmap& map) {
    Figure figure(static_cast<orvi::platform::WindowHandle>(map.GetParent()), 1);
    figure.SetMaxZoom(kMapMaxZoom);
    AddColourBar(figure, map);
    figure.ShowImage(map.Pixels(), MapDisplayColourMap(map));
    return ShowFigure(figure);
}

int PickMapPoint(IDAmap& map, double* x, double* y) { return Pick(map, x, y, false); }

int PickMapPointAgain(IDAmap& map, double* x, double* y) { return Pick(map, x, y, true); }

void InstallMapDisplay() { IDAmap::SetDisplay(PlotMap, PickMapPoint); }
