#include "platform/Picture.h"

#include <type_traits>

namespace velmora::platform {

namespace {

const std::shared_ptr<const PixelBuffer> kNoFrame;
const std::shared_ptr<const CapturedFrame> kNoCaptured;

}  // namespace

template <typename Result, typename Fn>
Result Picture::ofHeld(Result none, Fn fn) const {
    return std::visit(
        [&](const auto& held) -> Result {
            if constexpr (std::is_same_v<std::decay_t<decltype(held)>, std::monostate>) {
                return none;
            } else {
                return fn(*held);
            }
        },
        held_);
}

int Picture::width() const {
    return ofHeld(0, [](const auto& held) { return held.width(); });
}

int Picture::height() const {
    return ofHeld(0, [](const auto& held) { return held.height(); });
}

const void* Picture::identity() const {
    return ofHeld<const void*>(nullptr, [](const auto& held) -> const void* { return &held; });
}

const std::shared_ptr<const PixelBuffer>& Picture::frame() const {
    const auto* bgra = std::get_if<Bgra>(&held_);
    return bgra != nullptr ? *bgra : kNoFrame;
}

const std::shared_ptr<const CapturedFrame>& Picture::captured() const {
    const auto* other = std::get_if<Other>(&held_);
    return other != nullptr ? *other : kNoCaptured;
}

}  // namespace velmora::platform
