#pragma once

#include <QRect>
#include <QRectF>
#include <QSizeF>

namespace velmora {

// How a picture meets the box it is shown in: Fill covers the box and crops what overflows, Fit
// shows all of the picture and leaves bands where the aspects differ.
enum class PictureFitMode { Fill, Fit };

// The rectangle, in the box's coordinates, that a picture of `picture` size is drawn into: centred
// in the box and scaled by one factor on both axes (for Fill it may reach outside the box). Empty
// when either size is empty.
[[nodiscard]] QRectF fittedRect(QSizeF picture, QSizeF box, PictureFitMode mode);

// The whole pixels a picture meant for `rect` (in pixels) is drawn on, so that it is copied rather
// than resampled: the top left corner rounded to the nearest pixel (halves up) and the size rounded
// on its own, so that a picture keeps its size wherever it sits. Empty when `rect` rounds to no
// pixel.
[[nodiscard]] QRect pixelRect(const QRectF& rect);

}  // namespace velmora
