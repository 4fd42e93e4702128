/*
 * Looks actions up by hot-key id and reads each action's log name, settings title, shipped
 * shortcut and live effect from its row in kHotkeyActionRows, found through hotkeyActionRow.
 */
#include "Velmora/core/hotkeys/HotkeyAction.h"

#include <algorithm>

namespace velmora {

std::optional<HotkeyAction> hotkeyActionFromId(std::uint32_t id) {
    // A linear search over kHotkeyActions comparing through hotkeyId, so an id that no action has,
    // such as 0 or 8, finds nothing and gives none.
    const auto* found = std::find_if(kHotkeyActions.begin(), kHotkeyActions.end(),
                                     [id](HotkeyAction action) { return hotkeyId(action) == id; });
    return found == kHotkeyActions.end() ? std::nullopt : std::optional(*found);
}

const char* hotkeyActionName(HotkeyAction action) {
    return hotkeyActionRow(action).name;
}

QString hotkeyActionTitle(HotkeyAction action) {
    return QString::fromUtf8(hotkeyActionRow(action).title);
}

HotkeyBinding defaultBinding(HotkeyAction action) {
    const HotkeyActionRow& row = hotkeyActionRow(action);
    // Control sign, option sign, then the key's capital letter.
    return {row.keyCode, HotkeyBinding::kControl | HotkeyBinding::kOption,
            QStringLiteral("\u2303\u2325") + QChar::fromLatin1(row.letter)};
}

std::optional<LiveFXEffect> hotkeyActionEffect(HotkeyAction action) {
    return hotkeyActionRow(action).effect;
}

}  // namespace velmora
