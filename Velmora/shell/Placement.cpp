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
    if (bottomEdge(anchor) < available.y() + kEdgeReach) {
        return AnchorEdge::Top;
    }
    if (anchor.y() > bottomEdge(available) - kEdgeReach) {
        return AnchorEdge::Bottom;
    }
    return std::nullopt;
}

AnchorEdge barEdge(const QRectF& geometry, const QRectF& available) {
    const bool bottomReserved = bottomEdge(available) < bottomEdge(geometry);
    const bool topReserved = available.y() > geometry.y();
    return bottomReserved && !topReserved ? AnchorEdge::Bottom : AnchorEdge::Top;
}

QPointF panelOrigin(const QRectF& anchor, AnchorEdge edge, const QRectF& available,
                    const QSizeF& panel) {
    const double w = panel.width();
    const double h = panel.height();
    double x = midX(anchor) - w / 2;
    x = std::min(x, rightEdge(available) - w - kScreenMargin);
    x = std::max(x, available.x() + kScreenMargin);
    double y = 0;
    if (edge == AnchorEdge::Top) {
        y = std::min(belowIcon(anchor, available), bottomEdge(available) - kScreenMargin - h);
        y = std::max(y, available.y());
    } else {
        y = std::max(aboveIcon(anchor, available, h), available.y() + kScreenMargin);
    }
    return {x, y};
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
    double centre = std::min(midX(anchor), rightEdge(available) - w / 2 - kScreenMargin);
    centre = std::max(centre, available.x() + w / 2 + kScreenMargin);
    const bool above = anchorEdge(anchor, available) == AnchorEdge::Bottom;
    const double y =
        above ? aboveIcon(anchor, available, toast.height()) : belowIcon(anchor, available);
    return {centre - w / 2, y};
}

QPointF toastWithoutAnchor(const QRectF& geometry, const QRectF& available, const QSizeF& toast) {
    return panelCorner(geometry, available, toast);
}

}  // namespace velmora::Placement
