#pragma once

#include <QColor>
#include <QUrl>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace velmora {

// What the panel and the toast windows share: their QML content and their shape. Main thread
// only.
namespace QuickHost {

// Creates the QML component at url in the engine's root context and hangs it into the window's
// content item; null (after logging the component's errors) when it cannot be made. The window
// owns the item.
QQuickItem* load(QQmlEngine& engine, const QUrl& url, QQuickWindow& window);

// Tells a root item whether its window blends ("translucent", when the item has that property),
// so that it draws its background opaque when not. A null item is ignored.
void tellTranslucency(QQuickItem* root, bool translucent);

// Whether windows may be translucent: a compositing manager runs. Without one, alpha does not
// blend: a window's translucent fill comes out darkened and its rounded corners black, so the
// windows take an opaque fill and a rounded mask instead.
[[nodiscard]] bool translucencyAvailable();

// Prepares a frameless window for its shape before it is first shown: a clear, alpha-blended
// surface when translucency is available, else an opaque fill of `opaqueFill`.
void prepareSurface(QQuickWindow& window, bool translucent, const QColor& opaqueFill);

// Without translucency, cuts the window to its rectangle inset by `inset` on every side, with
// the given corner radius (at most half its height); with it, the window keeps no mask. Call
// again after every resize.
void applyShape(QQuickWindow& window, bool translucent, double radius, double inset = 0);

// Asks the window manager to keep the window out of taskbars and pagers (the _NET_WM_STATE
// states skip-taskbar and skip-pager): call before every show, since a window manager drops the
// states of a hidden window. Nothing without X11.
void askToStayOffTaskbar(QQuickWindow& window);

}  // namespace QuickHost

}  // namespace velmora
