/*
 * Passes frames from a feed's thread to the item through a slot built with the item's wake
 * callback. It also shares the item's shown size through one atomic word.
 */
#include "Velmora/ui/pictures/PictureSink.h"

#include <algorithm>
#include <utility>

namespace velmora::ui {

PictureSink::PictureSink(std::function<void()> wake) : slot_(std::move(wake)) {}

void PictureSink::present(std::shared_ptr<const platform::PixelBuffer> frame) {
    slot_.put(std::move(frame));
}

PixelSize PictureSink::shownSize() const {
    // Width and height share one 64-bit word, so a reader never sees one half updated without the
    // other.
    const std::uint64_t packed = shownSize_.load(std::memory_order_relaxed);
    return {int(packed >> 32), int(packed & 0xFFFFFFFFu)};
}

void PictureSink::setShownSize(PixelSize size) {
    // Negative sizes clamp to 0. For example, {640, 360} packs as 640 << 32 | 360.
    const auto width = std::uint64_t(std::max(size.width, 0));
    const auto height = std::uint64_t(std::max(size.height, 0));
    shownSize_.store(width << 32 | height, std::memory_order_relaxed);
}

std::optional<std::shared_ptr<const platform::PixelBuffer>> PictureSink::take() {
    return slot_.take();
}

void PictureSink::close() {
    slot_.close();
}

}  // namespace velmora::ui
