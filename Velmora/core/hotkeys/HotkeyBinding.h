#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// One global shortcut: a virtual key code (the ANSI key positions of the classic Mac keyboard
// tables, as stored since the first release), the hot-key modifier bits below, and the text the
// keycap shows. The display text is fixed when the shortcut is recorded and never recomputed.
// Plain value, compared over all three fields.
struct HotkeyBinding {
    static constexpr std::uint32_t kCommand = 0x0100;
    static constexpr std::uint32_t kShift = 0x0200;
    static constexpr std::uint32_t kOption = 0x0800;
    static constexpr std::uint32_t kControl = 0x1000;

    std::uint32_t keyCode = 0;
    std::uint32_t carbonMods = 0;
    QString display;

    friend bool operator==(const HotkeyBinding&, const HotkeyBinding&) = default;

    // The JSON form: one compact object {"keyCode":N,"carbonMods":N,"display":"..."} in UTF-8.
    // None when it cannot be encoded.
    [[nodiscard]] std::optional<std::string> encoded() const;

    // Reads the JSON form. All three members are required; the two numbers must be integers from
    // 0 to 4294967295 and the display a string; other members are ignored. Anything else: none.
    [[nodiscard]] static std::optional<HotkeyBinding> decode(std::string_view json);
};

}  // namespace velmora
