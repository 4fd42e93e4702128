/*
 * Looks up a stored style name in the loop-style table and returns that row's badge word and
 * symbol. It returns nothing when the name is absent or unknown.
 */
#include "Velmora/core/clips/LoopStyleBadge.h"

#include "Velmora/core/loop/LoopStyle.h"

namespace velmora {

std::optional<LoopStyleBadge::Appearance> LoopStyleBadge::appearance(
    const std::optional<std::string>& style) {
    if (!style) {
        return std::nullopt;
    }
    // Only names that loopStyleFromStored recognises yield a badge; callers choose kFallback
    // themselves.
    const auto known = loopStyleFromStored(*style);
    if (!known) {
        return std::nullopt;
    }
    const LoopStyleRow& row = loopStyleRow(*known);
    return Appearance{row.badge, row.symbol};
}

}  // namespace velmora
