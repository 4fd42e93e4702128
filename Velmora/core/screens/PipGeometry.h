#pragma once

#include <QPointF>
#include <QSizeF>

namespace velmora {

// Where the small inset picture of the viewers card goes, in the card's own coordinates (logical
// pixels, origin at the top left, y grows downwards). The inset is kSize large and keeps kInset
// inside the card's edges; positions are its centre. Corners are stored as numbers:
// 0 top leading, 1 top trailing (the default), 2 bottom leading, 3 bottom trailing; any other
// number counts as top trailing.
//
// A card too small to hold the inset with its insets on an axis puts the inset's centre on that
// axis's middle line, so no position ever lies outside a range turned upside down.
//
// Values; any thread.
namespace PipGeometry {

inline constexpr QSizeF kSize{123, 69};
inline constexpr double kInset = 4;
inline constexpr int kDefaultCorner = 1;
// Drags shorter than this are clicks.
inline constexpr double kDragThreshold = 3;

// corner when it is 0 to 3, else kDefaultCorner.
[[nodiscard]] int normalizedCorner(int corner);

// The inset's centre in corner of a card of size card: kSize / 2 + kInset from the corner's two
// edges (65.5 and 38.5 points).
[[nodiscard]] QPointF anchor(int corner, const QSizeF& card);

// The inset's centre while it is dragged by translation from corner: the anchor moved by the
// translation, kept kInset inside the card.
[[nodiscard]] QPointF draggedCentre(int corner, const QSizeF& card, const QPointF& translation);

// The offset from the anchor that draggedCentre() gives.
[[nodiscard]] QPointF dragOffset(int corner, const QSizeF& card, const QPointF& translation);

// The corner a drag by translation from corner ends in: the quarter of the card that holds the
// dragged centre, where a centre on a middle line counts as bottom or trailing. A card without
// area keeps the corner (normalized).
[[nodiscard]] int cornerAfterDrag(int corner, const QSizeF& card, const QPointF& translation);

}  // namespace PipGeometry

}  // namespace velmora
