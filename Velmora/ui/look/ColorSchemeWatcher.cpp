/*
 * Keeps a light or dark scheme current from two sources: a PortalSetting that follows the portal's
 * colour-scheme value, and palette changes caught by an event filter on the application. Both
 * paths run update, which recomputes the scheme with colorSchemeFor and emits schemeChanged only
 * when the result differs. The constructor starts from the palette alone, because the portal's
 * answer comes back asynchronously.
 */
#include "Velmora/ui/look/ColorSchemeWatcher.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <optional>

namespace velmora {

namespace {

// The portal's answer counts only as an unsigned number.
std::optional<quint32> preferenceFrom(const QVariant& value) {
    // Any other type, including the invalid variant left when the portal never answered, means no
    // preference.
    if (value.userType() != QMetaType::UInt) {
        return std::nullopt;
    }
    return value.toUInt();
}

QColor windowColor() {
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Window);
}

}  // namespace

ColorSchemeWatcher::ColorSchemeWatcher(QDBusConnection bus, QObject* parent)
    : QObject(parent),
      preference_(std::move(bus), QStringLiteral("org.freedesktop.appearance"),
                  QStringLiteral("color-scheme")) {
    // Without a QGuiApplication there are no palette changes to watch, so the scheme moves only
    // with the portal.
    if (qGuiApp != nullptr) {
        qGuiApp->installEventFilter(this);
    }
    scheme_ = colorSchemeFor(std::nullopt, windowColor());
    connect(&preference_, &PortalSetting::valueChanged, this, &ColorSchemeWatcher::update);
}

bool ColorSchemeWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange) {
        update();
    }
    // The filter only watches: the base result passes every event on to be handled as usual.
    return QObject::eventFilter(watched, event);
}

void ColorSchemeWatcher::update() {
    const ColorScheme next = colorSchemeFor(preferenceFrom(preference_.value()), windowColor());
    if (next != scheme_) {
        scheme_ = next;
        emit schemeChanged();
    }
}

}  // namespace velmora
