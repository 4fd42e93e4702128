/*
 * Checks the static table that links each stored key code to an X11 keycode, an unshifted keysym
 * and an optional shifted keysym. It also covers the lookups built on that table: key code to and
 * from X11 keycode, keysym to key code, the characters a key types, and modifier bits to an X11
 * modifier mask. The tests pin a sample of positions and require that no code, keysym or X11
 * keycode appears twice. They also show that keys outside the table map to nothing in every
 * direction.
 */
#include "Velmora/core/hotkeys/HotkeyKeyTable.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <set>

#include "Velmora/core/hotkeys/HotkeyAction.h"

namespace velmora {
namespace {

TEST(HotkeyKeyTable, EveryPositionRoundTripsAndNoKeyIsListedTwice) {
    // One set per column; insert().second is false on a repeat, which would make a reverse lookup
    // ambiguous.
    std::set<std::uint32_t> codes;
    std::set<std::uint32_t> keysyms;
    std::set<std::uint32_t> keys;
    for (const HotkeyKeyPosition& position : hotkeyKeyPositions()) {
        SCOPED_TRACE(position.keyCode);
        EXPECT_TRUE(codes.insert(position.keyCode).second);
        EXPECT_TRUE(keysyms.insert(position.keysym).second);
        EXPECT_TRUE(keys.insert(position.x11Keycode).second);
        EXPECT_EQ(x11KeycodeForKeyCode(position.keyCode), position.x11Keycode);
        EXPECT_EQ(keyCodeForX11Keycode(position.x11Keycode), position.keyCode);
        EXPECT_EQ(keyCodeForKeysym(position.keysym), position.keyCode);
        // A zero shifted keysym marks a key with no separate shifted symbol. Shifted keysyms share
        // the keysym set, so one symbol cannot be both one key's base form and another key's
        // shifted form.
        if (position.shiftedKeysym != 0) {
            EXPECT_TRUE(keysyms.insert(position.shiftedKeysym).second);
            EXPECT_EQ(keyCodeForKeysym(position.shiftedKeysym), position.keyCode);
        }
    }
    // 26 letters, 10 digits, 11 punctuation keys, 14 editing and movement keys, F1 to F12.
    EXPECT_EQ(codes.size(), 26u + 10u + 11u + 14u + 12u);
}

TEST(HotkeyKeyTable, KnownPositionsAndTheDefaultShortcutsKeys) {
    struct Case {
        std::uint32_t keyCode;
        std::uint32_t x11Keycode;
        std::uint32_t keysym;
        const char* characters;
    };
    // Key codes and X11 keycodes do not follow each other in order, so each pair is checked by
    // value. Return, Tab and the arrow keys report empty characters, while space reports a single
    // space.
    const Case cases[] = {
        {0, 38, XK_a, "a"},           {37, 46, XK_l, "l"},         {40, 45, XK_k, "k"},
        {6, 52, XK_z, "z"},           {16, 29, XK_y, "y"},         {29, 19, XK_0, "0"},
        {18, 10, XK_1, "1"},          {41, 47, XK_semicolon, ";"}, {50, 49, XK_grave, "`"},
        {42, 51, XK_backslash, "\\"}, {36, 36, XK_Return, ""},     {48, 23, XK_Tab, ""},
        {49, 65, XK_space, " "},      {51, 22, XK_BackSpace, ""},  {53, 9, XK_Escape, ""},
        {117, 119, XK_Delete, ""},    {123, 113, XK_Left, ""},     {126, 111, XK_Up, ""},
        {122, 67, XK_F1, ""},         {96, 71, XK_F5, ""},         {111, 96, XK_F12, ""},
        {121, 117, XK_Next, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyCode);
        EXPECT_EQ(x11KeycodeForKeyCode(c.keyCode), c.x11Keycode);
        EXPECT_EQ(keyCodeForKeysym(c.keysym), c.keyCode);
        EXPECT_EQ(keyCharacters(c.keyCode), QString::fromLatin1(c.characters));
    }
    for (const HotkeyAction action : kHotkeyActions) {
        // Every action's default key must have an X11 keycode, or its default shortcut could not
        // be expressed as an X11 key.
        EXPECT_TRUE(x11KeycodeForKeyCode(defaultBinding(action).keyCode).has_value());
    }
}

TEST(HotkeyKeyTable, ShiftedAndUnknownKeys) {
    // Shifted keysyms resolve to the key that produces them: uppercase L to the L key, exclam to
    // the 1 key, left tab to Tab, and colon to the semicolon key.
    EXPECT_EQ(keyCodeForKeysym(XK_L), 37u);
    EXPECT_EQ(keyCodeForKeysym(XK_exclam), 18u);
    EXPECT_EQ(keyCodeForKeysym(XK_ISO_Left_Tab), 48u);
    EXPECT_EQ(keyCodeForKeysym(XK_colon), 41u);
    // Keys outside the table: none, in either direction.
    for (const std::uint32_t keysym :
         {0u, unsigned{XK_Shift_L}, unsigned{XK_F13}, unsigned{XK_KP_1}, unsigned{XK_Cyrillic_a}}) {
        EXPECT_EQ(keyCodeForKeysym(keysym), std::nullopt) << keysym;
    }
    // The ISO key beside the left Shift, the keypad's 1 and a key past the table.
    for (const std::uint32_t x11Keycode : {0u, 94u, 87u, 200u}) {
        EXPECT_EQ(keyCodeForX11Keycode(x11Keycode), std::nullopt) << x11Keycode;
    }
    // Codes inside the table's range that have no entry, and the largest 32-bit value, give
    // neither an X11 keycode nor characters.
    for (const std::uint32_t keyCode : {10u, 52u, 54u, 105u, 127u, 4294967295u}) {
        EXPECT_EQ(x11KeycodeForKeyCode(keyCode), std::nullopt) << keyCode;
        EXPECT_TRUE(keyCharacters(keyCode).isEmpty());
    }
}

TEST(HotkeyKeyTable, ModifierBitsMapToXModifiers) {
    struct Case {
        std::uint32_t carbonMods;
        std::uint16_t x11;
    };
    // Each stored bit maps to one X11 modifier bit, and combined bits map to the OR of those. For
    // example, 0x1B00 (Ctrl, Alt, Shift, Super) gives 0x04 | 0x08 | 0x01 | 0x40 = 0x4D.
    const Case cases[] = {
        {0x1000, 0x04},  // control → Control
        {0x0800, 0x08},  // option → Mod1 (Alt)
        {0x0200, 0x01},  // shift → Shift
        {0x0100, 0x40},  // command → Mod4 (Super)
        {0x1800, 0x0C}, {0x1B00, 0x4D},
        {0, 0},         {0x0400 | 0x0080 | 0x1000, 0x04},  // caps lock and other bits are dropped
    };
    for (const Case& c : cases) {
        EXPECT_EQ(x11Modifiers(c.carbonMods), c.x11) << std::hex << c.carbonMods;
    }
}

}  // namespace
}  // namespace velmora
