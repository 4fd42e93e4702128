#pragma once

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QTimer>

#include "Velmora/shell/StatusItem.h"
#include "Velmora/ui/look/ColorSchemeWatcher.h"

namespace velmora {

// The status item on the desktop's tray (QSystemTrayIcon: XEmbed trays give the icon's
// geometry, StatusNotifierItem trays do not). The images are our own SVGs, "MenuBarIcon" and
// "MenuBarIconLoop", each in a dark variant for light trays and a light one for dark trays (Linux
// trays do not tint icons): the variant follows the desktop's colour scheme as the panel's
// colours do (ColorSchemeWatcher: the settings portal, else the application palette), and the
// icon is drawn again when it changes. A bar's colour need not follow that scheme, so the artwork
// carries an outline of the opposite brightness and stays legible on dark and light bars alike. A left click reports triggered(); double and context
// clicks do nothing.
//
// Main thread only; needs a QApplication.
class TrayStatusItem final : public StatusItem {
    Q_OBJECT

public:
    // bus: where the settings portal is asked for the colour scheme.
    explicit TrayStatusItem(QDBusConnection bus = QDBusConnection::sessionBus(),
                            QObject* parent = nullptr);
    ~TrayStatusItem() override;

    [[nodiscard]] std::optional<QRectF> screenRect() const override;
    [[nodiscard]] bool hasTray() const override;
    [[nodiscard]] QString iconName() const override { return name_; }
    void setIcon(const QString& name) override;
    void setTint(std::optional<QColor> tint) override;
    [[nodiscard]] bool isPulsing() const override { return pulse_.isActive(); }
    void startPulse() override;
    void stopPulse() override;

    // The icon as handed to the tray now.
    [[nodiscard]] QIcon icon() const { return tray_.icon(); }

    // The icon's picture at `size` px, as shown now. Empty for an unknown name.
    [[nodiscard]] static QImage render(const QString& name, bool darkTray,
                                       std::optional<QColor> tint, double opacity, int size);
    // The icon's opacity `elapsedMs` into a pulse: 1.0 down to 0.3 and back, 0.85 s each way,
    // eased in and out.
    [[nodiscard]] static double pulseOpacity(qint64 elapsedMs);

private:
    void redraw();
    // Says once in the log through which kind of tray the icon is shown, as soon as one is.
    void logProtocolOnce();

    ColorSchemeWatcher scheme_;
    QSystemTrayIcon tray_;
    QString name_;
    std::optional<QColor> tint_;
    double opacity_ = 1.0;
    // The pulse redraws the icon at a modest rate: trays repaint the whole icon for each change.
    QTimer pulse_;
    QElapsedTimer pulseClock_;
    bool protocolLogged_ = false;
};

}  // namespace velmora
