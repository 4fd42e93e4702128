#pragma once

#include <QColor>
#include <span>

#include "Velmora/core/screens/PaletteColor.h"

namespace velmora {

// The two values of a palette colour, opaque sRGB as 0xRRGGBB.
struct PaletteValues {
    QRgb light = 0;
    QRgb dark = 0;
};

// The light and dark value of each named colour.
[[nodiscard]] PaletteValues paletteValues(PaletteColor color);

// The colour to draw for a name in the light or the dark appearance (alpha 1).
[[nodiscard]] QColor paletteColor(PaletteColor color, bool dark);

// A text colour set on a solid fill.
struct TextOnFill {
    PaletteColor text;
    PaletteColor fill;
};

// Every text colour the screens may set on a solid palette fill. Each pair reads at 4.5:1 or
// better in both appearances, which is why text on coral sits on `CoralFill` (or its pressed
// shade) in `OnCoral`: white on the light accent `Coral` reads at under 3:1, in either appearance.
[[nodiscard]] std::span<const TextOnFill> textOnFillPairs();

// The contrast ratio of two opaque colours by their relative luminance, from 1 (the same) to 21
// (black and white): 4.5 is the least that small text needs.
[[nodiscard]] double contrastRatio(const QColor& a, const QColor& b);

// The desktop's divider line under the palette's hairlines: black at 10 % on light, white at 10 %
// on dark.
[[nodiscard]] QColor separatorColor(bool dark);

}  // namespace velmora
