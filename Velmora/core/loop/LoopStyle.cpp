/*
 * Converts styles to and from their stored names by walking kLoopStyleRows; loopStyleFromStored
 * also reads the older name "freeze" as simulated lag.
 */
#include "Velmora/core/loop/LoopStyle.h"

namespace velmora {

std::string_view rawValue(LoopStyle style) {
    return loopStyleRow(style).raw;
}

std::optional<LoopStyle> loopStyleFromRaw(std::string_view raw) {
    for (const LoopStyleRow& row : kLoopStyleRows) {
        if (raw == row.raw) {
            return row.style;
        }
    }
    return std::nullopt;
}

std::optional<LoopStyle> loopStyleFromStored(std::string_view stored) {
    return stored == "freeze" ? std::optional(LoopStyle::SimulatedLag) : loopStyleFromRaw(stored);
}

}  // namespace velmora
