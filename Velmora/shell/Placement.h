#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace velmora {

// Where the panel and the toast go, in Qt's global coordinates (logical pixels, y grows
// downwards). `anchor` is the status icon's rectangle on screen and `available` the usable part
// (without panels) of the screen it is on. Values; any thread.
//
// A status icon sits in a tray at an edge of its screen. At the top the panel and the toast open
// 6 px below the icon; at the bottom, mirrored, 6 px above it; at the left or the right edge, 6 px
// beside it, level with it. The tray's bar is reserved out of the available area (the work
// area): when the icon (or the pointer that clicked it) lies inside that bar, the gap is kept from
// the bar's edge instead, so that nothing overlaps the bar.
namespace Placement {

enum class AnchorEdge { Top, Bottom, Left, Right };

// How close to an edge of `available` the icon must end for the tray to count as lying at that
// edge.
inline constexpr double kEdgeReach = 60;
// The gap between the icon and the panel or the toast.
inline constexpr double kIconGap = 6;
// The panel and the toast keep this far inside the available area.
inline constexpr double kScreenMargin = 8;

// The edge whose tray holds the icon. An icon outside `available` lies in a bar reserved out of
// it: the edge it lies beyond. Otherwise the top when the icon's bottom lies less than kEdgeReach
// below the top of `available`, else the bottom when its top lies less than kEdgeReach above the
// bottom, else the left or the right edge in the same way. None (not a usable anchor) when the
// icon is 1 px wide or less, or lies between.
[[nodiscard]] std::optional<AnchorEdge> anchorEdge(const QRectF& anchor, const QRectF& available);

// The edge a bar is reserved at, read from the screen's geometry and its available area: the
// bottom when only the bottom is reserved, else the top.
[[nodiscard]] AnchorEdge barEdge(const QRectF& geometry, const QRectF& available);

// The tallest panel that fits the available area: kIconGap at the bar's side and kScreenMargin
// at the other.
[[nodiscard]] double panelMaximumHeight(const QRectF& available);

// The tallest panel that panelOrigin places without covering the icon: for a tray at the top or
// the bottom edge the room from kIconGap past the icon (or the bar reserved out of the available
// area) to kScreenMargin before the far edge of the available area, so that a bar the work area
// keeps (one that reserves nothing) is never covered; beside a tray at the left or the right edge,
// as panelMaximumHeight(available).
[[nodiscard]] double panelMaximumHeight(const QRectF& anchor, AnchorEdge edge,
                                        const QRectF& available);

// The panel's top-left corner: centred on the icon, kept kScreenMargin inside both sides (the
// left margin wins when the panel is too wide); kIconGap from the icon or the available area's
// near edge, whichever is farther from the bar, and never closer than kScreenMargin to the far
// edge of the available area (the near edge wins when the panel is too tall). For a bar at the
// left or the right edge the same, turned: kIconGap beside the icon or the bar, centred level with
// the icon and kept kScreenMargin inside the top and the bottom (the top wins).
[[nodiscard]] QPointF panelOrigin(const QRectF& anchor, AnchorEdge edge, const QRectF& available,
                                  const QSizeF& panel);

// The panel's corner without an anchor: kScreenMargin from the right edge of the available area
// and kIconGap from its edge at the bar (barEdge): top right, or bottom right for a bar at the
// bottom.
[[nodiscard]] QPointF panelCorner(const QRectF& geometry, const QRectF& available,
                                  const QSizeF& panel);

// The toast's top-left corner under (or, for a tray at the bottom edge, above) the icon, kIconGap
// from it or from the bar as the panel: centred on it and kept kScreenMargin inside both sides
// (the left margin wins); no other vertical clamp. For a tray at the left or the right edge,
// beside the icon as the panel.
[[nodiscard]] QPointF toastOrigin(const QRectF& anchor, const QRectF& available,
                                  const QSizeF& toast);

// Where a toast at `origin` goes while the panel shows at `panel`, so that it covers no part of
// it: where it is when it does not touch the panel; else kIconGap beside the panel, left of it
// and then right of it, at the same height; else kIconGap past the panel's bottom and then above
// its top, centred on the panel; the first of these that lies inside `available` and kScreenMargin
// from its sides. When none does, where it is.
[[nodiscard]] QPointF toastClearOf(const QPointF& origin, const QSizeF& toast, const QRectF& panel,
                                   const QRectF& available);

// The toast's corner without an anchor: where the panel would go (panelCorner).
[[nodiscard]] QPointF toastWithoutAnchor(const QRectF& geometry, const QRectF& available,
                                         const QSizeF& toast);

}  // namespace Placement

}  // namespace velmora
