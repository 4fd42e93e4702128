#pragma once

#include <QString>

#include "Velmora/core/model/PaletteColor.h"

namespace velmora {

// The look of a camera mode: the accent (chip and toast tint), the colour of what is drawn on it,
// a symbol name and a short label shown as it stands (never translated). Plain value.
struct StateStyle {
    PaletteColor color = PaletteColor::TextSecondary;
    PaletteColor textColor = PaletteColor::TextSecondary;
    QString symbol;
    QString label;

    friend bool operator==(const StateStyle&, const StateStyle&) = default;
};

}  // namespace velmora
