// Figures drawn into images without a display (the command line's --plot and
// --png outputs): the same drawing as the graph window's bitmap, at a chosen
// size.
#pragma once

#include "plot/Figure.h"

#include <QImage>

#include <string>

namespace orvi::plot::qt {

// Makes sure the process has a Qt application able to draw text: creates an
// off-screen one when there is none. False when another kind of application
// without fonts already runs.
bool EnsureImageApplication();

// Lays the figure out at width x height and draws it as on the screen.
QImage RenderFigureImage(Figure& figure, int width, int height);
// The same, saved as a PNG file; false when the file cannot be written.
bool RenderFigurePng(Figure& figure, int width, int height, const std::string& path);

}  // namespace orvi::plot::qt
