/*
 * Table tests two functions. fittedRect scales a picture into a box while keeping its aspect
 * ratio: Fill covers the box and crops it centred, while Fit shows the whole picture with bars.
 * pixelRect then moves the result onto whole pixels.
 */
#include "Velmora/core/pictures/PictureFit.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(PictureFitTest, FillCoversAndCentresFitShowsAll) {
    struct Case {
        QSizeF picture;
        QSizeF box;
        PictureFitMode mode;
        QRectF expected;
    };
    // For example, 200x100 into 100x100 with Fill scales by 1 to cover the box, so the picture is
    // centred at x = -50. With Fit it scales by 0.5 to 100x50, centred at y = 25. A zero width in
    // the picture or the box gives an empty rect.
    const Case cases[] = {
        {{1280, 720}, {320, 180}, PictureFitMode::Fill, {0, 0, 320, 180}},
        {{200, 100}, {100, 100}, PictureFitMode::Fill, {-50, 0, 200, 100}},
        {{200, 100}, {100, 100}, PictureFitMode::Fit, {0, 25, 100, 50}},
        {{640, 480}, {160, 90}, PictureFitMode::Fill, {0, -15, 160, 120}},
        {{640, 480}, {160, 90}, PictureFitMode::Fit, {20, 0, 120, 90}},
        {{0, 480}, {160, 90}, PictureFitMode::Fit, {}},
        {{640, 480}, {0, 90}, PictureFitMode::Fill, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fittedRect(c.picture, c.box, c.mode), c.expected)
            << c.picture.width() << "x" << c.picture.height() << " in " << c.box.width() << "x"
            << c.box.height();
    }
}

TEST(PictureFitTest, APictureIsPlacedOnWholePixelsAndKeepsItsSize) {
    struct Case {
        QRectF rect;
        QRect expected;
    };
    // Sizes and origins are rounded: -0.51, 10.49, 99.6 x 50.4 becomes -1, 10, 100 x 50. A rect
    // less than half a pixel wide gives an empty QRect.
    const Case cases[] = {
        {{0, 0, 368, 207}, {0, 0, 368, 207}},
        // A picture a pixel taller than its box, centred half a pixel up.
        {{0, -0.5, 123, 70}, {0, 0, 123, 70}},
        {{-0.5, -0.5, 124, 70}, {0, 0, 124, 70}},
        {{-0.51, 10.49, 99.6, 50.4}, {-1, 10, 100, 50}},
        {{-50, 0, 200, 100}, {-50, 0, 200, 100}},
        {{0.4, 0.4, 0.4, 10}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pixelRect(c.rect), c.expected)
            << c.rect.x() << "," << c.rect.y() << " " << c.rect.width() << "x" << c.rect.height();
    }
}

}  // namespace
}  // namespace velmora
