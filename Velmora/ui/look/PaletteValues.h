#pragma once

#include <QColor>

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

// The desktop's divider line under the palette's hairlines: black at 10 % on light, white at 10 % on
// dark.
[[nodiscard]] QColor separatorColor(bool dark);

}  // namespace velmora
