#pragma once

namespace velmora {

// The library's adaptive grid: as many columns of at least kMinimumColumnWidth as fit, kSpacing
// between them, inside a kInset margin on every side; the columns share the width equally.
// Widths are the grid's whole width, margins included. Pure; any thread.
struct LibraryGrid {
    static constexpr double kMinimumColumnWidth = 150;
    static constexpr double kSpacing = 16;
    static constexpr double kInset = 16;

    // At least one column, however narrow the grid.
    [[nodiscard]] static int columnCount(double width);
    // The width of each column; never negative.
    [[nodiscard]] static double columnWidth(double width);
};

}  // namespace velmora
