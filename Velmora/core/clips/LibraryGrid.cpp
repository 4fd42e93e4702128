/*
 * Derives the column count and the shared column width from the grid's full width. The kInset
 * margins are removed first, then as many minimum-width columns plus spacing as fit are counted.
 * The inner width is then split evenly among them.
 */
#include "Velmora/core/clips/LibraryGrid.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Non-finite or too-small widths become 0, which still yields one column.
double innerWidth(double width) {
    return std::isfinite(width) ? std::max(0.0, width - 2 * LibraryGrid::kInset) : 0.0;
}

}  // namespace

int LibraryGrid::columnCount(double width) {
    // n columns need n * minimum + (n - 1) * spacing.
    const double fits =
        std::floor((innerWidth(width) + kSpacing) / (kMinimumColumnWidth + kSpacing));
    return std::max(1, static_cast<int>(fits));
}

double LibraryGrid::columnWidth(double width) {
    const int columns = columnCount(width);
    return std::max(0.0, (innerWidth(width) - (columns - 1) * kSpacing) / columns);
}

}  // namespace velmora
