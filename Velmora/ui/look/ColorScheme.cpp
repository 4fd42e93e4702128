/*
 * Turns the portal's colour-scheme number, or failing that the window colour's lightness, into
 * light or dark.
 */
#include "Velmora/ui/look/ColorScheme.h"

namespace velmora {

ColorScheme colorSchemeFor(std::optional<quint32> portalPreference, const QColor& windowColor) {
    if (portalPreference == 1U) {
        return ColorScheme::Dark;
    }
    if (portalPreference == 2U) {
        return ColorScheme::Light;
    }
    // Lightness below one half counts as dark: a window of lightness 0.2 gives Dark, while exactly
    // 0.5 gives Light.
    return windowColor.lightnessF() < 0.5 ? ColorScheme::Dark : ColorScheme::Light;
}

}  // namespace velmora
