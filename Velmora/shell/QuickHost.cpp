/*
 * Sets up the panel's Qt Quick window on the desktop: translucencyAvailable decides whether the
 * window can blend, prepareSurface gives it an alpha buffer or an opaque fill, load puts the root
 * QML item into it and tellTranslucency tells that item the choice. When the window is opaque,
 * applyShape cuts it to rounded corners after each resize. askToStayOffTaskbar works only on X11
 * and asks the window manager to keep the window out of the taskbar and pager.
 */
#include "Velmora/shell/QuickHost.h"

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QPainterPath>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegion>
#include <QSurfaceFormat>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Velmora/shell/XInputClickSource.h"
#include "platform/Log.h"

namespace velmora::QuickHost {

namespace {

// Built once, on the first call, and shared by every later call.
const platform::Log& log() {
    static const platform::Log log("com.qelvarn.velmora", "QuickHost");
    return log;
}

// xcb replies are allocated with malloc; this frees them with std::free on every return path.
template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

// With only_if_exists 0 the server creates the atom if needed; a failed request gives a null reply
// and so XCB_ATOM_NONE.
xcb_atom_t internAtom(xcb_connection_t* c, const std::string& name) {
    const XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()),
            nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The window's _NET_WM_STATE atoms as set now.
std::vector<xcb_atom_t> netWmState(xcb_connection_t* c, xcb_window_t window, xcb_atom_t state) {
    // The length is counted in 32-bit units, so at most 1024 atoms are read.
    const XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, state, XCB_ATOM_ATOM, 0, 1024),
                               nullptr),
        &std::free);
    // A missing property, or one of another type, counts as no states at all.
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM) {
        return {};
    }
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes: 8 bytes give 2 atoms.
    return {atoms, atoms + xcb_get_property_value_length(reply.get()) / sizeof(xcb_atom_t)};
}

}  // namespace

void askToStayOffTaskbar(QQuickWindow& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // Wayland and offscreen platforms have no xcb connection, so nothing is done there.
    xcb_connection_t* c = x11 != nullptr ? x11->connection() : nullptr;
    if (c == nullptr) {
        return;
    }
    const auto id = xcb_window_t(window.winId());
    const xcb_atom_t state = internAtom(c, "_NET_WM_STATE");
    const xcb_atom_t wanted[] = {internAtom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 internAtom(c, "_NET_WM_STATE_SKIP_PAGER")};
    // If any atom cannot be resolved, nothing is asked.
    if (state == XCB_ATOM_NONE || wanted[0] == XCB_ATOM_NONE || wanted[1] == XCB_ATOM_NONE) {
        return;
    }
    // The states already set are kept and only the missing ones are added, so no atom is listed
    // twice.
    if (!window.isVisible()) {
        // Qt keeps the states it finds on a window when it maps it.
        std::vector<xcb_atom_t> atoms = netWmState(c, id, state);
        for (const xcb_atom_t atom : wanted) {
            if (std::find(atoms.begin(), atoms.end(), atom) == atoms.end()) {
                atoms.push_back(atom);
            }
        }
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(atoms.size()), atoms.data());
        xcb_flush(c);
        return;
    }
    // A mapped window asks the window manager through the root window.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // The window manager reads this _NET_WM_STATE client message from the root window; the two
    // data slots add both states at once.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = state;
    event.data.data32[0] = 1;  // _NET_WM_STATE_ADD
    event.data.data32[1] = wanted[0];
    event.data.data32[2] = wanted[1];
    event.data.data32[3] = 1;  // a normal application
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

QQuickItem* load(QQmlEngine& engine, const QUrl& url, QQuickWindow& window) {
    QQmlComponent component(&engine, url);
    // A component that is not ready, or that does not yield a QQuickItem, leads to deleting the
    // object, logging the error and returning null.
    QObject* object = component.isReady() ? component.create(engine.rootContext()) : nullptr;
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item == nullptr) {
        delete object;
        log().error("cannot load " + url.toString().toStdString() + ": " +
                    component.errorString().toStdString());
        return nullptr;
    }
    // The engine's garbage collector then never deletes the root; the caller owns it. Its QObject
    // parent and its visual parent are both the content item.
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    item->setParent(window.contentItem());
    item->setParentItem(window.contentItem());
    return item;
}

void tellTranslucency(QQuickItem* root, bool translucent) {
    if (root != nullptr && root->metaObject()->indexOfProperty("translucent") >= 0) {
        root->setProperty("translucent", translucent);
    }
}

bool translucencyAvailable() {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        // Wayland compositors always blend; offscreen windows have no desktop to blend with.
        return QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
    }
    return XInputClickSource::compositingManagerRunning();
}

void prepareSurface(QQuickWindow& window, bool translucent, const QColor& opaqueFill) {
    if (translucent) {
        QSurfaceFormat format = window.format();
        // The 8-bit alpha buffer lets transparent pixels show the desktop through the window.
        format.setAlphaBufferSize(8);
        window.setFormat(format);
        window.setColor(Qt::transparent);
    } else {
        QColor fill = opaqueFill;
        // The alpha is forced to 255 so that a palette colour with some transparency still paints
        // the window fully opaque.
        fill.setAlpha(255);
        window.setColor(fill);
    }
}

void applyShape(QQuickWindow& window, bool translucent, double radius, double inset) {
    const QRectF shape =
        QRectF(0, 0, window.width(), window.height()).adjusted(inset, inset, -inset, -inset);
    // An empty mask region removes any earlier mask.
    if (translucent || shape.isEmpty()) {
        window.setMask(QRegion());
        return;
    }
    // The radius is at most half the height: height 20 with radius 13 gives 10.
    const double r = std::min(radius, shape.height() / 2.0);
    QPainterPath path;
    path.addRoundedRect(shape, r, r);
    window.setMask(QRegion(path.toFillPolygon().toPolygon()));
}

}  // namespace velmora::QuickHost
