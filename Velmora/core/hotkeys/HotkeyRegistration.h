#pragma once

#include <optional>

#include "Velmora/core/hotkeys/HotkeyAction.h"

namespace velmora {

// How an action's global shortcut fared at the last registration of the shortcuts.
struct HotkeyRegistration {
    enum class Outcome {
        Working,        // registered; its presses reach the action
        HeldElsewhere,  // another program holds the combination
        SameAsAction,   // an earlier action has the combination too, and its presses go there
        Refused,        // the display refused it otherwise, or the keyboard has no such key
    };

    Outcome outcome = Outcome::Working;
    // SameAsAction: the action the presses go to.
    std::optional<HotkeyAction> sharedWith;

    friend bool operator==(const HotkeyRegistration&, const HotkeyRegistration&) = default;
};

}  // namespace velmora
