/*
 * Gives readers shared access to a written picture and, when the graph reclaims its buffer, moves
 * the bytes into the frame's own vector and repoints each plane at the same offset there.
 */
#include "platform/pipewire/WrittenAheadFrame.h"

#include <mutex>

namespace velmora::platform {

void WrittenAheadFrame::read(const std::function<void(const ImageView&)>& reader) const {
    std::shared_lock lock(guard);
    if (view.hasPixels()) {
        reader(view);
    }
}

void WrittenAheadFrame::copyOut() {
    std::unique_lock lock(guard);
    const std::uint8_t* base = view.planes[0];
    copy.assign(base, base + bytes);
    for (const std::uint8_t*& plane : view.planes) {
        if (plane != nullptr) {
            plane = copy.data() + (plane - base);
        }
    }
    buffer = nullptr;
}

}  // namespace velmora::platform
