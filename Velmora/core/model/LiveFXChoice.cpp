/*
 * Converts between the QML-facing LiveFXChoice and an optional LiveFXEffect, with None standing
 * for no effect and each effect's value shifted up by one.
 */
#include "Velmora/core/model/LiveFXChoice.h"

#include <cstddef>

#include "platform/EnumCount.h"

namespace velmora {

// Stops the build when LiveFXEffect gains a case that LiveFXChoice lacks, or the other way round.
static_assert(platform::enumCount<LiveFXChoice>() == kLiveFXEffectCount + 1,
              "LiveFXChoice has None and every LiveFXEffect");

LiveFXChoice liveFXChoice(std::optional<LiveFXEffect> effect) {
    return effect ? static_cast<LiveFXChoice>(static_cast<int>(*effect) + 1) : LiveFXChoice::None;
}

std::optional<LiveFXEffect> liveFXEffect(LiveFXChoice choice) {
    const int value = static_cast<int>(choice);
    // Rejects values outside 1 to the effect count, such as None (0) or a stray number from QML,
    // before using value - 1 as the table index.
    if (value < 1 || value > static_cast<int>(liveFXEffectAllCases.size())) {
        return std::nullopt;
    }
    return liveFXEffectAllCases[static_cast<std::size_t>(value - 1)];
}

}  // namespace velmora
