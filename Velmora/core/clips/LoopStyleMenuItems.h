#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Velmora/core/loop/LoopStyle.h"

namespace velmora {

// The loop-style choices of a clip's menu, one per style in the styles' order (kLoopStyleRows:
// "Ping-pong", "Simulated lag", "AI morph"). The clip's current style (its stored name, "freeze"
// counting as lag) is marked and can not be chosen again; with no known style none is.
struct LoopStyleMenuItems {
    struct Item {
        LoopStyle style{};
        std::string_view text;
        bool current = false;
        bool operator==(const Item&) const = default;
    };

    [[nodiscard]] static std::array<Item, kLoopStyleRows.size()> items(
        const std::optional<std::string>& style);
};

}  // namespace velmora
