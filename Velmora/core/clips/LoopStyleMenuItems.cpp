#include "Velmora/core/clips/LoopStyleMenuItems.h"

#include "Velmora/core/loop/LoopStyle.h"

namespace velmora {

std::array<LoopStyleMenuItems::Item, 3> LoopStyleMenuItems::items(
    const std::optional<std::string>& style) {
    const std::optional<LoopStyle> current = style ? loopStyleFromStored(*style) : std::nullopt;
    auto item = [&](LoopStyle choice, std::string_view text) {
        return Item{choice, text, current == choice};
    };
    return {item(LoopStyle::Pingpong, "Ping-pong"), item(LoopStyle::SimulatedLag, "Simulated lag"),
            item(LoopStyle::Smooth, "AI morph")};
}

}  // namespace velmora
