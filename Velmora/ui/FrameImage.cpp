/*
 * Wraps the pixel buffer's memory in a QImage without copying, then deep-copies it so the result
 * no longer depends on the buffer.
 */
#include "Velmora/ui/FrameImage.h"

namespace velmora::ui {

QImage frameImage(const std::shared_ptr<const platform::PixelBuffer>& frame) {
    if (!frame || frame->data() == nullptr || frame->width() <= 0 || frame->height() <= 0) {
        return {};
    }
    const QImage view(frame->data(), frame->width(), frame->height(),
                      static_cast<qsizetype>(frame->bytesPerRow()), QImage::Format_RGB32);
    return view.copy();
}

}  // namespace velmora::ui
