/*
 * Mirrors one key of the desktop settings portal as a QVariant. The constructor subscribes to the
 * portal's SettingChanged signal and then starts an asynchronous Read, and both paths feed
 * setValue, which signals only on a real change. Values arrive wrapped in one or more D-Bus
 * variants and are unwrapped before they are stored. On a disconnected bus nothing is asked, and
 * the value stays an invalid QVariant.
 */
#include "Velmora/ui/look/PortalSetting.h"

#include <QDBusArgument>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace velmora {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

// The portal wraps the value in one variant more in Read's answer than in the signal; unwrap
// every level.
QVariant unwrapped(QVariant value) {
    // At most four layers are peeled off; the loop stops at the first value that is neither kind
    // of variant wrapper.
    for (int depth = 0; depth < 4; ++depth) {
        if (value.userType() == qMetaTypeId<QDBusVariant>()) {
            value = value.value<QDBusVariant>().variant();
        } else if (value.userType() == qMetaTypeId<QDBusArgument>() &&
                   value.value<QDBusArgument>().currentType() == QDBusArgument::VariantType) {
            QDBusVariant inner;
            // A variant still sitting in a QDBusArgument is read out with the streaming operator
            // before the next layer is examined.
            value.value<QDBusArgument>() >> inner;
            value = inner.variant();
        } else {
            break;
        }
    }
    return value;
}

}  // namespace

PortalSetting::PortalSetting(QDBusConnection bus, QString group, QString key, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), group_(std::move(group)), key_(std::move(key)) {
    if (bus_.isConnected()) {
        // The slot takes the whole message: the value's variant arrives as it was sent.
        bus_.connect(kPortalService, kPortalPath, kSettingsInterface,
                     QStringLiteral("SettingChanged"), this, SLOT(onSettingChanged(QDBusMessage)));
        read();
    }
}

void PortalSetting::onSettingChanged(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    // SettingChanged carries group, key and value, so signals for other keys, or with any other
    // argument count, are ignored.
    if (args.size() == 3 && args[0].toString() == group_ && args[1].toString() == key_) {
        setValue(unwrapped(args[2]));
    }
}

void PortalSetting::read() {
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                       kSettingsInterface, QStringLiteral("Read"));
    call << group_ << key_;
    // The watcher is parented to this object, so it is freed along with it if no reply ever comes;
    // when the reply does come, it deletes itself later.
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                // The reply is typed as a single QDBusVariant, but the value inside may be wrapped
                // again, which is why unwrapped is still applied.
                const QDBusPendingReply<QDBusVariant> reply = *finished;
                // No portal, or one without the setting: the value stays unknown.
                if (!reply.isError()) {
                    setValue(unwrapped(reply.value().variant()));
                }
            });
}

void PortalSetting::setValue(const QVariant& value) {
    // QVariant may count values of different types as equal, so the type is compared too; a type
    // change still signals.
    if (value == value_ && value.userType() == value_.userType()) {
        return;
    }
    value_ = value;
    emit valueChanged();
}

}  // namespace velmora
