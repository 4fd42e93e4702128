/*
 * Implements ToastSurface with a Qt Quick window. The constructor sets the window up
 * input-transparent and invisible and loads the QML root; setContent sizes the root to its
 * implicit size for the event, setFrame places and shapes the window, orderFront and orderOut show
 * and hide it, and fadeTo drives a single property animation on the window's opacity.
 */
#include "Velmora/shell/ToastWindow.h"

#include <QGuiApplication>
#include <QPalette>
#include <QQuickItem>
#include <QQuickWindow>

#include <cmath>

#include "Velmora/shell/QuickHost.h"

namespace velmora {

ToastSurface::~ToastSurface() = default;

ToastWindow::ToastWindow(QQmlEngine& engine, const QUrl& root)
    : window_(std::make_unique<QQuickWindow>()), translucent_(QuickHost::translucencyAvailable()) {
    // A tool tip window is left alone by window managers: not focused, not decorated, not placed.
    window_->setFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                      Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
    window_->setTitle(QStringLiteral("Velmora toast"));
    window_->resize(10, 10);
    // Starts fully transparent, so orderFront shows nothing until fadeTo raises the opacity.
    window_->setOpacity(0);
    QuickHost::prepareSurface(*window_, translucent_,
                              QGuiApplication::palette().color(QPalette::Window));
    root_ = QuickHost::load(engine, root, *window_);
    QuickHost::tellTranslucency(root_, translucent_);
    fade_.setTargetObject(window_.get());
    fade_.setPropertyName("opacity");
}

ToastWindow::~ToastWindow() {
    fade_.stop();
    // root_ is a QPointer: if the item is already gone it reads null and the delete does nothing.
    delete root_;
}

QSizeF ToastWindow::setContent(ToastEvent event) {
    if (!root_) {
        // Without a root only the margins remain: an 8 × 8 window.
        return {2.0 * kMargin, 2.0 * kMargin};
    }
    root_->setProperty("event", QVariant::fromValue(static_cast<int>(event)));
    // Polished first so the implicit size read next reflects the new event.
    root_->ensurePolished();
    const QSizeF size(root_->implicitWidth(), root_->implicitHeight());
    root_->setSize(size);
    return size;
}

void ToastWindow::setFrame(const QPointF& origin, const QSizeF& size) {
    // Origin rounded, size rounded up, so a fractional item is never clipped: 183.2 wide gives
    // 184.
    window_->setGeometry(int(std::round(origin.x())), int(std::round(origin.y())),
                         int(std::ceil(size.width())), int(std::ceil(size.height())));
    // A radius of half the height gives the capsule round ends; the inset keeps the mask on the
    // capsule inside the margin.
    QuickHost::applyShape(*window_, translucent_, size.height() / 2, kMargin);
}

void ToastWindow::orderFront() {
    QuickHost::askToStayOffTaskbar(*window_);
    window_->show();
    window_->raise();
}

void ToastWindow::orderOut() {
    fade_.stop();
    window_->hide();
}

void ToastWindow::fadeTo(double opacity, double seconds) {
    fade_.stop();
    // Starting from the current opacity lets a fade-in that interrupts a fade-out continue from
    // where it stands; 0.18 s becomes 180 ms.
    fade_.setStartValue(window_->opacity());
    fade_.setEndValue(opacity);
    fade_.setDuration(int(std::lround(seconds * 1000)));
    fade_.start();
}

}  // namespace velmora
