#include "Velmora/core/pictures/PictureFit.h"

#include <algorithm>

namespace velmora {

QRectF fittedRect(QSizeF picture, QSizeF box, PictureFitMode mode) {
    if (picture.isEmpty() || box.isEmpty()) {
        return {};
    }
    const double across = box.width() / picture.width();
    const double down = box.height() / picture.height();
    const double scale =
        mode == PictureFitMode::Fill ? std::max(across, down) : std::min(across, down);
    const QSizeF size = picture * scale;
    return {(box.width() - size.width()) / 2, (box.height() - size.height()) / 2, size.width(),
            size.height()};
}

}  // namespace velmora
