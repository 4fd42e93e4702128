#include "VelmoraShared/LiveFXEffect.h"

namespace velmora {

std::string_view rawValue(LiveFXEffect effect) {
    switch (effect) {
        case LiveFXEffect::Lag:
            return "lag";
        case LiveFXEffect::Freeze:
            return "freeze";
        case LiveFXEffect::Bitrate:
            return "bitrate";
    }
    return {};
}

std::optional<LiveFXEffect> liveFXEffectFromRaw(std::string_view raw) {
    for (const LiveFXEffect effect : liveFXEffectAllCases) {
        if (rawValue(effect) == raw) {
            return effect;
        }
    }
    return std::nullopt;
}

}  // namespace velmora
