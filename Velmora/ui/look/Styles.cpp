/*
 * Turns the mode and toast looks into QVariantMaps for QML. A number from QML is range-checked,
 * cast to its enum and styled through StateStyle, and its colours are passed as PaletteColor
 * integers next to the symbol and the label or the translated title.
 */
#include "Velmora/ui/look/Styles.h"

#include <QDebug>

#include "Velmora/ui/look/StateStyle.h"
#include "Velmora/ui/look/ToastLook.h"

namespace velmora {

namespace {

// Colours leave as their enum integers, and QML resolves these against the palette.
QVariantMap colours(const StateStyle& style) {
    return {{QStringLiteral("color"), static_cast<int>(style.color)},
            {QStringLiteral("textColor"), static_cast<int>(style.textColor)}};
}

}  // namespace

QVariantMap Styles::mode(int appMode) const {
    // A number outside Idle..Loop warns and is drawn as Idle, so no unnamed enum value reaches
    // style().
    if (appMode < static_cast<int>(AppMode::Idle) || appMode > static_cast<int>(AppMode::Loop)) {
        qWarning("Styles: no mode %d", appMode);
        appMode = static_cast<int>(AppMode::Idle);
    }
    const StateStyle s = style(static_cast<AppMode>(appMode));
    QVariantMap map = colours(s);
    map.insert(QStringLiteral("symbol"), s.symbol);
    map.insert(QStringLiteral("label"), s.label);
    return map;
}

QVariantMap Styles::toast(int toastEvent) const {
    // A number outside Looping..FxUnfrozen likewise warns, and falls back to Live's colours,
    // symbol and title.
    if (toastEvent < static_cast<int>(ToastEvent::Looping) ||
        toastEvent > static_cast<int>(ToastEvent::FxUnfrozen)) {
        qWarning("Styles: no toast event %d", toastEvent);
        toastEvent = static_cast<int>(ToastEvent::Live);
    }
    const auto event = static_cast<ToastEvent>(toastEvent);
    QVariantMap map = colours(style(event));
    map.insert(QStringLiteral("symbol"), symbol(event));
    map.insert(QStringLiteral("title"), title(event));
    return map;
}

}  // namespace velmora
