#include "Velmora/core/pictures/FrameSlot.h"

#include <utility>

namespace velmora {

FrameSlot::FrameSlot(std::function<void()> wake) : wake_(std::move(wake)) {}

void FrameSlot::put(std::shared_ptr<const platform::PixelBuffer> frame) {
    std::optional<std::shared_ptr<const platform::PixelBuffer>> replaced;
    std::lock_guard guard(lock_);
    replaced = std::exchange(waiting_, std::move(frame));
    if (!wakePending_ && wake_) {
        wakePending_ = true;
        // Called under the lock so that close() can promise that no wake-up follows it; the wake
        // only posts an event.
        wake_();
    }
    // replaced is released after the lock (declared before the guard).
}

std::optional<std::shared_ptr<const platform::PixelBuffer>> FrameSlot::take() {
    std::lock_guard guard(lock_);
    wakePending_ = false;
    return std::exchange(waiting_, std::nullopt);
}

void FrameSlot::close() {
    std::function<void()> wake;
    std::lock_guard guard(lock_);
    wake.swap(wake_);
}

}  // namespace velmora
