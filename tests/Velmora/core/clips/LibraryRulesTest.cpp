/*
 * Checks two layout rules of the clip library: how many columns of what width fit a given grid
 * width, and which parts of a tile are shown for each combination of state flags.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Velmora/core/clips/LibraryGrid.h"
#include "Velmora/core/clips/LibraryTileLook.h"

namespace velmora {
namespace {

TEST(LibraryGridTest, ASecondColumnNeedsRoomForTwoMinimumColumnsAndTheSpacing) {
    // Widths are the grid's own, with its 16 pt inset on both sides.
    const struct {
        double width;
        int columns;
        double columnWidth;
    } cases[] = {
        {0, 1, 0},       {100, 1, 68},  {182, 1, 150},
        {347, 1, 315},  // 315 inside: one short of two columns
        {348, 2, 150},  // 316 inside: 150 + 16 + 150
        {400, 2, 176},  // the panel
        {513, 2, 232.5}, {514, 3, 150}, {std::numeric_limits<double>::quiet_NaN(), 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LibraryGrid::columnCount(c.width), c.columns) << c.width;
        EXPECT_DOUBLE_EQ(LibraryGrid::columnWidth(c.width), c.columnWidth) << c.width;
    }
}

TEST(LibraryTileLookTest, EachFlagChangesWhatTheTileShows) {
    using In = LibraryTileLook::Inputs;
    const auto look = [](In in) { return LibraryTileLook::of(in); };

    const LibraryTileLook plain = look({});
    // With no flags set, only force touch and the two style menus are on.
    EXPECT_EQ(plain,
              (LibraryTileLook{.forceTouch = true, .styleMenu = true, .styleSubmenu = true}));

    // Active, new and pinned all at once.
    LibraryTileLook all = look({.active = true, .isNew = true, .pinned = true});
    EXPECT_TRUE(all.coralBorder && all.loopingIcon && all.newBadge && all.pinBadge &&
                all.pinItemUnpins);

    // From the cases: processing removes force touch and the style menus but keeps the hover
    // preview. Renaming replaces the hover controls with the name field. Without restyling, only
    // force touch remains.
    const struct {
        const char* name;
        In in;
        LibraryTileLook expected;
    } cases[] = {
        {"hovering",
         {.hovering = true},
         {.forceTouch = true,
          .hoverControls = true,
          .styleMenu = true,
          .styleSubmenu = true,
          .previewOnHover = true}},
        {"keyboard on it",
         {.focused = true},
         {.forceTouch = true, .hoverControls = true, .styleMenu = true, .styleSubmenu = true}},
        {"keyboard on it while renaming",
         {.focused = true, .renaming = true},
         {.forceTouch = true, .styleMenu = true, .styleSubmenu = true, .nameField = true}},
        {"processing while hovered",
         {.processing = true, .hovering = true},
         {.processingLayer = true, .processingRow = true, .previewOnHover = true}},
        {"renaming while hovered",
         {.hovering = true, .renaming = true},
         {.forceTouch = true, .styleMenu = true, .styleSubmenu = true, .nameField = true}},
        {"without a restyle action", {.canRestyle = false}, {.forceTouch = true}},
        {"processing and pinned",
         {.pinned = true, .processing = true},
         {.pinBadge = true, .pinItemUnpins = true, .processingLayer = true, .processingRow = true}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(look(c.in), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace velmora
