#pragma once

#include <QDBusConnection>
#include <QObject>

#include "Velmora/ui/look/ColorScheme.h"
#include "Velmora/ui/look/PortalSetting.h"

namespace velmora {

// Follows the desktop's light or dark wish: the settings portal's "color-scheme" value
// (org.freedesktop.appearance), read once and then followed through the portal's SettingChanged
// signal, and the application palette's window colour when the portal gives no preference.
// Main thread only.
class ColorSchemeWatcher : public QObject {
    Q_OBJECT
public:
    explicit ColorSchemeWatcher(QDBusConnection bus = QDBusConnection::sessionBus(),
                                QObject* parent = nullptr);

    [[nodiscard]] ColorScheme scheme() const { return scheme_; }

signals:
    void schemeChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();

    PortalSetting preference_;
    ColorScheme scheme_ = ColorScheme::Light;
};

}  // namespace velmora
