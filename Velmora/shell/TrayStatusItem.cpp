#include "Velmora/shell/TrayStatusItem.h"

#include <QtGui/qguiapplication_platform.h>
#include <QApplication>
#include <QCursor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEasingCurve>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/Log.h"

namespace velmora {

namespace {

constexpr qint64 kPulseHalfMs = 850;
constexpr double kPulseLow = 0.3;
constexpr int kPulseFrameMs = 66;
constexpr int kOutlineAlpha = 217;

const platform::Log& logger() {
    static const platform::Log log("com.qelvarn.velmora", "TrayStatusItem");
    return log;
}

// The icon's window on an XEmbed tray (Qt makes it only while such a tray takes the icon).
const QWidget* xembedIconWindow() {
    const QWidget* icon = nullptr;
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QSystemTrayIconSys")) {
            icon = widget;
        }
    }
    return icon;
}

// Where the tray shows the icon, asked of the X server. The icon is a window of its own that the
// tray reparents into itself; until then it lies at the top left of the screen, and Qt learns
// its new place only some events later, so its own geometry would be stale. None while the tray
// has not taken the icon in and shown it. Elsewhere than on X11, Qt's geometry is taken as it
// comes.
std::optional<std::optional<QRectF>> x11TrayIconRect() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // The offscreen platform offers the X11 interface too, with no connection behind it.
    if (x11 == nullptr || x11->connection() == nullptr) {
        return std::nullopt;
    }
    const QWidget* icon = xembedIconWindow();
    if (icon == nullptr) {
        return std::optional<QRectF>();
    }
    xcb_connection_t* c = x11->connection();
    const auto window = xcb_window_t(icon->winId());
    const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), &std::free);
    if (!tree || tree->parent == tree->root) {
        return std::optional<QRectF>();
    }
    // Taken in but not yet shown: a click there still reaches the tray, not the icon.
    const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr),
        &std::free);
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
        return std::optional<QRectF>();
    }
    const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> origin(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, tree->root, 0, 0),
                                        nullptr),
        &std::free);
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
    if (!origin || !geometry) {
        return std::optional<QRectF>();
    }
    const double ratio = icon->devicePixelRatioF();
    return std::optional<QRectF>(QRectF(origin->dst_x / ratio, origin->dst_y / ratio,
                                        geometry->width / ratio, geometry->height / ratio));
}

// The outline drawn around the artwork, so that it stands out from any bar: the tray's colour is
// not the desktop's colour scheme (dark bars on light desktops are common), so light artwork gets
// a dark edge and dark artwork a light one. Slightly translucent, so that the artwork's own
// pixels stay the most opaque ones.
QColor outlineFor(bool darkTray, std::optional<QColor> tint) {
    const bool lightArtwork = tint ? tint->lightnessF() > 0.5 : darkTray;
    return lightArtwork ? QColor(0, 0, 0, kOutlineAlpha) : QColor(255, 255, 255, kOutlineAlpha);
}

// The glyph over its silhouette in `outline`, spread by 1 px per 22 px of size.
QImage outlined(const QImage& glyph, const QColor& outline) {
    QImage silhouette = glyph;
    {
        QPainter painter(&silhouette);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(silhouette.rect(), QColor(outline.red(), outline.green(), outline.blue()));
    }
    QImage halo(glyph.size(), QImage::Format_ARGB32_Premultiplied);
    halo.fill(Qt::transparent);
    {
        QPainter painter(&halo);
        const int reach = std::max(1, glyph.width() / 22);
        for (int dy = -reach; dy <= reach; ++dy) {
            for (int dx = -reach; dx <= reach; ++dx) {
                painter.drawImage(dx, dy, silhouette);
            }
        }
    }
    QImage result(glyph.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setOpacity(outline.alphaF());
    painter.drawImage(0, 0, halo);
    painter.setOpacity(1.0);
    painter.drawImage(0, 0, glyph);
    return result;
}

}  // namespace

StatusItem::~StatusItem() = default;

TrayStatusItem::TrayStatusItem(QDBusConnection bus, QObject* parent)
    : StatusItem(parent), scheme_(std::move(bus)), timing_(desktop()) {
    connect(&scheme_, &ColorSchemeWatcher::schemeChanged, this, [this] { redraw(); });
    sinceStart_.start();
    probe_.setInterval(kProbeInterval);
    connect(&probe_, &QTimer::timeout, this, [this] { probe(); });
    probe();
    if (!tray_) {
        probe_.start();
    }
    pulse_.setInterval(kPulseFrameMs);
    connect(&pulse_, &QTimer::timeout, this, [this] {
        opacity_ = pulseOpacity(pulseClock_.elapsed());
        redraw();
    });
}

TrayStatusItem::~TrayStatusItem() = default;

TrayTiming::Desktop TrayStatusItem::desktop() {
    TrayTiming::Desktop offered;
    const QDBusConnection bus = QDBusConnection::sessionBus();
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    if (bus.isConnected() && bus.interface() != nullptr &&
        bus.interface()->isServiceRegistered(watcher)) {
        // Qt takes the watcher only with a host registered, as here.
        QDBusMessage get = QDBusMessage::createMethodCall(
            watcher, QStringLiteral("/StatusNotifierWatcher"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
        const QDBusMessage reply = bus.call(get, QDBus::Block, 1000);
        offered.watcher = reply.type() == QDBusMessage::ReplyMessage &&
                          reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t* c = x11 != nullptr ? x11->connection() : nullptr) {
        const QByteArray display = qgetenv("DISPLAY");
        const qsizetype dot = display.lastIndexOf('.');
        const qsizetype colon = display.lastIndexOf(':');
        const QByteArray number = dot > colon ? display.mid(dot + 1) : QByteArray("0");
        const QByteArray name = "_NET_SYSTEM_TRAY_S" + number;
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(
                c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.constData()), nullptr),
            &std::free);
        if (atom) {
            const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
                xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr),
                &std::free);
            offered.xembed = owner && owner->owner != XCB_NONE;
        }
    }
    return offered;
}

void TrayStatusItem::probe() {
    if (tray_ || !timing_.attachNow(desktop(), std::chrono::milliseconds(sinceStart_.elapsed()))) {
        return;
    }
    probe_.stop();
    attach();
}

void TrayStatusItem::attach() {
    tray_ = std::make_unique<QSystemTrayIcon>();
    tray_->setToolTip(QStringLiteral("Velmora"));
    connect(tray_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) {
                    logProtocolOnce();
                    emit triggered(QPointF(QCursor::pos()));
                }
            });
    tray_->setIcon(icon_);
    if (!name_.isEmpty()) {
        tray_->show();
        logProtocolOnce();
    }
    emit trayChanged();
}

std::optional<QRectF> TrayStatusItem::screenRect() const {
    if (!tray_ || !tray_->isVisible()) {
        return std::nullopt;
    }
    if (const auto x11 = x11TrayIconRect()) {
        return *x11;
    }
    const QRect geometry = tray_->geometry();
    if (geometry.isEmpty()) {
        return std::nullopt;
    }
    return QRectF(geometry);
}

bool TrayStatusItem::hasTray() const {
    // Qt's own answer would settle its tray protocol before the icon is made.
    return tray_ != nullptr || desktop().any();
}

void TrayStatusItem::setIcon(const QString& name) {
    name_ = name;
    redraw();
    if (tray_) {
        tray_->show();
        logProtocolOnce();
    }
}

void TrayStatusItem::logProtocolOnce() {
    if (protocolLogged_ || !tray_) {
        return;
    }
    if (xembedIconWindow() != nullptr) {
        logger().info("The tray icon is shown through an XEmbed tray");
        protocolLogged_ = true;
    } else if (registeredStatusNotifierItem(QDBusConnection::sessionBus())) {
        logger().info(
            "The tray icon is shown as a StatusNotifierItem (the tray tells no icon position)");
        protocolLogged_ = true;
    }
}

bool TrayStatusItem::registeredStatusNotifierItem(const QDBusConnection& bus) {
    // Qt registers the item's name on a connection of its own.
    if (bus.interface() == nullptr) {
        return false;
    }
    const QString ours =
        QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(QCoreApplication::applicationPid());
    const QStringList names = bus.interface()->registeredServiceNames().value();
    return std::any_of(names.begin(), names.end(), [&](const QString& name) {
        return name.startsWith(ours) &&
               bus.interface()->servicePid(name).value() == QCoreApplication::applicationPid();
    });
}

void TrayStatusItem::setTint(std::optional<QColor> tint) {
    if (tint_ == tint) {
        return;
    }
    tint_ = tint;
    redraw();
}

void TrayStatusItem::startPulse() {
    pulseClock_.start();
    pulse_.start();
}

void TrayStatusItem::stopPulse() {
    if (!pulse_.isActive()) {
        return;
    }
    pulse_.stop();
    opacity_ = 1.0;
    redraw();
}

double TrayStatusItem::pulseOpacity(qint64 elapsedMs) {
    const qint64 phase = elapsedMs % (2 * kPulseHalfMs);
    const double t =
        double(phase < kPulseHalfMs ? phase : 2 * kPulseHalfMs - phase) / double(kPulseHalfMs);
    const double eased = QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(t);
    return 1.0 - (1.0 - kPulseLow) * eased;
}

QImage TrayStatusItem::render(const QString& name, bool darkTray, std::optional<QColor> tint,
                              double opacity, int size) {
    QSvgRenderer svg(QStringLiteral(":/velmora/icons/%1-%2.svg")
                         .arg(name, darkTray ? QStringLiteral("dark") : QStringLiteral("light")));
    if (!svg.isValid()) {
        return {};
    }
    QImage glyph(size, size, QImage::Format_ARGB32_Premultiplied);
    glyph.fill(Qt::transparent);
    {
        QPainter painter(&glyph);
        svg.render(&painter);
        if (tint) {
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(glyph.rect(), *tint);
        }
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setOpacity(opacity);
    painter.drawImage(0, 0, outlined(glyph, outlineFor(darkTray, tint)));
    return image;
}

void TrayStatusItem::redraw() {
    if (name_.isEmpty()) {
        return;
    }
    QIcon icon;
    for (const int size : {22, 44}) {
        const QImage image =
            render(name_, scheme_.scheme() == ColorScheme::Dark, tint_, opacity_, size);
        if (!image.isNull()) {
            icon.addPixmap(QPixmap::fromImage(image));
        }
    }
    icon_ = icon;
    if (tray_) {
        tray_->setIcon(icon_);
    }
}

}  // namespace velmora
