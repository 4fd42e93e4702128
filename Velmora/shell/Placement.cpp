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

QPointF panelOrigin(const QRectF& anchor, AnchorEdge edge, const QRectF& available,
                    const QSizeF& panel) {
    const double w = panel.width();
    const double h = panel.height();
    double x = midX(anchor) - w / 2;
    x = std::min(x, rightEdge(available) - w - kScreenMargin);
    x = std::max(x, available.x() + kScreenMargin);
    double y = 0;
    if (edge == AnchorEdge::Top) {
        y = std::min(bottomEdge(anchor) + kIconGap, bottomEdge(available) - kScreenMargin - h);
    } else {
        y = std::max(anchor.y() - kIconGap - h, available.y() + kScreenMargin);
    }
    return {x, y};
}

QPointF panelCorner(const QRectF& available, const QSizeF& panel) {
    return {rightEdge(available) - panel.width() - kScreenMargin, available.y() + kIconGap};
}

QPointF toastOrigin(const QRectF& anchor, const QRectF& available, const QSizeF& toast) {
    const double w = toast.width();
    const double h = toast.height();
    double centre = std::min(midX(anchor), rightEdge(available) - w / 2 - kScreenMargin);
    centre = std::max(centre, available.x() + w / 2 + kScreenMargin);
    const bool above = anchorEdge(anchor, available) == AnchorEdge::Bottom;
    const double y = above ? anchor.y() - kIconGap - h : bottomEdge(anchor) + kIconGap;
    return {centre - w / 2, y};
}

QPointF toastWithoutAnchor(const QRectF& available, const QSizeF& toast) {
    return {midX(available) - toast.width() / 2, available.y() + kIconGap};
}

}  // namespace velmora::Placement
