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
// A status icon sits in a tray at the top or at the bottom edge of its screen. At the top the
// panel and the toast open 6 px below the icon; at the bottom, mirrored, 6 px above it. The tray's
// bar is reserved out of the available area (the work area): when the icon (or the pointer that
// clicked it) lies inside that bar, the gap is kept from the bar's edge instead, so that nothing
// overlaps the bar.
namespace Placement {

enum class AnchorEdge { Top, Bottom };

// How close to an edge of `available` the icon must end for the tray to count as lying at that
// edge.
inline constexpr double kEdgeReach = 60;
// The gap between the icon and the panel or the toast.
inline constexpr double kIconGap = 6;
// The panel and the toast keep this far inside the available area.
inline constexpr double kScreenMargin = 8;

// The edge whose tray holds the icon: the top when the icon's bottom lies less than kEdgeReach
// below the top of `available`, else the bottom when its top lies less than kEdgeReach above the
// bottom. None (not a usable anchor) when the icon is 1 px wide or less, or lies between.
[[nodiscard]] std::optional<AnchorEdge> anchorEdge(const QRectF& anchor, const QRectF& available);

// The edge a bar is reserved at, read from the screen's geometry and its available area: the
// bottom when only the bottom is reserved, else the top.
[[nodiscard]] AnchorEdge barEdge(const QRectF& geometry, const QRectF& available);

// The panel's top-left corner: centred on the icon, kept kScreenMargin inside both sides (the
// left margin wins when the panel is too wide); kIconGap from the icon or the available area's
// near edge, whichever is farther from the bar, and never closer than kScreenMargin to the far
// edge of the available area (the near edge wins when the panel is too tall).
[[nodiscard]] QPointF panelOrigin(const QRectF& anchor, AnchorEdge edge, const QRectF& available,
                                  const QSizeF& panel);

// The panel's corner without an anchor: kScreenMargin from the right edge of the available area
// and kIconGap from its edge at the bar (barEdge): top right, or bottom right for a bar at the
// bottom.
[[nodiscard]] QPointF panelCorner(const QRectF& geometry, const QRectF& available,
                                  const QSizeF& panel);

// The toast's top-left corner under (or, for a tray at the bottom edge, above) the icon, kIconGap
// from it or from the bar as the panel: centred on it and kept kScreenMargin inside both sides
// (the left margin wins); no other vertical clamp.
[[nodiscard]] QPointF toastOrigin(const QRectF& anchor, const QRectF& available,
                                  const QSizeF& toast);

// The toast's corner without an anchor: where the panel would go (panelCorner).
[[nodiscard]] QPointF toastWithoutAnchor(const QRectF& geometry, const QRectF& available,
                                         const QSizeF& toast);

}  // namespace Placement

}  // namespace velmora
