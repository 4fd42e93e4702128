#include "Velmora/ui/pictures/PictureSink.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <utility>

namespace velmora::ui {

PictureSink::PictureSink(std::function<void()> wake) : slot_(std::move(wake)) {}

void PictureSink::present(std::shared_ptr<const platform::PixelBuffer> frame) {
    slot_.put(shrunk(std::move(frame)));
}

void PictureSink::drawInto(QSizeF box, PictureFitMode mode) {
    std::lock_guard guard(lock_);
    box_ = box;
    mode_ = mode;
}

std::optional<std::shared_ptr<const platform::PixelBuffer>> PictureSink::take() {
    return slot_.take();
}

void PictureSink::close() {
    slot_.close();
}

std::shared_ptr<const platform::PixelBuffer> PictureSink::shrunk(
    std::shared_ptr<const platform::PixelBuffer> frame) const {
    if (!frame || frame->data() == nullptr) {
        return frame;
    }
    QSizeF box;
    PictureFitMode mode = PictureFitMode::Fill;
    {
        std::lock_guard guard(lock_);
        box = box_;
        mode = mode_;
    }
    const QSizeF drawn =
        fittedRect(QSizeF(frame->width(), frame->height()), box, mode).size();
    const int width = static_cast<int>(std::ceil(drawn.width()));
    const int height = static_cast<int>(std::ceil(drawn.height()));
    if (width <= 0 || height <= 0 || width >= frame->width() || height >= frame->height()) {
        return frame;
    }
    auto small = platform::PixelBuffer::create(width, height);
    if (!small) {
        return frame;
    }
    // RGB32 is BGRA in memory on little-endian machines. Drawn as the item would draw it, so that
    // the picture stays the same; the item then draws it without scaling.
    const QImage source(frame->data(), frame->width(), frame->height(),
                        static_cast<qsizetype>(frame->bytesPerRow()), QImage::Format_RGB32);
    QImage target(small->data(), width, height, static_cast<qsizetype>(small->bytesPerRow()),
                  QImage::Format_RGB32);
    QPainter painter(&target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRectF(0, 0, width, height), source);
    painter.end();
    return small;
}

}  // namespace velmora::ui
