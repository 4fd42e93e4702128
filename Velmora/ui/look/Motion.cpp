/*
 * Serves fixed animation timings to QML and derives reduceMotion from the portal's
 * enable-animations setting, announcing it again on every change of that setting.
 */
#include "Velmora/ui/look/Motion.h"

namespace velmora {

Motion::Motion(QObject* parent) : Motion(QDBusConnection::sessionBus(), parent) {}

Motion::Motion(QDBusConnection bus, QObject* parent)
    : QObject(parent),
      animations_(std::move(bus), QStringLiteral("org.gnome.desktop.interface"),
                  QStringLiteral("enable-animations")) {
    connect(&animations_, &PortalSetting::valueChanged, this, &Motion::reduceMotionChanged);
}

bool Motion::reduceMotion() const {
    const QVariant& enabled = animations_.value();
    // Only an explicit boolean false turns reduction on; an unknown or non-boolean value leaves
    // motion on.
    return enabled.userType() == QMetaType::Bool && !enabled.toBool();
}

}  // namespace velmora
