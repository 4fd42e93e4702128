/*
 * Checks the text helpers for shortcut displays. recordedDisplay builds the spelled-out form from
 * a key code, modifier bits and the characters the key typed. keycapKeys splits either the stored
 * symbol form or the spelled-out form into one name per keycap, and displayText turns either form
 * into the spelled-out one. The last test ties these helpers to the default bindings and shows
 * that a freshly recorded display passes through unchanged.
 */
#include "Velmora/core/hotkeys/HotkeyDisplay.h"

#include <gtest/gtest.h>

#include "Velmora/core/hotkeys/HotkeyAction.h"

namespace velmora {
namespace {

QString utf8(const char* text) {
    return QString::fromUtf8(text);
}

TEST(HotkeyDisplay, RecordedDisplayNamesModifiersThenTheKey) {
    struct Case {
        std::uint32_t keyCode;
        std::uint32_t carbonMods;
        std::optional<QString> characters;
        const char* display;
    };
    // Modifiers always come out in the order Ctrl, Alt, Shift, Super, and typed characters are
    // uppercased. When the characters are missing, empty, or several with no letter or digit, the
    // key's own name is used instead, here Key 10. A single character outside the BMP still counts
    // as one character.
    const Case cases[] = {
        {40, 0x1800, utf8("k"), "Ctrl+Alt+K"},
        {96, 0x0100, std::nullopt, "Super+F5"},  // the key's name, not its characters
        {49, 0x1000, utf8(" "), "Ctrl+Space"},
        {36, 0x1B00, utf8("\r"), "Ctrl+Alt+Shift+Super+⏎"},
        {53, 0x0800, std::nullopt, "Alt+⎋"},
        {123, 0x1000, std::nullopt, "Ctrl+←"},
        {41, 0x1000, utf8(";"), "Ctrl+;"},  // one character, though not a letter
        {18, 0x1000, utf8("ab!"), "Ctrl+AB!"},
        {10, 0x0100, utf8(""), "Super+Key 10"},      // empty characters
        {10, 0x0100, std::nullopt, "Super+Key 10"},  // none at all
        {10, 0x0100, utf8("!?"), "Super+Key 10"},    // two characters, no letter or digit
        {10, 0x0100, utf8("😀"), "Super+😀"},          // one character outside the BMP
        {37, 0, utf8("l"), "L"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        EXPECT_EQ(recordedDisplay(c.keyCode, c.carbonMods, c.characters), utf8(c.display));
    }
}

TEST(HotkeyDisplay, KeycapsShowOneKeyPerNameInBothForms) {
    struct Case {
        const char* display;
        QStringList keys;
    };
    // A trailing plus after a modifier stays part of that name, while a doubled plus yields the
    // plus key itself. An empty display gives no keycaps.
    const Case cases[] = {
        {"⌃⌥L", {"Ctrl", "Alt", "L"}},
        {"Ctrl+Alt+L", {"Ctrl", "Alt", "L"}},
        {"⌃Space", {"Ctrl", "Space"}},
        {"Ctrl+Space", {"Ctrl", "Space"}},
        {"⌘F5", {"Super", "F5"}},
        {"⌃⌥⇧⌘⏎", {"Ctrl", "Alt", "Shift", "Super", "⏎"}},
        {"Ctrl+Alt+Shift+Super+⏎", {"Ctrl", "Alt", "Shift", "Super", "⏎"}},
        {"⌘Key 10", {"Super", "Key 10"}},
        {"Ctrl++", {"Ctrl", "+"}},
        {"Ctrl+", {"Ctrl+"}},
        {"F5", {"F5"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        EXPECT_EQ(keycapKeys(utf8(c.display)), c.keys);
    }
}

TEST(HotkeyDisplay, TextReadsTheSameForStoredAndRecordedForms) {
    for (const HotkeyAction action : kHotkeyActions) {
        const HotkeyBinding binding = defaultBinding(action);
        const QString text = displayText(binding.display);
        // Every default ends in one letter after the two modifier symbols, so back() is that
        // letter and the spelled-out form is Ctrl+Alt+ followed by it. The next check shows
        // displayText is idempotent.
        EXPECT_EQ(text, QStringLiteral("Ctrl+Alt+") + binding.display.back());
        EXPECT_EQ(displayText(text), text);
    }
    EXPECT_EQ(displayText(utf8("⌘⇧Key 10")), QStringLiteral("Super+Shift+Key 10"));
    // A display recorded now reads back as it was written.
    const QString recorded = recordedDisplay(40, 0x1900, utf8("k"));
    EXPECT_EQ(displayText(recorded), recorded);
    EXPECT_EQ(keycapKeys(recorded), (QStringList{"Ctrl", "Alt", "Super", "K"}));
}

}  // namespace
}  // namespace velmora
