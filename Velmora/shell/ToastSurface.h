#pragma once

#include <QObject>
#include <QPointF>
#include <QSizeF>

#include "Velmora/core/model/ToastEvent.h"

namespace velmora {

// The toast's window as the toast presenter drives it: mouse-transparent, never focused, faded in
// and out. ToastWindow is the real one (a Qt Quick window hosting the toast view); tests use a
// fake.
//
// Main thread only.
class ToastSurface : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~ToastSurface() override;

    // Shows event in the hosted view (not yet on screen) and returns the window's size for it:
    // the view's natural size, a 4 px margin around the toast included.
    virtual QSizeF setContent(ToastEvent event) = 0;
    virtual void setFrame(const QPointF& origin, const QSizeF& size) = 0;
    // Puts the window on screen (without the keyboard) at its current opacity.
    virtual void orderFront() = 0;
    // Takes the window off screen.
    virtual void orderOut() = 0;
    // Animates the window's opacity to `opacity` over `seconds`, from where it is now.
    virtual void fadeTo(double opacity, double seconds) = 0;
};

}  // namespace velmora
