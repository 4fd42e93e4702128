#pragma once

#include <QtQml/qqmlregistration.h>
#include <QDBusConnection>
#include <QEasingCurve>
#include <QObject>

#include "Velmora/ui/look/PortalSetting.h"

namespace velmora {

// The four shared animations, as duration (ms) and easing pairs for QML animations:
//   NumberAnimation { duration: Motion.springDuration; easing.type: Motion.springEasing;
//                     easing.overshoot: Motion.springOvershoot }
// The spring (response 0.3 s, damping fraction 0.8) is drawn as an ease-out with the same small
// overshoot: a damped spring overshoots by exp(-pi * z / sqrt(1 - z^2)) = 1.5 % and peaks after
// pi / (w0 * sqrt(1 - z^2)) = 0.25 s (w0 = 2 pi / response); an OutBack curve with overshoot 0.65
// peaks 1.5 % high at 74 % of its duration, so it lasts 340 ms.
// `reduceMotion` is the desktop's wish for less movement: on while the settings portal says the
// interface's "enable-animations" is false; off without a portal or an answer. Main thread only.
class Motion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int springDuration MEMBER springDuration CONSTANT)
    Q_PROPERTY(int springEasing MEMBER springEasing CONSTANT)
    Q_PROPERTY(qreal springOvershoot MEMBER springOvershoot CONSTANT)
    Q_PROPERTY(int easeOutDuration MEMBER easeOutDuration CONSTANT)
    Q_PROPERTY(int easeOutEasing MEMBER easeOutEasing CONSTANT)
    Q_PROPERTY(int easeInDuration MEMBER easeInDuration CONSTANT)
    Q_PROPERTY(int easeInEasing MEMBER easeInEasing CONSTANT)
    Q_PROPERTY(int easeInOutDuration MEMBER easeInOutDuration CONSTANT)
    Q_PROPERTY(int easeInOutEasing MEMBER easeInOutEasing CONSTANT)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)
public:
    explicit Motion(QObject* parent = nullptr);
    explicit Motion(QDBusConnection bus, QObject* parent = nullptr);

    [[nodiscard]] bool reduceMotion() const;

    int springDuration = 340;
    int springEasing = QEasingCurve::OutBack;
    qreal springOvershoot = 0.65;
    int easeOutDuration = 220;
    int easeOutEasing = QEasingCurve::OutQuad;
    int easeInDuration = 180;
    int easeInEasing = QEasingCurve::InQuad;
    int easeInOutDuration = 300;
    int easeInOutEasing = QEasingCurve::InOutQuad;

signals:
    void reduceMotionChanged();

private:
    PortalSetting animations_;
};

}  // namespace velmora
