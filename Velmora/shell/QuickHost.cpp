#include "Velmora/shell/QuickHost.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegion>
#include <QSurfaceFormat>

#include <algorithm>
#include <string>

#include "Velmora/shell/XInputClickSource.h"
#include "platform/Log.h"

namespace velmora::QuickHost {

namespace {

const platform::Log& log() {
    static const platform::Log log("com.qelvarn.velmora", "QuickHost");
    return log;
}

}  // namespace

QQuickItem* load(QQmlEngine& engine, const QUrl& url, QQuickWindow& window) {
    QQmlComponent component(&engine, url);
    QObject* object = component.isReady() ? component.create(engine.rootContext()) : nullptr;
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item == nullptr) {
        delete object;
        log().error("cannot load " + url.toString().toStdString() + ": " +
                    component.errorString().toStdString());
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    item->setParent(window.contentItem());
    item->setParentItem(window.contentItem());
    return item;
}

namespace {

void polishTree(QQuickItem& item) {
    for (QQuickItem* child : item.childItems()) {
        polishTree(*child);
    }
    item.ensurePolished();
}

}  // namespace

QSizeF naturalSize(QQuickItem& root) {
    polishTree(root);
    return {root.implicitWidth(), root.implicitHeight()};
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
        format.setAlphaBufferSize(8);
        window.setFormat(format);
        window.setColor(Qt::transparent);
    } else {
        QColor fill = opaqueFill;
        fill.setAlpha(255);
        window.setColor(fill);
    }
}

void applyShape(QQuickWindow& window, bool translucent, double radius, double inset) {
    const QRectF shape =
        QRectF(0, 0, window.width(), window.height()).adjusted(inset, inset, -inset, -inset);
    if (translucent || shape.isEmpty()) {
        window.setMask(QRegion());
        return;
    }
    const double r = std::min(radius, shape.height() / 2.0);
    QPainterPath path;
    path.addRoundedRect(shape, r, r);
    window.setMask(QRegion(path.toFillPolygon().toPolygon()));
}

}  // namespace velmora::QuickHost
