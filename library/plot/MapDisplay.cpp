#include "plot/MapDisplay.h"

#include "plot/Figure.h"
#include "plot/WinGraph.h"

namespace {
constexpr int kMapMaxZoom = 5000;
constexpr int kPickMenu = 3006;
}  // namespace

matrix PlotColourMap() {
    matrix map(256, 1);
    map(1, 1) = kMapDarkBlue;
    for (int b = 1; b <= 255; ++b) map(b + 1, 1) = MapGreen(b);
    return map;
}

matrix PickColourMap(int lower, int upper) {
    matrix map(256, 1);
    // Filled in this order, later ranges overwriting earlier ones: so with
    // Lower 0 byte 0 is green, and byte 255 is always dark blue.
    map(1, 1) = kWhite;
    for (int b = 0; b < lower && b < 256; ++b) map(b + 1, 1) = kWhite;
    for (int b = lower; b < upper && b < 256; ++b) map(b + 1, 1) = MapGreen(b);
    for (int b = upper; b < 256; ++b) map(b + 1, 1) = kMapRed;
    map(256, 1) = kMapDarkBlue;
    return map;
}

int PlotMap(IDAmap& map) {
    Figure figure(static_cast<orvi::platform::WindowHandle>(map.GetParent()), 1);
    figure.SetMaxZoom(kMapMaxZoom);
    figure.ShowImage(map.Pixels(), PlotColourMap());
    return ShowFigure(figure);
}

int PickMapPoint(IDAmap& map, double* x, double* y) {
    Figure figure(static_cast<orvi::platform::WindowHandle>(map.GetParent()), 1);
    figure.SetContextMenu(kPickMenu);
    figure.SetMaxZoom(kMapMaxZoom);
    figure.SetGeoTransform(map.xref - map.dx * map.xcenter, map.yref + map.dy * map.ycenter, map.dx,
                           map.dy);
    return PickImagePoint(figure, map.Pixels(), PickColourMap(map.Lower, map.Upper), x, y);
}

void InstallMapDisplay() { IDAmap::SetDisplay(PlotMap, PickMapPoint); }
