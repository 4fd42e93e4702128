#pragma once

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

namespace velmora {

// The program's icon in the desktop's tray, as the menu controller drives it: a named image, a
// tint and a pulsing opacity. TrayStatusItem is the real one; tests use a fake.
//
// Main thread only.
class StatusItem : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~StatusItem() override;

    // The icon's rectangle in global coordinates; none when the tray tells no position (no tray,
    // or a tray that shows icons without giving their geometry).
    [[nodiscard]] virtual std::optional<QRectF> screenRect() const = 0;
    // Whether the desktop has a tray to show the icon in now (an XEmbed tray or a
    // StatusNotifierItem host). Without one the icon waits, and shows once a tray comes.
    [[nodiscard]] virtual bool hasTray() const = 0;
    // The name of the image shown; empty when none is.
    [[nodiscard]] virtual QString iconName() const = 0;
    virtual void setIcon(const QString& name) = 0;
    // Draws the icon in this colour instead of its own; none: its own colours.
    virtual void setTint(std::optional<QColor> tint) = 0;
    [[nodiscard]] virtual bool isPulsing() const = 0;
    // The recording pulse: the icon's opacity swings from 1.0 to 0.3 and back, 0.85 s each way,
    // until stopped.
    virtual void startPulse() = 0;
    virtual void stopPulse() = 0;

signals:
    // The user clicked the icon; `pointer` is where the pointer was, in global coordinates.
    void triggered(QPointF pointer);
    // The icon has been handed to a tray that came (hasTray() may have changed).
    void trayChanged();
};

}  // namespace velmora
