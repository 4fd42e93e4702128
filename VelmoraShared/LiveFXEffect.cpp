/*
 * Maps each LiveFXEffect to its stored text and back, using the declaration-ordered table of raw
 * values.
 */
#include "VelmoraShared/LiveFXEffect.h"

namespace velmora {

std::string_view rawValue(LiveFXEffect effect) {
    const auto index = static_cast<std::size_t>(effect);
    return index < kLiveFXEffectCount ? kLiveFXEffectRawValues[index] : std::string_view();
}

std::optional<LiveFXEffect> liveFXEffectFromRaw(std::string_view raw) {
    // A linear scan over every case; the first exact match wins.
    for (const LiveFXEffect effect : liveFXEffectAllCases) {
        if (rawValue(effect) == raw) {
            return effect;
        }
    }
    return std::nullopt;
}

}  // namespace velmora
