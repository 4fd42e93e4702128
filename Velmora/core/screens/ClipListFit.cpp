#include "Velmora/core/screens/ClipListFit.h"

#include <algorithm>
#include <cmath>

namespace velmora::ClipListFit {

namespace {

bool measured(double pitch, double spacing) {
    return std::isfinite(pitch) && std::isfinite(spacing) && pitch > spacing;
}

}  // namespace

double rowsHeight(int rows, double pitch, double spacing) {
    return rows > 0 ? rows * pitch - spacing : 0.0;
}

double minimumHeight(int count, double pitch, double spacing, double emptyHeight) {
    if (count <= 0) {
        return std::max(emptyHeight, 0.0);
    }
    if (!measured(pitch, spacing)) {
        return 0.0;
    }
    return rowsHeight(std::min(count, kMinimumRows), pitch, spacing);
}

double leastHeight(int count, double /*pitch*/, double /*spacing*/, double emptyHeight) {
    return count <= 0 ? std::max(emptyHeight, 0.0) : 0.0;
}

double shownHeight(double room, int count, double pitch, double spacing) {
    const double roomOrNone = std::isfinite(room) ? std::max(room, 0.0) : 0.0;
    if (count <= 0 || !measured(pitch, spacing) ||
        rowsHeight(count, pitch, spacing) <= roomOrNone) {
        return roomOrNone;
    }
    // Clamped while still a double: an odd pitch must not overflow the conversion.
    const double fitting = std::floor((roomOrNone + spacing) / pitch);
    if (!(fitting >= 1)) {
        // Not one whole row: the room, its row cut at the list's edge.
        return roomOrNone;
    }
    const int rows = static_cast<int>(std::min(fitting, static_cast<double>(count)));
    return rowsHeight(rows, pitch, spacing);
}

}  // namespace velmora::ClipListFit
