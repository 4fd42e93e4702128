#pragma once

#include <QString>
#include <optional>

namespace velmora {

// How a symbol is drawn with the Material Icons font: one glyph, flipped left to right when the
// font only has it facing the other way, and, for a symbol the font lacks as one glyph, a smaller
// badge glyph at the lower trailing corner with the main glyph shrunk towards the leading edge.
struct IconGlyph {
    char32_t codePoint = 0;
    bool mirrored = false;
    char32_t badge = 0;  // 0: none

    friend bool operator==(const IconGlyph&, const IconGlyph&) = default;
};

// The glyphs that draw a symbol name; none for a name the table lacks.
[[nodiscard]] std::optional<IconGlyph> iconGlyph(const QString& symbol);

// What an unknown symbol shows: an outlined question mark.
inline constexpr char32_t kMissingIconCodePoint = 0xE8FD;

// The icon font's pixel size for a symbol of `points` points. The font's glyphs sit on a 24-unit
// grid with a 20-unit live area, so at the point size as pixel size a full glyph (a circle) is only
// 0.83 of it across, and a chevron or a cross half of it. A symbol of N points is drawn about 1.17
// N across for a circle, as large as the N-point text it stands beside reads: the font is set 1.4
// times the point size.
[[nodiscard]] int iconPixelSize(double points);

}  // namespace velmora
