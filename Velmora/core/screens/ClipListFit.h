#pragma once

namespace velmora {

// How much of the home screen's clip list shows. The list asks for at least two rows (or as many
// as there are clips, or its empty-list line): the panel grows rather than squeeze it. A panel the
// screen keeps shorter squeezes the list, never the rest of the screen, into the room left. A
// list taller than its room shows whole rows only, so no row is cut by the list's edge while it
// rests, and the room left under the last whole row stays empty; a room shorter than one row
// shows that row cut at the list's edge.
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

// The least height a panel too short for minimumHeight squeezes the list to: none, the empty-list
// line when there are no clips.
[[nodiscard]] double leastHeight(int count, double pitch, double spacing, double emptyHeight);

// The list's height in `room`: all of the room when every row fits in it (or there are none),
// else as many whole rows as fit, or all of the room when not even one fits.
[[nodiscard]] double shownHeight(double room, int count, double pitch, double spacing);

}  // namespace ClipListFit

}  // namespace velmora
