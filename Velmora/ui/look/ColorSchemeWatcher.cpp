#include "Velmora/ui/look/ColorSchemeWatcher.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace velmora {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// The portal wraps the value in one variant more in Read's answer than in the signal; unwrap
// every level and accept only an unsigned number.
std::optional<quint32> preferenceFrom(QVariant value) {
    for (int depth = 0; depth < 4; ++depth) {
        if (value.userType() == qMetaTypeId<QDBusVariant>()) {
            value = value.value<QDBusVariant>().variant();
        } else if (value.userType() == qMetaTypeId<QDBusArgument>() &&
                   value.value<QDBusArgument>().currentType() == QDBusArgument::VariantType) {
            QDBusVariant inner;
            value.value<QDBusArgument>() >> inner;
            value = inner.variant();
        } else {
            break;
        }
    }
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
    : QObject(parent), bus_(std::move(bus)) {
    if (qGuiApp != nullptr) {
        qGuiApp->installEventFilter(this);
    }
    scheme_ = colorSchemeFor(std::nullopt, windowColor());
    if (bus_.isConnected()) {
        // The slot takes the whole message: the value's variant arrives as it was sent.
        bus_.connect(kPortalService, kPortalPath, kSettingsInterface,
                     QStringLiteral("SettingChanged"), this, SLOT(onSettingChanged(QDBusMessage)));
        readPortal();
    }
}

bool ColorSchemeWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange) {
        update();
    }
    return QObject::eventFilter(watched, event);
}

void ColorSchemeWatcher::onSettingChanged(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    if (args.size() == 3 && args[0].toString() == kAppearance &&
        args[1].toString() == kColorScheme) {
        setPreference(preferenceFrom(args[2]));
    }
}

void ColorSchemeWatcher::readPortal() {
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                       kSettingsInterface, QStringLiteral("Read"));
    call << kAppearance << kColorScheme;
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *finished;
                // No portal, or one without the setting: the palette heuristic stays.
                if (!reply.isError()) {
                    setPreference(preferenceFrom(reply.value().variant()));
                }
            });
}

void ColorSchemeWatcher::setPreference(std::optional<quint32> preference) {
    preference_ = preference;
    update();
}

void ColorSchemeWatcher::update() {
    const ColorScheme next = colorSchemeFor(preference_, windowColor());
    if (next != scheme_) {
        scheme_ = next;
        emit schemeChanged();
    }
}

}  // namespace velmora
