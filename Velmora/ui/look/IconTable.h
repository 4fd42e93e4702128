#pragma once

#include <QString>
#include <optional>

namespace velmora {

// The Material Icons code point that draws a symbol name; none for a name the table lacks.
[[nodiscard]] std::optional<char32_t> iconCodePoint(const QString& symbol);

// What an unknown symbol shows: an outlined question mark.
inline constexpr char32_t kMissingIconCodePoint = 0xE8FD;

}  // namespace velmora
