#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariant>

namespace velmora {

// One value of the desktop's settings portal (org.freedesktop.portal.Settings): read once, then
// followed through the portal's SettingChanged signal. `value()` is invalid while the portal has
// not answered, when there is none, or when it does not know the setting. Main thread only.
class PortalSetting : public QObject {
    Q_OBJECT
public:
    PortalSetting(QDBusConnection bus, QString group, QString key, QObject* parent = nullptr);

    [[nodiscard]] const QVariant& value() const { return value_; }

signals:
    void valueChanged();

private slots:
    void onSettingChanged(const QDBusMessage& message);

private:
    void read();
    void setValue(const QVariant& value);

    QDBusConnection bus_;
    QString group_;
    QString key_;
    QVariant value_;
};

}  // namespace velmora
