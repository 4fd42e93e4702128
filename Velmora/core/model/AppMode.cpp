/*
 * Maps each mode to its colour, ink, symbol and label. Idle, and any value outside the enum, falls
 * out of the switch to the grey "Idle" default.
 */
#include "Velmora/core/model/AppMode.h"

namespace velmora {

StateStyle style(AppMode mode) {
    switch (mode) {
        case AppMode::Live:
            return {PaletteColor::Mint, PaletteColor::MintInk,
                    QStringLiteral("dot.radiowaves.left.and.right"), QStringLiteral("Live")};
        case AppMode::Loop:
            return {PaletteColor::Coral, PaletteColor::CoralInk, QStringLiteral("repeat"),
                    QStringLiteral("Looping")};
        case AppMode::Idle:
            break;
    }
    return {PaletteColor::TextSecondary, PaletteColor::TextSecondary,
            QStringLiteral("moon.zzz.fill"), QStringLiteral("Idle")};
}

}  // namespace velmora
