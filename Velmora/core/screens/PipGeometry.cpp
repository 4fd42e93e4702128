#include "Velmora/core/screens/PipGeometry.h"

#include <algorithm>
#include <cmath>

namespace velmora::PipGeometry {

namespace {

// The range the centre may take on an axis of length `length` for an inset of `extent`: from
// `half` in from the one edge to `half` in from the other, or the middle line alone when the
// card is too short for both.
double clampedOnAxis(double value, double length, double extent) {
    const double half = extent / 2 + kInset;
    const double middle = std::max(length, 0.0) / 2;
    const double low = std::min(half, middle);
    const double high = std::max(length - half, middle);
    return std::clamp(std::isfinite(value) ? value : middle, low, high);
}

QPointF clamped(const QPointF& centre, const QSizeF& card) {
    return {clampedOnAxis(centre.x(), card.width(), kSize.width()),
            clampedOnAxis(centre.y(), card.height(), kSize.height())};
}

double finite(double value) {
    return std::isfinite(value) ? value : 0.0;
}

}  // namespace

int normalizedCorner(int corner) {
    return corner >= 0 && corner <= 3 ? corner : kDefaultCorner;
}

QPointF anchor(int corner, const QSizeF& card) {
    const int c = normalizedCorner(corner);
    const bool leading = c == 0 || c == 2;
    const bool top = c == 0 || c == 1;
    const double halfX = kSize.width() / 2 + kInset;
    const double halfY = kSize.height() / 2 + kInset;
    return clamped({leading ? halfX : card.width() - halfX, top ? halfY : card.height() - halfY},
                   card);
}

QPointF draggedCentre(int corner, const QSizeF& card, const QPointF& translation) {
    const QPointF from = anchor(corner, card);
    return clamped({from.x() + finite(translation.x()), from.y() + finite(translation.y())}, card);
}

QPointF dragOffset(int corner, const QSizeF& card, const QPointF& translation) {
    return draggedCentre(corner, card, translation) - anchor(corner, card);
}

int cornerAfterDrag(int corner, const QSizeF& card, const QPointF& translation) {
    if (!(card.width() > 0) || !(card.height() > 0)) {
        return normalizedCorner(corner);
    }
    const QPointF centre = draggedCentre(corner, card, translation);
    const bool top = centre.y() < card.height() / 2;
    const bool leading = centre.x() < card.width() / 2;
    return (top ? 0 : 2) + (leading ? 0 : 1);
}

}  // namespace velmora::PipGeometry
