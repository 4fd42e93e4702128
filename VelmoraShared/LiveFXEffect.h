#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velmora {

// The effects LiveFX can put on the live picture. "No effect" is an absent
// std::optional<LiveFXEffect>: it has no raw value and is never stored.
enum class LiveFXEffect {
    Lag,      // "lag": random freezes, stutter and pixelation from the lag engine
    Freeze,   // "freeze": the picture stops on one frame
    Bitrate,  // "bitrate": two new frames in every five ticks, every frame pixelated
};

inline constexpr std::array<LiveFXEffect, 3> liveFXEffectAllCases{
    LiveFXEffect::Lag, LiveFXEffect::Freeze, LiveFXEffect::Bitrate};

// The stored text of an effect: "lag", "freeze" or "bitrate".
[[nodiscard]] std::string_view rawValue(LiveFXEffect effect);

// Exact, case-sensitive match of a stored text; anything else is no effect.
[[nodiscard]] std::optional<LiveFXEffect> liveFXEffectFromRaw(std::string_view raw);

}  // namespace velmora
