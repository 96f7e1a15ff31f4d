// Figures drawn into images without a display (the command line's --plot and
// --png outputs): the same drawing as the graph window's bitmap, at a chosen
// size.
#pragma once

#include "maps/IDAmap.h"
#include "params/ParamSet.h"
#include "plot/Figure.h"

#include <QImage>

#include <string>
#include <vector>

namespace orvi::plot::qt {

// Makes sure the process has a Qt application able to draw text: creates an
// off-screen one when there is none. False when another kind of application
// without fonts already runs.
bool EnsureImageApplication();

// Lays the figure out at width x height and draws it as on the screen.
QImage RenderFigureImage(Figure& figure, int width, int height);
// The same, saved as a PNG file; false when the file cannot be written.
bool RenderFigurePng(Figure& figure, int width, int height, const std::string& path);

// Size of the detection figures drawn into files.
constexpr int kSignalPngWidth = 960;
constexpr int kSignalPngHeight = 600;

// Runs the detection on a profile with its display drawn into files instead of
// windows: the preparation figure into "<base>-prep.png" and, when a season is
// found, the result figure into "<base>-result.png", where <base> is out_png
// without its ".png" ending. Answers the files written, in that order; the
// season result goes to *result when given. The detection draws through the
// signal display: the program's start-up installs it (InstallSignalDisplay).
std::vector<std::string> RenderSignalFigures(matrix& signal, const ParamSet& params,
                                             const std::string& title, const std::string& out_png,
                                             matrix* result = nullptr);

// The file names RenderSignalFigures writes for out_png.
std::string PreparationPngName(const std::string& out_png);
std::string ResultPngName(const std::string& out_png);

// Draws a map into a PNG file to be read without the program: the map's
// green ramp, missing pixels in a grey of their own and a colour bar with the
// decoded value range (MapPicture); one image pixel per file pixel, small maps
// enlarged to about 400 pixels. False when the file cannot be written.
bool RenderMapPng(const IDAmap& map, const std::string& path);

}  // namespace orvi::plot::qt
