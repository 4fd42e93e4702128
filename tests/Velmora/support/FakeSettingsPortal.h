#pragma once

// The desktop's settings portal on a private session bus: org.freedesktop.portal.Desktop answering
// Read from a table of (namespace, key) values, and announcing changes through SettingChanged.
// `client()` is the connection the code under test uses.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVariant>
#include <optional>

#include "tests/Velmora/support/PrivateSessionBus.h"

namespace velmora::test {

class FakeSettingsPortal {
public:
    FakeSettingsPortal() {
        if (bus_.started()) {
            portal_.emplace(QDBusConnection::connectToBus(bus_.address(), kPortalName));
            client_.emplace(QDBusConnection::connectToBus(bus_.address(), kClientName));
        }
    }

    ~FakeSettingsPortal() {
        if (portal_) {
            portal_->unregisterObject(kPath);
        }
        portal_.reset();
        client_.reset();
        QDBusConnection::disconnectFromBus(kPortalName);
        QDBusConnection::disconnectFromBus(kClientName);
    }

    FakeSettingsPortal(const FakeSettingsPortal&) = delete;
    FakeSettingsPortal& operator=(const FakeSettingsPortal&) = delete;

    [[nodiscard]] bool started() const {
        return portal_ && client_ && portal_->isConnected() && client_->isConnected();
    }
    [[nodiscard]] QDBusConnection client() const { return *client_; }
    [[nodiscard]] int reads() const { return object_.reads; }

    // What Read answers from now on; a missing entry is answered with an error, as the portal does.
    void set(const QString& group, const QString& key, const QVariant& value) {
        object_.values[{group, key}] = value;
    }

    // Takes the portal's name on the bus; until then every call fails as if there were no portal.
    [[nodiscard]] bool publish() {
        return portal_->registerVirtualObject(kPath, &object_) &&
               portal_->registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }

    [[nodiscard]] bool announce(const QString& group, const QString& key, const QVariant& value) {
        QDBusMessage signal =
            QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        return portal_->send(signal);
    }

private:
    inline static const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
    inline static const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
    inline static const QString kPortalName = QStringLiteral("fake-portal");
    inline static const QString kClientName = QStringLiteral("fake-portal-client");

    struct Object : QDBusVirtualObject {
        QMap<QPair<QString, QString>, QVariant> values;
        int reads = 0;

        QString introspect(const QString&) const override { return {}; }

        bool handleMessage(const QDBusMessage& message,
                           const QDBusConnection& connection) override {
            if (message.interface() != kInterface || message.member() != QLatin1String("Read")) {
                return false;
            }
            ++reads;
            const QList<QVariant> args = message.arguments();
            const auto found = args.size() == 2
                                   ? values.constFind({args[0].toString(), args[1].toString()})
                                   : values.constEnd();
            if (found == values.constEnd()) {
                connection.send(message.createErrorReply(
                    QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                    QStringLiteral("Requested setting not found")));
                return true;
            }
            // Read wraps the value in a second variant.
            connection.send(message.createReply(
                QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(*found))))));
            return true;
        }
    };

    PrivateSessionBus bus_;
    std::optional<QDBusConnection> portal_;
    std::optional<QDBusConnection> client_;
    Object object_;
};

}  // namespace velmora::test
