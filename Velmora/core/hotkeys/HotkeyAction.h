#pragma once

#include <QObject>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "Velmora/core/hotkeys/HotkeyBinding.h"
#include "VelmoraShared/LiveFXEffect.h"
#include "platform/EnumCount.h"

namespace velmora {

// The global shortcuts. The value is the hot-key id: the action's identity, the id the shortcut
// is registered under and stored by, and the id the model's hot-key handler receives.
// Declared once, in a namespace of its own, so that QML names an action (HotkeyAction.Menu).
// An action added here fails to compile until it has its row in kHotkeyActionRows.
namespace hotkeyaction {
Q_NAMESPACE
enum class HotkeyAction : std::uint32_t {
    Instant = 1,    // switch between loop and live at once
    Record = 2,     // stop the recording (or its pending start), else open the record screen
    Menu = 3,       // open the panel, or close it when open
    Align = 4,      // open the panel and ask for an aligned switch
    FreezeFX = 5,   // toggle the frozen-frame live effect
    LagFX = 6,      // toggle the lag live effect
    BitrateFX = 7,  // toggle the low-bitrate live effect
};
Q_ENUM_NS(HotkeyAction)
}  // namespace hotkeyaction
using hotkeyaction::HotkeyAction;

// One action as the program knows it.
struct HotkeyActionRow {
    HotkeyAction action;
    const char* name;   // in logs
    const char* title;  // in the settings' list of shortcuts (English source text)
    // The shipped shortcut: control+option and this key (its virtual key code), whose keycap
    // shows this capital letter.
    std::uint32_t keyCode;
    char letter;
    // The live effect the action switches on and off, if it is such a toggle.
    std::optional<LiveFXEffect> effect;
};

// Every action, in the order lists and registrations walk them.
inline constexpr std::array<HotkeyActionRow, 7> kHotkeyActionRows{{
    {HotkeyAction::Instant, "instant", "Switch loop / live instantly", 37, 'L', std::nullopt},
    {HotkeyAction::Align, "align", "Switch with alignment", 0, 'A', std::nullopt},
    {HotkeyAction::Record, "record", "Start / stop recording", 15, 'R', std::nullopt},
    {HotkeyAction::Menu, "menu", "Open / close menu", 46, 'M', std::nullopt},
    {HotkeyAction::FreezeFX, "freezeFX", "Freeze live camera", 3, 'F', LiveFXEffect::Freeze},
    {HotkeyAction::LagFX, "lagFX", "Toggle lag effect", 5, 'G', LiveFXEffect::Lag},
    {HotkeyAction::BitrateFX, "bitrateFX", "Toggle low bitrate effect", 11, 'B',
     LiveFXEffect::Bitrate},
}};

inline constexpr std::array<HotkeyAction, kHotkeyActionRows.size()> kHotkeyActions = [] {
    std::array<HotkeyAction, kHotkeyActionRows.size()> actions{};
    for (std::size_t i = 0; i < actions.size(); ++i) {
        actions[i] = kHotkeyActionRows[i].action;
    }
    return actions;
}();

// Each action has one row and each effect one toggle: a missing row fails to compile.
static_assert(kHotkeyActionRows.size() == platform::enumCount<HotkeyAction, 1>(),
              "every HotkeyAction has its row");
static_assert(
    [] {
        std::array<int, kHotkeyActionRows.size() + 1> actions{};
        std::array<int, kLiveFXEffectCount> effects{};
        for (const HotkeyActionRow& row : kHotkeyActionRows) {
            ++actions[static_cast<std::size_t>(row.action)];
            if (row.effect) {
                ++effects[static_cast<std::size_t>(*row.effect)];
            }
        }
        for (std::size_t i = 1; i < actions.size(); ++i) {
            if (actions[i] != 1) {
                return false;
            }
        }
        for (const int each : effects) {
            if (each != 1) {
                return false;
            }
        }
        return true;
    }(),
    "one row per HotkeyAction, and one action toggles each LiveFXEffect");

[[nodiscard]] constexpr std::uint32_t hotkeyId(HotkeyAction action) {
    return static_cast<std::uint32_t>(action);
}

// The action's row.
[[nodiscard]] constexpr const HotkeyActionRow& hotkeyActionRow(HotkeyAction action) {
    for (const HotkeyActionRow& row : kHotkeyActionRows) {
        if (row.action == action) {
            return row;
        }
    }
    return kHotkeyActionRows.back();
}

// The action with this id; none for an id no action has (0, or above the last).
[[nodiscard]] std::optional<HotkeyAction> hotkeyActionFromId(std::uint32_t id);

// The action's name in logs: "instant", "align", "record", "menu", "freezeFX", "lagFX",
// "bitrateFX".
[[nodiscard]] const char* hotkeyActionName(HotkeyAction action);

// The action's title in the settings' list of shortcuts: "Switch loop / live instantly", ...
[[nodiscard]] QString hotkeyActionTitle(HotkeyAction action);

// The shipped shortcut: control+option and the action's letter (L, A, R, M, F, G, B).
[[nodiscard]] HotkeyBinding defaultBinding(HotkeyAction action);

// The live effect the action toggles; none for the other actions.
[[nodiscard]] std::optional<LiveFXEffect> hotkeyActionEffect(HotkeyAction action);

}  // namespace velmora
