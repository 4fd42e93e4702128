#include "Velmora/core/clips/LoopStyleBadge.h"

#include "Velmora/core/loop/LoopStyle.h"

namespace velmora {

std::optional<LoopStyleBadge::Appearance> LoopStyleBadge::appearance(
    const std::optional<std::string>& style) {
    if (!style) {
        return std::nullopt;
    }
    const auto known = loopStyleFromStored(*style);
    if (!known) {
        return std::nullopt;
    }
    switch (*known) {
        case LoopStyle::Pingpong:
            return Appearance{"Ping-pong", "arrow.left.arrow.right"};
        case LoopStyle::SimulatedLag:
            return Appearance{"Lag", "wifi.exclamationmark"};
        case LoopStyle::Smooth:
            return Appearance{"AI", "sparkles"};
    }
    return std::nullopt;
}

}  // namespace velmora
