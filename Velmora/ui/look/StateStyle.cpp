/*
 * Maps each camera mode to its fixed accent, ink colour, symbol and label, and maps a toast event
 * to the style of the mode its chip shows, so toast chips reuse the mode looks.
 */
#include "Velmora/ui/look/StateStyle.h"

namespace velmora {

namespace {

// Looping, FxFrozen and FxOn take the loop look. Every other event, and any value the switch does
// not list, falls through to Live.
AppMode chipMode(ToastEvent event) {
    switch (event) {
        case ToastEvent::Looping:
        case ToastEvent::FxFrozen:
        case ToastEvent::FxOn:
            return AppMode::Loop;
        case ToastEvent::Live:
        case ToastEvent::DeferredLive:
        case ToastEvent::Warming:
        case ToastEvent::FxUnfrozen:
            break;
    }
    return AppMode::Live;
}

}  // namespace

StateStyle style(AppMode mode) {
    switch (mode) {
        case AppMode::Live:
            return {PaletteColor::Mint, PaletteColor::MintInk,
                    QStringLiteral("dot.radiowaves.left.and.right"), QStringLiteral("Live")};
        case AppMode::Loop:
            return {PaletteColor::Coral, PaletteColor::CoralInk, QStringLiteral("repeat"),
                    QStringLiteral("Looping")};
        // Idle, and any value outside the switch, reaches the grey default after it.
        case AppMode::Idle:
            break;
    }
    return {PaletteColor::TextSecondary, PaletteColor::TextSecondary,
            QStringLiteral("moon.zzz.fill"), QStringLiteral("Idle")};
}

StateStyle style(ToastEvent event) {
    return style(chipMode(event));
}

}  // namespace velmora
