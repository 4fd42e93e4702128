#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "VelmoraShared/LiveFXEffect.h"

namespace velmora {

// The rules of the home screen's LiveFX chips: one chip per effect, at most one active, a click
// on the active chip turning the effect off. While the camera daemon is too old for effects no
// chip is active or highlighted (even with an effect stored) and clicks change nothing.
struct LiveFXChipRow {
    struct Chip {
        LiveFXEffect effect;
        std::string_view label;
        std::string_view symbol;
        std::string_view selectedSymbol;
    };
    static constexpr std::array<Chip, 3> kChips{{
        {LiveFXEffect::Lag, "Lag", "wifi.exclamationmark", "wifi.exclamationmark"},
        {LiveFXEffect::Freeze, "Freeze", "snowflake", "snowflake"},
        {LiveFXEffect::Bitrate, "Low bitrate", "square.grid.3x3", "square.grid.3x3.fill"},
    }};

    [[nodiscard]] static bool isActive(LiveFXEffect chip, bool supported,
                                       std::optional<LiveFXEffect> current);
    // Under the pointer, and not active.
    [[nodiscard]] static bool isHighlighted(LiveFXEffect chip, bool supported,
                                            std::optional<LiveFXEffect> hovered,
                                            std::optional<LiveFXEffect> current);
    // The palette colour name of a chip's label: the text colour on coral when active.
    [[nodiscard]] static std::string_view tint(bool active, bool highlighted);

    // What a click on a chip sets (none: turn the effect off), given whether the chip was active
    // when drawn; nothing when effects are not supported.
    [[nodiscard]] static std::optional<std::optional<LiveFXEffect>> select(LiveFXEffect chip,
                                                                           bool wasActive,
                                                                           bool supported);
    // The hovered chip after the pointer entered or left `chip`: leaving clears it only when it
    // still names this chip (the neighbour's enter may have come first).
    [[nodiscard]] static std::optional<LiveFXEffect> hover(bool inside, LiveFXEffect chip,
                                                           std::optional<LiveFXEffect> hovered);
    // The hint under an unsupported row.
    [[nodiscard]] static std::string_view hint(bool restartNeeded);
};

// One chip per effect, in the effects' order: an effect without its chip fails to compile.
static_assert(LiveFXChipRow::kChips.size() == kLiveFXEffectCount, "every LiveFXEffect has a chip");
static_assert(
    [] {
        for (std::size_t i = 0; i < LiveFXChipRow::kChips.size(); ++i) {
            if (LiveFXChipRow::kChips[i].effect != liveFXEffectAllCases[i]) {
                return false;
            }
        }
        return true;
    }(),
    "the chips follow the effects' order");

}  // namespace velmora
