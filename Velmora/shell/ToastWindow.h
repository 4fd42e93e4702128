#pragma once

#include <QPointer>
#include <QPropertyAnimation>
#include <QUrl>

#include <memory>

#include "Velmora/shell/ToastSurface.h"

class QQmlEngine;
#include <QQuickItem>
class QQuickWindow;

namespace velmora {

// The toast's window: frameless, above other windows, never focused and transparent to the mouse
// (clicks reach what lies below). It hosts the toast's QML item at its natural size, given the
// event in its property "event" (a velmora::ToastEvent value); the item keeps a 4 px margin
// around its capsule. Without a compositing manager it is opaque and cut to that capsule (the
// item's property "translucent" is then false), and fades show as plain showing and hiding.
//
// Main thread only; needs a QGuiApplication. The engine must outlive the window.
class ToastWindow final : public ToastSurface {
    Q_OBJECT

public:
    // Between the window's edge and the capsule the item draws.
    static constexpr int kMargin = 4;

    ToastWindow(QQmlEngine& engine, const QUrl& root);
    ~ToastWindow() override;

    QSizeF setContent(ToastEvent event) override;
    void setFrame(const QPointF& origin, const QSizeF& size) override;
    void orderFront() override;
    void orderOut() override;
    void fadeTo(double opacity, double seconds) override;

    [[nodiscard]] QQuickWindow& quickWindow() const { return *window_; }
    [[nodiscard]] QQuickItem* root() const { return root_; }

private:
    const std::unique_ptr<QQuickWindow> window_;
    const bool translucent_;
    QPointer<QQuickItem> root_;
    QPropertyAnimation fade_;
};

}  // namespace velmora
