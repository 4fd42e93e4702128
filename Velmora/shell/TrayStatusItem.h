#pragma once

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>

#include "Velmora/shell/StatusItem.h"
#include "Velmora/shell/TrayTiming.h"
#include "Velmora/ui/look/ColorSchemeWatcher.h"

namespace velmora {

// The status item on the desktop's tray (QSystemTrayIcon: XEmbed trays give the icon's
// geometry, StatusNotifierItem trays do not). The images are our own SVGs, "MenuBarIcon" and
// "MenuBarIconLoop", each in a dark variant for light trays and a light one for dark trays (Linux
// trays do not tint icons): the variant follows the desktop's colour scheme as the panel's
// colours do (ColorSchemeWatcher: the settings portal, else the application palette), and the
// icon is drawn again when it changes. A bar's colour need not follow that scheme, so the artwork
// carries an outline of the opposite brightness and stays legible on dark and light bars alike. A
// left click reports triggered(); double and context clicks do nothing.
//
// The icon is handed to the tray only once the desktop has one, as TrayTiming decides: until then
// the desktop is looked at every kProbeInterval, so that a bar starting after the program still
// gets the icon as a StatusNotifierItem when it offers that.
//
// Main thread only; needs a QApplication.
class TrayStatusItem final : public StatusItem {
    Q_OBJECT

public:
    // Whether this process shows an icon as a StatusNotifierItem on the bus: Qt puts each such
    // item there under "org.kde.StatusNotifierItem-<pid>-<n>", and only then (a watcher on the
    // bus alone says nothing of it).
    [[nodiscard]] static bool registeredStatusNotifierItem(const QDBusConnection& bus);

    // bus: where the settings portal is asked for the colour scheme.
    explicit TrayStatusItem(QDBusConnection bus = QDBusConnection::sessionBus(),
                            QObject* parent = nullptr);
    ~TrayStatusItem() override;

    static constexpr int kProbeInterval = 250;  // ms

    [[nodiscard]] std::optional<QRectF> screenRect() const override;
    [[nodiscard]] bool hasTray() const override;
    [[nodiscard]] QString iconName() const override { return name_; }
    void setIcon(const QString& name) override;
    void setTint(std::optional<QColor> tint) override;
    [[nodiscard]] bool isPulsing() const override { return pulse_.isActive(); }
    void startPulse() override;
    void stopPulse() override;

    // The icon as handed to the tray now (or as it will be, before the tray has it).
    [[nodiscard]] QIcon icon() const { return icon_; }
    // Whether the icon has been handed to a tray.
    [[nodiscard]] bool attached() const { return tray_ != nullptr; }

    // What the desktop offers now, asked of the session bus and the X server.
    [[nodiscard]] static TrayTiming::Desktop desktop();

    // The icon's picture at `size` px, as shown now. Empty for an unknown name.
    [[nodiscard]] static QImage render(const QString& name, bool darkTray,
                                       std::optional<QColor> tint, double opacity, int size);
    // The icon's opacity `elapsedMs` into a pulse: 1.0 down to 0.3 and back, 0.85 s each way,
    // eased in and out.
    [[nodiscard]] static double pulseOpacity(qint64 elapsedMs);

private:
    // Makes the icon when TrayTiming says so.
    void probe();
    void attach();
    void redraw();
    // Says once in the log through which kind of tray the icon is shown, as soon as one is.
    void logProtocolOnce();

    ColorSchemeWatcher scheme_;
    TrayTiming timing_;
    QElapsedTimer sinceStart_;
    QTimer probe_;
    // Made once a tray is there: Qt picks the tray protocol when it makes it.
    std::unique_ptr<QSystemTrayIcon> tray_;
    QIcon icon_;
    QString name_;
    std::optional<QColor> tint_;
    double opacity_ = 1.0;
    // The pulse redraws the icon at a modest rate: trays repaint the whole icon for each change.
    QTimer pulse_;
    QElapsedTimer pulseClock_;
    bool protocolLogged_ = false;
};

}  // namespace velmora
