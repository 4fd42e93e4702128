#include "Velmora/ui/pictures/PictureSink.h"

#include <utility>

namespace velmora::ui {

PictureSink::PictureSink(std::function<void()> wake) : slot_(std::move(wake)) {}

void PictureSink::present(std::shared_ptr<const platform::PixelBuffer> frame) {
    slot_.put(std::move(frame));
}

std::optional<std::shared_ptr<const platform::PixelBuffer>> PictureSink::take() {
    return slot_.take();
}

void PictureSink::close() {
    slot_.close();
}

}  // namespace velmora::ui
