/*
 * Places a picture centred in a box at one scale, then snaps the result to whole pixels.
 */
#include "Velmora/core/pictures/PictureFit.h"

#include <algorithm>
#include <cmath>

namespace velmora {

QRectF fittedRect(QSizeF picture, QSizeF box, PictureFitMode mode) {
    if (picture.isEmpty() || box.isEmpty()) {
        return {};
    }
    const double across = box.width() / picture.width();
    const double down = box.height() / picture.height();
    // For a 1920×1080 picture in a 400×300 box, across is 0.2083 and down is 0.2778. Fill gives
    // 533.3×300 at x −66.7, Fit gives 400×225 at y 37.5.
    const double scale =
        mode == PictureFitMode::Fill ? std::max(across, down) : std::min(across, down);
    const QSizeF size = picture * scale;
    return {(box.width() - size.width()) / 2, (box.height() - size.height()) / 2, size.width(),
            size.height()};
}

QRect pixelRect(const QRectF& rect) {
    // floor(v + 0.5) rounds halves up, negatives too: −66.5 gives −66 where std::round gives −67.
    const auto nearest = [](double value) { return int(std::floor(value + 0.5)); };
    const QRect pixels(nearest(rect.x()), nearest(rect.y()), nearest(rect.width()),
                       nearest(rect.height()));
    return pixels.isEmpty() ? QRect() : pixels;
}

}  // namespace velmora
