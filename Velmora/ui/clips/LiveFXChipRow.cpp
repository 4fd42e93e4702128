/*
 * Implements LiveFXChipRow's pure rules. Each rule that takes supported checks it first, so with
 * an old daemon no chip is active or highlighted and a click changes nothing.
 */
#include "Velmora/ui/clips/LiveFXChipRow.h"

namespace velmora {

bool LiveFXChipRow::isActive(LiveFXEffect chip, bool supported,
                             std::optional<LiveFXEffect> current) {
    // An empty current compares unequal to every chip, so no chip is active.
    return supported && current == chip;
}

bool LiveFXChipRow::isHighlighted(LiveFXEffect chip, bool supported,
                                  std::optional<LiveFXEffect> hovered,
                                  std::optional<LiveFXEffect> current) {
    // The active chip is never also highlighted, even under the pointer.
    return supported && hovered == chip && !isActive(chip, supported, current);
}

std::string_view LiveFXChipRow::tint(bool active, bool highlighted) {
    if (active) {
        return "onCoral";
    }
    return highlighted ? "textPrimary" : "textSecondary";
}

// An empty outer optional means change nothing; an outer holding an empty inner means turn the
// effect off. For example, clicking an active Freeze chip gives the outer holding nullopt.
std::optional<std::optional<LiveFXEffect>> LiveFXChipRow::select(LiveFXEffect chip, bool wasActive,
                                                                 bool supported) {
    if (!supported) {
        return std::nullopt;
    }
    return wasActive ? std::optional<LiveFXEffect>() : std::optional(chip);
}

std::optional<LiveFXEffect> LiveFXChipRow::hover(bool inside, LiveFXEffect chip,
                                                 std::optional<LiveFXEffect> hovered) {
    if (inside) {
        return chip;
    }
    // For example, leaving Lag after Freeze's enter already set Freeze keeps Freeze hovered.
    return hovered == chip ? std::nullopt : hovered;
}

std::string_view LiveFXChipRow::hint(bool restartNeeded) {
    return restartNeeded
               ? "Live effects arrive with the camera update. Restart your computer to finish it."
               : "Live effects need the newest camera engine. It updates by itself at a safe "
                 "moment.";
}

}  // namespace velmora
