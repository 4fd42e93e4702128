/*
 * Builds and reads the text a shortcut's keycap shows. recordedDisplay writes the modifier names
 * in kModifiers order and then a key name, taken from the key-name table, the typed characters or
 * the key code. keycapKeys splits either that name form or the sign form back into one entry per
 * key. displayText joins those entries with "+", so both forms read alike.
 */
#include "Velmora/core/hotkeys/HotkeyDisplay.h"

#include <array>
#include <utility>

#include "Velmora/core/hotkeys/HotkeyBinding.h"

namespace velmora {

namespace {

struct Modifier {
    std::uint32_t bit;
    char16_t sign;
    const char* name;
};

// In the order they are shown.
constexpr std::array<Modifier, 4> kModifiers{{
    {HotkeyBinding::kControl, u'\u2303', "Ctrl"},
    {HotkeyBinding::kOption, u'\u2325', "Alt"},
    {HotkeyBinding::kShift, u'\u21E7', "Shift"},
    {HotkeyBinding::kCommand, u'\u2318', "Super"},
}};

// Keys that type nothing readable, by stored key code. hotkeyKeyName searches this table first, so
// these names win over whatever the key types.
constexpr std::array<std::pair<std::uint32_t, const char16_t*>, 26> kKeyNames{{
    {36, u"\u23CE"},  {48, u"\u21E5"},  {49, u"Space"},   {51, u"\u232B"},  {53, u"\u238B"},
    {117, u"\u2326"}, {123, u"\u2190"}, {124, u"\u2192"}, {126, u"\u2191"}, {125, u"\u2193"},
    {115, u"\u2196"}, {119, u"\u2198"}, {116, u"\u21DE"}, {121, u"\u21DF"}, {122, u"F1"},
    {120, u"F2"},     {99, u"F3"},      {118, u"F4"},     {96, u"F5"},      {97, u"F6"},
    {98, u"F7"},      {100, u"F8"},     {101, u"F9"},     {109, u"F10"},    {103, u"F11"},
    {111, u"F12"},
}};

bool readable(const QString& text) {
    if (text.isEmpty()) {
        return false;
    }
    // One character as the user sees it: a surrogate pair counts once.
    if (text.toUcs4().size() == 1) {
        return true;
    }
    // Longer text is kept only if some character is a letter or digit: "AB" passes, two spaces do
    // not.
    for (const QChar c : text) {
        if (c.isLetterOrNumber()) {
            return true;
        }
    }
    return false;
}

QString keyNameFor(std::uint32_t keyCode, const std::optional<QString>& characters) {
    if (auto name = hotkeyKeyName(keyCode)) {
        return *name;
    }
    if (characters) {
        const QString upper = characters->toUpper();
        if (readable(upper)) {
            return upper;
        }
    }
    // The last resort: key code 42 with no characters gives "Key 42".
    return QStringLiteral("Key ") + QString::number(keyCode);
}

}  // namespace

std::optional<QString> hotkeyKeyName(std::uint32_t keyCode) {
    for (const auto& [code, name] : kKeyNames) {
        if (code == keyCode) {
            return QString::fromUtf16(name);
        }
    }
    return std::nullopt;
}

QString recordedDisplay(std::uint32_t keyCode, std::uint32_t carbonMods,
                        const std::optional<QString>& characters) {
    QStringList keys;
    for (const Modifier& modifier : kModifiers) {
        if (carbonMods & modifier.bit) {
            keys << QString::fromLatin1(modifier.name);
        }
    }
    keys << keyNameFor(keyCode, characters);
    // For example, kControl|kShift with key 37 typing "l" gives "Ctrl+Shift+L", since 37 has no
    // table name and "L" is readable.
    return keys.join(u'+');
}

QStringList keycapKeys(const QString& display) {
    QStringList keys;
    QStringView rest(display);
    bool found = true;
    // Each pass strips one leading modifier, either as its sign or as its name followed by "+",
    // and always records it by name. The loop stops at the first pass that strips nothing, and
    // what remains is the key: "⌃⌥L" gives Ctrl, Alt, then L.
    while (found && !rest.isEmpty()) {
        found = false;
        for (const Modifier& modifier : kModifiers) {
            const QString name = QString::fromLatin1(modifier.name);
            if (rest.front() == QChar(modifier.sign)) {
                rest = rest.mid(1);
            } else if (rest.size() > name.size() + 1 && rest.startsWith(name + u'+')) {
                // "Ctrl++" is control and the plus key: the last "+" is the key.
                rest = rest.mid(name.size() + 1);
            } else {
                continue;
            }
            keys << name;
            found = true;
            break;
        }
    }
    if (!rest.isEmpty()) {
        keys << rest.toString();
    }
    return keys;
}

QString displayText(const QString& display) {
    return keycapKeys(display).join(u'+');
}

}  // namespace velmora
