#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>

#include "platform/EnumCount.h"

namespace velmora {

// The effects LiveFX can put on the live picture. "No effect" is an absent
// std::optional<LiveFXEffect>: it has no raw value and is never stored.
// An effect added here fails to compile until it has its stored text below, its chip
// (LiveFXChipRow::kChips), its hot-key action (kHotkeyActionRows) and its QML choice
// (LiveFXChoice); LiveFXController's switch then asks for what it does.
enum class LiveFXEffect {
    Lag,      // "lag": random freezes, stutter and pixelation from the lag engine
    Freeze,   // "freeze": the picture stops on one frame
    Bitrate,  // "bitrate": two new frames in every five ticks, every frame pixelated
};

inline constexpr std::size_t kLiveFXEffectCount = platform::enumCount<LiveFXEffect>();

// The stored text of each effect, in the effects' order.
inline constexpr std::string_view kLiveFXEffectRawValues[] = {"lag", "freeze", "bitrate"};
static_assert(std::size(kLiveFXEffectRawValues) == kLiveFXEffectCount,
              "every LiveFXEffect has its stored text");

// Every effect, in declaration order.
inline constexpr std::array<LiveFXEffect, kLiveFXEffectCount> liveFXEffectAllCases = [] {
    std::array<LiveFXEffect, kLiveFXEffectCount> all{};
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = static_cast<LiveFXEffect>(i);
    }
    return all;
}();

// The stored text of an effect: "lag", "freeze" or "bitrate".
[[nodiscard]] std::string_view rawValue(LiveFXEffect effect);

// Exact, case-sensitive match of a stored text; anything else is no effect.
[[nodiscard]] std::optional<LiveFXEffect> liveFXEffectFromRaw(std::string_view raw);

}  // namespace velmora
