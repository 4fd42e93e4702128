/*
 * Grows the pool on the loop thread and takes free frames on the data thread, without allocating
 * there. made publishes how many slots hold a frame.
 */
#include "platform/pipewire/CaptureFramePool.h"

namespace velmora::platform {

void CaptureFramePool::grow() {
    const std::size_t count = made.load(std::memory_order_relaxed);
    if (count >= kMaxFrames) {
        return;
    }
    // If the frame cannot get its byte buffer, the slot stays empty and made is unchanged, so a
    // later grow tries again.
    auto frame = std::make_unique<PooledCaptureFrame>(format, capacity);
    if (!frame->bytes) {
        return;
    }
    slots[count].object = std::move(frame);
    // The release store publishes the slot's frame before the new count; take's acquire load pairs
    // with it.
    made.store(count + 1, std::memory_order_release);
}

std::shared_ptr<PooledCaptureFrame> CaptureFramePool::take(bool* wantsMore) {
    const std::size_t count = made.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i) {
        // The pool stays while the frame is out.
        if (auto frame = slots[i].tryShare([pool = shared_from_this()] {})) {
            *wantsMore = false;
            return frame;
        }
    }
    *wantsMore = count < kMaxFrames;
    return nullptr;
}

}  // namespace velmora::platform
