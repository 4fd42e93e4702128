#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace velmora {

// The texts shown for a shortcut.
//
// A shortcut reads as its modifier names and its key name joined by "+", the modifiers in the
// order Ctrl, Alt, Shift, Super: "Ctrl+Alt+L". A recorded shortcut stores this text as its
// display; the shipped shortcuts and those recorded by earlier releases store the sign form
// ("⌃⌥L": control, option, shift and command signs, then the key), which reads the same way.

// The name of a key that types nothing readable (Return, Tab, Space, Backspace, Escape, Delete,
// the arrows, Home, End, Page Up, Page Down, F1 to F12); none for other key codes.
[[nodiscard]] std::optional<QString> hotkeyKeyName(std::uint32_t keyCode);

// The display stored for a newly recorded shortcut: the modifier names present in carbonMods,
// then the key's name: its name from hotkeyKeyName, else the upper-cased characters the key types
// when they are not empty and hold a letter or digit or are one character long, else "Key "
// followed by the key code.
[[nodiscard]] QString recordedDisplay(std::uint32_t keyCode, std::uint32_t carbonMods,
                                      const std::optional<QString>& characters);

// One keycap per name: "Ctrl+Alt+L" and "⌃⌥L" both give "Ctrl" "Alt" "L".
[[nodiscard]] QStringList keycapKeys(const QString& display);

// The display as one text: "⌃⌥L" and "Ctrl+Alt+L" both read "Ctrl+Alt+L".
[[nodiscard]] QString displayText(const QString& display);

}  // namespace velmora
