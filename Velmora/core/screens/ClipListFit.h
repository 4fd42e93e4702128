#pragma once

namespace velmora {

// How much of the home screen's clip list shows. The list keeps at least two rows (or as many as
// there are clips, or its empty-list line) in sight: the panel grows rather than squeeze it. A
// list taller than its room shows whole rows only, so no row is cut by the list's edge while it
// rests; the room left under the last whole row stays empty.
//
// Rows are of equal height; `pitch` is one row and the spacing after it, `spacing` that spacing.
// Lengths are logical pixels. Values; any thread.
namespace ClipListFit {

inline constexpr int kMinimumRows = 2;

// The height of `rows` rows stacked with their spacing (0 for none).
[[nodiscard]] double rowsHeight(int rows, double pitch, double spacing);

// The least height the list may take: kMinimumRows rows, fewer when there are fewer clips, the
// empty-list line when there are none. Before the rows are measured (pitch not above spacing) it
// asks for nothing.
[[nodiscard]] double minimumHeight(int count, double pitch, double spacing, double emptyHeight);

// The list's height in `room`: all of the room when every row fits in it (or there are none),
// else as many whole rows as fit, never fewer than the minimum.
[[nodiscard]] double shownHeight(double room, int count, double pitch, double spacing);

}  // namespace ClipListFit

}  // namespace velmora
