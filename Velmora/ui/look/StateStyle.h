#pragma once

#include <QString>

#include "Velmora/core/model/AppMode.h"
#include "Velmora/core/model/ToastEvent.h"
#include "Velmora/core/screens/PaletteColor.h"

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

// The fixed look of each mode: idle grey "moon.zzz.fill" "Idle", live mint
// "dot.radiowaves.left.and.right" "Live", loop coral "repeat" "Looping".
[[nodiscard]] StateStyle style(AppMode mode);

// The style of a toast event's chip: the loop mode's style for Looping, FxFrozen and FxOn, the
// live mode's style for the others. The toast uses its colours; its label is not shown.
[[nodiscard]] StateStyle style(ToastEvent event);

}  // namespace velmora
