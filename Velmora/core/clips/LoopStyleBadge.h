#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The badge that names a clip's loop style: the style's symbol and short word (kLoopStyleRows) per
// stored style name ("pingpong", "lag" and the older "freeze", "smooth"; compared exactly, case
// included).
struct LoopStyleBadge {
    struct Appearance {
        std::string_view label;
        std::string_view symbol;
        bool operator==(const Appearance&) const = default;
    };

    // What an unknown or absent style shows where a badge is wanted anyway.
    static constexpr Appearance kFallback{"Style", "slider.horizontal.3"};

    // None for an absent or unrecognised name.
    [[nodiscard]] static std::optional<Appearance> appearance(
        const std::optional<std::string>& style);
};

}  // namespace velmora
