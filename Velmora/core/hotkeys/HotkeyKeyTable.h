#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <span>

namespace velmora {

// Where a stored shortcut's key sits, in terms the X server understands.
//
// Stored shortcuts name a key by its position on the ANSI keyboard (the virtual key codes kept
// since the first release: 0 is A, 37 is L, 49 is Space ...). Each position is one physical key:
// its X keycode (the evdev code plus 8, as X servers and XKB number keys), which is what is
// grabbed and how a key of any layout is recorded. The X keysym that the US layout puts there,
// unshifted and shifted, reads back to the same position where no keycode is known.
struct HotkeyKeyPosition {
    std::uint32_t keyCode = 0;        // the stored virtual key code
    std::uint32_t x11Keycode = 0;     // the physical key: evdev code + 8
    std::uint32_t keysym = 0;         // unshifted US keysym
    std::uint32_t shiftedKeysym = 0;  // what the key gives with Shift on the US layout; 0 if none
    const char* characters = "";      // what the key types without modifiers; empty for the rest
};

// Every position the table knows: letters, digits, punctuation, Return, Tab, Space, Backspace,
// Escape, Delete, Home, End, Page Up, Page Down, the arrows and F1 to F12.
[[nodiscard]] std::span<const HotkeyKeyPosition> hotkeyKeyPositions();

// The X keycode to grab for a stored key code; none for a code the table does not know.
[[nodiscard]] std::optional<std::uint32_t> x11KeycodeForKeyCode(std::uint32_t keyCode);

// The stored key code of a physical key (an X keycode), whatever the layout types there; none
// for a key outside the table.
[[nodiscard]] std::optional<std::uint32_t> keyCodeForX11Keycode(std::uint32_t x11Keycode);

// The stored key code of a pressed keysym (either case of a letter, the shifted symbol of the
// US layout); none for a key outside the table.
[[nodiscard]] std::optional<std::uint32_t> keyCodeForKeysym(std::uint32_t keysym);

// What the key types without modifiers ("l", "1", ";"); empty for keys that type nothing
// printable and for codes outside the table.
[[nodiscard]] QString keyCharacters(std::uint32_t keyCode);

// The X core modifier mask of stored modifier bits: control to Control, option to Mod1 (Alt),
// shift to Shift, command to Mod4 (Super). Other bits are dropped.
[[nodiscard]] std::uint16_t x11Modifiers(std::uint32_t carbonMods);

}  // namespace velmora
