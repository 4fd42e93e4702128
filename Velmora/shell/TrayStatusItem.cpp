#include "Velmora/shell/TrayStatusItem.h"

#include <QCursor>
#include <QEasingCurve>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>

#include <cmath>

namespace velmora {

namespace {

constexpr qint64 kPulseHalfMs = 850;
constexpr double kPulseLow = 0.3;
constexpr int kPulseFrameMs = 66;

bool trayIsDark() {
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

}  // namespace

StatusItem::~StatusItem() = default;

TrayStatusItem::TrayStatusItem(QObject* parent) : StatusItem(parent) {
    tray_.setToolTip(QStringLiteral("Velmora"));
    connect(&tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) {
                    emit triggered(QPointF(QCursor::pos()));
                }
            });
    pulse_.setInterval(kPulseFrameMs);
    connect(&pulse_, &QTimer::timeout, this, [this] {
        opacity_ = pulseOpacity(pulseClock_.elapsed());
        redraw();
    });
}

TrayStatusItem::~TrayStatusItem() = default;

std::optional<QRectF> TrayStatusItem::screenRect() const {
    const QRect geometry = tray_.geometry();
    if (!tray_.isVisible() || geometry.isEmpty()) {
        return std::nullopt;
    }
    return QRectF(geometry);
}

void TrayStatusItem::setIcon(const QString& name) {
    name_ = name;
    redraw();
    tray_.show();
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
    painter.drawImage(0, 0, glyph);
    return image;
}

void TrayStatusItem::redraw() {
    if (name_.isEmpty()) {
        return;
    }
    QIcon icon;
    for (const int size : {22, 44}) {
        const QImage image = render(name_, trayIsDark(), tint_, opacity_, size);
        if (!image.isNull()) {
            icon.addPixmap(QPixmap::fromImage(image));
        }
    }
    tray_.setIcon(icon);
}

}  // namespace velmora
