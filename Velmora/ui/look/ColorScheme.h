#pragma once

#include <QColor>
#include <optional>

namespace velmora {

// The appearance the palette draws in.
enum class ColorScheme {
    Light,
    Dark,
};

// The desktop's wish, as the settings portal's "color-scheme" reports it: 0 no preference,
// 1 prefer dark, 2 prefer light. Without a preference (no portal, no answer, 0 or an unknown
// value) the application palette's window colour decides: a dark window means a dark desktop.
[[nodiscard]] ColorScheme colorSchemeFor(std::optional<quint32> portalPreference,
                                         const QColor& windowColor);

}  // namespace velmora
