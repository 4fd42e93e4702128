#pragma once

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

}  // namespace velmora
