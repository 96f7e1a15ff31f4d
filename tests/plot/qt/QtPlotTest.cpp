#include "plot/qt/FigureImage.h"

#include <gtest/gtest.h>

namespace {

TEST(FigureImage, BlackBackground) {
    Figure fig(nullptr, 1);
    const QImage image = orvi::plot::qt::RenderFigureImage(fig, 50, 40);
    EXPECT_EQ(image.width(), 50);
    EXPECT_EQ(image.pixel(10, 10), qRgb(0, 0, 0));
}

}  // namespace
