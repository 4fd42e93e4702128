#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "Velmora/core/hotkeys/HotkeyBinding.h"

namespace velmora {

// The seven global shortcuts. The value is the hot-key id: the action's identity, the id the
// shortcut is registered under and the id the model's hot-key handler receives.
enum class HotkeyAction : std::uint32_t {
    Instant = 1,    // switch between loop and live at once
    Align = 4,      // open the panel and ask for an aligned switch
    Record = 2,     // stop the recording (or its pending start), else open the record screen
    Menu = 3,       // open the panel, or close it when open
    FreezeFX = 5,   // toggle the frozen-frame live effect
    LagFX = 6,      // toggle the lag live effect
    BitrateFX = 7,  // toggle the low-bitrate live effect
};

// Every action, in the order lists and registrations walk them.
inline constexpr std::array<HotkeyAction, 7> kHotkeyActions{
    HotkeyAction::Instant,  HotkeyAction::Align, HotkeyAction::Record,    HotkeyAction::Menu,
    HotkeyAction::FreezeFX, HotkeyAction::LagFX, HotkeyAction::BitrateFX,
};

[[nodiscard]] constexpr std::uint32_t hotkeyId(HotkeyAction action) {
    return static_cast<std::uint32_t>(action);
}

// The action with this id; none for 0 and for anything above 7.
[[nodiscard]] std::optional<HotkeyAction> hotkeyActionFromId(std::uint32_t id);

// The action's name in logs: "instant", "align", "record", "menu", "freezeFX", "lagFX",
// "bitrateFX".
[[nodiscard]] const char* hotkeyActionName(HotkeyAction action);

// The action's title in the settings' list of shortcuts: "Switch loop / live instantly", ...
[[nodiscard]] QString hotkeyActionTitle(HotkeyAction action);

// The shipped shortcut: control+option and the action's letter (L, A, R, M, F, G, B).
[[nodiscard]] HotkeyBinding defaultBinding(HotkeyAction action);

}  // namespace velmora
