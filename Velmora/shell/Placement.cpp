#include "Velmora/shell/Placement.h"

#include <algorithm>

namespace velmora::Placement {

namespace {

double rightEdge(const QRectF& r) {
    return r.x() + r.width();
}
double bottomEdge(const QRectF& r) {
    return r.y() + r.height();
}
double midX(const QRectF& r) {
    return r.x() + r.width() / 2;
}
double midY(const QRectF& r) {
    return r.y() + r.height() / 2;
}

// x for a window of width w centred on `centre`, kept kScreenMargin inside both sides of
// `available` (the left margin wins).
double centredX(double centre, double w, const QRectF& available) {
    double x = std::min(centre - w / 2, rightEdge(available) - w - kScreenMargin);
    return std::max(x, available.x() + kScreenMargin);
}

// y for a window of height h level with the icon, kept kScreenMargin inside the top and the
// bottom of `available` (the top wins).
double levelY(const QRectF& anchor, double h, const QRectF& available) {
    double y = std::min(midY(anchor) - h / 2, bottomEdge(available) - h - kScreenMargin);
    return std::max(y, available.y() + kScreenMargin);
}

// The left of a window kIconGap right of the icon, or of the available area's left edge when the
// icon lies in the bar left of it.
double rightOfIcon(const QRectF& anchor, const QRectF& available) {
    return std::max(rightEdge(anchor), available.x()) + kIconGap;
}

// The left of a window of width w kIconGap left of the icon, or of the available area's right
// edge when the icon lies in the bar right of it.
double leftOfIcon(const QRectF& anchor, const QRectF& available, double w) {
    return std::min(anchor.x(), rightEdge(available)) - kIconGap - w;
}

// The top of a window kIconGap below the icon, or below the available area's top when the icon
// lies in the bar above it.
double belowIcon(const QRectF& anchor, const QRectF& available) {
    return std::max(bottomEdge(anchor), available.y()) + kIconGap;
}

// The top of a window of height h kIconGap above the icon, or above the available area's bottom
// when the icon lies in the bar below it.
double aboveIcon(const QRectF& anchor, const QRectF& available, double h) {
    return std::min(anchor.y(), bottomEdge(available)) - kIconGap - h;
}

}  // namespace

std::optional<AnchorEdge> anchorEdge(const QRectF& anchor, const QRectF& available) {
    if (!(anchor.width() > 1)) {
        return std::nullopt;
    }
    // In a bar reserved out of the available area: the bar's edge, whatever the icon's place
    // along it (an icon at the top of a bar on the left lies near the top, too).
    if (bottomEdge(anchor) <= available.y()) {
        return AnchorEdge::Top;
    }
    if (anchor.y() >= bottomEdge(available)) {
        return AnchorEdge::Bottom;
    }
    if (rightEdge(anchor) <= available.x()) {
        return AnchorEdge::Left;
    }
    if (anchor.x() >= rightEdge(available)) {
        return AnchorEdge::Right;
    }
    if (bottomEdge(anchor) < available.y() + kEdgeReach) {
        return AnchorEdge::Top;
    }
    if (anchor.y() > bottomEdge(available) - kEdgeReach) {
        return AnchorEdge::Bottom;
    }
    if (rightEdge(anchor) < available.x() + kEdgeReach) {
        return AnchorEdge::Left;
    }
    if (anchor.x() > rightEdge(available) - kEdgeReach) {
        return AnchorEdge::Right;
    }
    return std::nullopt;
}

AnchorEdge barEdge(const QRectF& geometry, const QRectF& available) {
    const bool bottomReserved = bottomEdge(available) < bottomEdge(geometry);
    const bool topReserved = available.y() > geometry.y();
    return bottomReserved && !topReserved ? AnchorEdge::Bottom : AnchorEdge::Top;
}

double panelMaximumHeight(const QRectF& available) {
    return std::max(0.0, available.height() - kIconGap - kScreenMargin);
}

double panelMaximumHeight(const QRectF& anchor, AnchorEdge edge, const QRectF& available) {
    switch (edge) {
        case AnchorEdge::Top:
            return std::max(0.0,
                            bottomEdge(available) - kScreenMargin - belowIcon(anchor, available));
        case AnchorEdge::Bottom:
            // The panel's bottom edge at most, less its top margin.
            return std::max(0.0, aboveIcon(anchor, available, 0) - available.y() - kScreenMargin);
        case AnchorEdge::Left:
        case AnchorEdge::Right:
            break;
    }
    return panelMaximumHeight(available);
}

QPointF panelOrigin(const QRectF& anchor, AnchorEdge edge, const QRectF& available,
                    const QSizeF& panel) {
    const double w = panel.width();
    const double h = panel.height();
    switch (edge) {
        case AnchorEdge::Top: {
            const double y =
                std::min(belowIcon(anchor, available), bottomEdge(available) - kScreenMargin - h);
            return {centredX(midX(anchor), w, available), std::max(y, available.y())};
        }
        case AnchorEdge::Bottom:
            return {centredX(midX(anchor), w, available),
                    std::max(aboveIcon(anchor, available, h), available.y() + kScreenMargin)};
        case AnchorEdge::Left: {
            const double x =
                std::min(rightOfIcon(anchor, available), rightEdge(available) - kScreenMargin - w);
            return {std::max(x, available.x()), levelY(anchor, h, available)};
        }
        case AnchorEdge::Right:
            return {std::max(leftOfIcon(anchor, available, w), available.x() + kScreenMargin),
                    levelY(anchor, h, available)};
    }
    return {};
}

QPointF panelCorner(const QRectF& geometry, const QRectF& available, const QSizeF& panel) {
    const double x = rightEdge(available) - panel.width() - kScreenMargin;
    if (barEdge(geometry, available) == AnchorEdge::Bottom) {
        return {x, bottomEdge(available) - kIconGap - panel.height()};
    }
    return {x, available.y() + kIconGap};
}

QPointF toastOrigin(const QRectF& anchor, const QRectF& available, const QSizeF& toast) {
    const double w = toast.width();
    const double h = toast.height();
    switch (anchorEdge(anchor, available).value_or(AnchorEdge::Top)) {
        case AnchorEdge::Top:
            return {centredX(midX(anchor), w, available), belowIcon(anchor, available)};
        case AnchorEdge::Bottom:
            return {centredX(midX(anchor), w, available), aboveIcon(anchor, available, h)};
        case AnchorEdge::Left:
            return {rightOfIcon(anchor, available), levelY(anchor, h, available)};
        case AnchorEdge::Right:
            return {leftOfIcon(anchor, available, w), levelY(anchor, h, available)};
    }
    return {};
}

QPointF toastClearOf(const QPointF& origin, const QSizeF& toast, const QRectF& panel,
                     const QRectF& available) {
    const QRectF at(origin, toast);
    if (!at.intersects(panel)) {
        return origin;
    }
    const double w = toast.width();
    const double h = toast.height();
    const QPointF candidates[] = {
        {panel.x() - kIconGap - w, origin.y()},
        {rightEdge(panel) + kIconGap, origin.y()},
        {midX(panel) - w / 2, bottomEdge(panel) + kIconGap},
        {midX(panel) - w / 2, panel.y() - kIconGap - h},
    };
    for (const QPointF& candidate : candidates) {
        const QRectF rect(candidate, toast);
        if (rect.x() >= available.x() + kScreenMargin &&
            rightEdge(rect) <= rightEdge(available) - kScreenMargin && rect.y() >= available.y() &&
            bottomEdge(rect) <= bottomEdge(available)) {
            return candidate;
        }
    }
    return origin;
}

QPointF toastWithoutAnchor(const QRectF& geometry, const QRectF& available, const QSizeF& toast) {
    return panelCorner(geometry, available, toast);
}

}  // namespace velmora::Placement
