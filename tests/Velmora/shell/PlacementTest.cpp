/*
 * Pins down Placement's pure geometry through table-driven cases: which screen edge a tray anchor
 * sits at, where a panel or toast goes beside that anchor or in a corner, how tall a panel may be,
 * and how a toast moves off an open panel. Every rectangle is in Qt coordinates with y growing
 * downwards. The available area is the screen minus any reserved bars. Each row's expected point
 * shows the arithmetic: a 6 px gap from the icon or bar, an 8 px margin from the available edges,
 * and centring on the icon's middle.
 */
#include "Velmora/shell/Placement.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmora {
namespace {

using Placement::AnchorEdge;

// Qt coordinates: y grows downwards. The default screen is 1280 x 800 with nothing reserved.
const QRectF kScreen{0, 0, 1280, 800};
// Reserves y 0 to 24, so the available area starts at 24 and is 776 tall.
const QRectF kTopStrut{0, 24, 1280, 776};        // a 24 px tray reserved at the top
const QRectF kBottomStrut{0, 0, 1280, 776};      // ... at the bottom
// Starts at x 1280, so expected x values on this screen are offset by the first screen's width.
const QRectF kRightScreen{1280, 0, 1920, 1080};  // a second screen, right of the first
const QRectF kLeftStrut{40, 0, 1240, 800};       // a 40 px bar reserved at the left
const QRectF kRightStrut{0, 0, 1240, 800};       // ... at the right
const QSizeF kPanel{400, 620};
const QSizeF kToast{300, 40};

TEST(PlacementTest, AnchorEdges) {
    struct Row {
        const char* what;
        QRectF anchor;
        QRectF available;
        std::optional<AnchorEdge> edge;
    };
    // An anchor counts as Top when its bottom edge is less than 60 px below the available top: 1 +
    // 22 = 23 qualifies, and 37 + 22 = 59 still does, but 38 + 22 = 60 does not. Bottom works the
    // same with the top edge: 800 - 741 = 59 qualifies and 800 - 740 = 60 does not. An anchor 1 px
    // wide or less gives no edge, while 1.5 px wide does.
    const Row rows[] = {
        {"icon in a top tray", {1257, 1, 22, 22}, kScreen, AnchorEdge::Top},
        {"top tray reserved out of the available area",
         {1257, 1, 22, 22},
         kTopStrut,
         AnchorEdge::Top},
        {"bottom edge 59 px below the top", {600, 37, 22, 22}, kScreen, AnchorEdge::Top},
        {"bottom edge 60 px below the top", {600, 38, 22, 22}, kScreen, std::nullopt},
        {"icon in a bottom tray", {1257, 777, 22, 22}, kBottomStrut, AnchorEdge::Bottom},
        {"top edge 59 px above the bottom", {600, 741, 22, 22}, kScreen, AnchorEdge::Bottom},
        {"top edge 60 px above the bottom", {600, 740, 22, 22}, kScreen, std::nullopt},
        {"icon in the middle of the screen", {600, 400, 22, 22}, kScreen, std::nullopt},
        {"1 px wide", {1257, 1, 1, 22}, kScreen, std::nullopt},
        {"empty", {0, 0, 0, 0}, kScreen, std::nullopt},
        {"a little more than 1 px wide", {1257, 1, 1.5, 22}, kScreen, AnchorEdge::Top},
        {"icon at the top of a reserved left bar", {9, 4, 22, 22}, kLeftStrut, AnchorEdge::Left},
        {"icon at the bottom of a reserved left bar",
         {9, 770, 22, 22},
         kLeftStrut,
         AnchorEdge::Left},
        {"pointer in a reserved right bar", {1258, 10, 4, 4}, kRightStrut, AnchorEdge::Right},
        {"left tray without a reserved bar", {9, 400, 22, 22}, kScreen, AnchorEdge::Left},
        {"right tray without a reserved bar", {1250, 400, 22, 22}, kScreen, AnchorEdge::Right},
        {"60 px from the left", {38, 400, 22, 22}, kScreen, std::nullopt},
    };
    for (const Row& row : rows) {
        // std::nullopt rows mean no edge is chosen, so the caller has to fall back, for example to
        // a corner.
        EXPECT_EQ(Placement::anchorEdge(row.anchor, row.available), row.edge) << row.what;
    }
}

TEST(PlacementTest, PanelUnderOrAboveTheIcon) {
    struct Row {
        const char* what;
        QRectF anchor;
        AnchorEdge edge;
        QRectF available;
        QSizeF panel;
        QPointF origin;
    };
    // Under a Top anchor, the panel is centred on the icon and placed 6 px below the lower of the
    // icon's bottom and the available top. Example: x = 600 + 11 - 200 = 411 and y = 22 + 6 = 28.
    // Near the right edge, the centred x of 1068 would end past 1280 - 8, so x becomes 1272 - 400
    // = 872. With a 24 px top bar, y is 24 + 6 = 30, not 23 + 6.
    const Row rows[] = {
        {"centred under the icon, 6 px below it",
         {600, 0, 22, 22},
         AnchorEdge::Top,
         kScreen,
         kPanel,
         {411, 28}},
        {"pushed left to keep 8 px from the right edge",
         {1257, 1, 22, 22},
         AnchorEdge::Top,
         kScreen,
         kPanel,
         {872, 29}},
        {"pushed right to keep 8 px from the left edge",
         {2, 0, 20, 22},
         AnchorEdge::Top,
         kScreen,
         kPanel,
         {8, 28}},
        {"wider than the screen: the left margin wins",
         {100, 0, 22, 22},
         AnchorEdge::Top,
         {0, 0, 300, 800},
         kPanel,
         {8, 28}},
        {"taller than the screen: its top stays inside the available area",
         {600, 0, 22, 22},
         AnchorEdge::Top,
         {0, 0, 1280, 500},
         kPanel,
         {411, 0}},
        {"taller than the space under the icon: kept 8 px above the bottom",
         {600, 0, 22, 22},
         AnchorEdge::Top,
         {0, 0, 1280, 640},
         kPanel,
         {411, 12}},
        {"icon in a reserved top bar: 6 px below the bar",
         {1257, 1, 22, 22},
         AnchorEdge::Top,
         kTopStrut,
         kPanel,
         {872, 30}},
        {"pointer in a reserved top bar (no icon geometry): 6 px below the bar",
         {1000, 12, 4, 4},
         AnchorEdge::Top,
         kTopStrut,
         kPanel,
         {802, 30}},
        {"second screen", {3000, 0, 22, 22}, AnchorEdge::Top, kRightScreen, kPanel, {2792, 28}},
        {"bottom tray without a reserved bar: 6 px above the icon",
         {1257, 777, 22, 22},
         AnchorEdge::Bottom,
         kScreen,
         kPanel,
         {872, 151}},
        {"icon in a reserved bottom bar: 6 px above the bar",
         {1257, 777, 22, 22},
         AnchorEdge::Bottom,
         kBottomStrut,
         kPanel,
         {872, 150}},
        {"pointer in a reserved bottom bar: 6 px above the bar, not over it",
         {1000, 786, 4, 4},
         AnchorEdge::Bottom,
         kBottomStrut,
         kPanel,
         {802, 150}},
        {"bottom tray, taller than the screen: kept 8 px below the top",
         {600, 478, 22, 22},
         AnchorEdge::Bottom,
         {0, 0, 1280, 500},
         kPanel,
         {411, 8}},
        {"a small panel", {600, 0, 22, 22}, AnchorEdge::Top, kScreen, {320, 400}, {451, 28}},
        {"icon in a reserved left bar: 6 px right of the bar, level with the icon",
         {9, 300, 22, 22},
         AnchorEdge::Left,
         kLeftStrut,
         kPanel,
         {46, 8}},
        {"left bar, icon low: kept 8 px above the bottom",
         {9, 700, 22, 22},
         AnchorEdge::Left,
         kLeftStrut,
         {400, 300},
         {46, 492}},
        {"left bar, icon high: kept 8 px below the top",
         {9, 4, 22, 22},
         AnchorEdge::Left,
         kLeftStrut,
         {400, 300},
         {46, 8}},
        {"left tray without a reserved bar: 6 px right of the icon",
         {9, 400, 22, 22},
         AnchorEdge::Left,
         kScreen,
         {400, 300},
         {37, 261}},
        {"icon in a reserved right bar: 6 px left of the bar",
         {1249, 400, 22, 22},
         AnchorEdge::Right,
         kRightStrut,
         {400, 300},
         {834, 261}},
        {"pointer in a reserved right bar",
         {1258, 10, 4, 4},
         AnchorEdge::Right,
         kRightStrut,
         {400, 300},
         {834, 8}},
        {"right bar on a second screen",
         {3170, 500, 22, 22},
         AnchorEdge::Right,
         {1280, 0, 1880, 1080},
         {400, 300},
         {2754, 361}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Placement::panelOrigin(row.anchor, row.edge, row.available, row.panel),
                  row.origin)
            << row.what;
    }
}

// Without an anchor the panel and the toast go to the corner at the bar: the top right, or the
// bottom right when only the bottom of the screen is reserved.
TEST(PlacementTest, CornerWithoutAnchor) {
    struct Row {
        const char* what;
        QRectF geometry;
        QRectF available;
        QSizeF window;
        QPointF origin;
    };
    // The panel and the toast use the same rule. x is the available right edge minus 8 minus the
    // width, for example 1280 - 8 - 400 = 872. y is the available top plus 6, or, when only the
    // bottom is reserved, the available bottom minus 6 minus the height, for example 776 - 6 - 620
    // = 150.
    const Row rows[] = {
        {"nothing reserved", kScreen, kScreen, kPanel, {872, 6}},
        {"top bar", kScreen, kTopStrut, kPanel, {872, 30}},
        {"bottom bar", kScreen, kBottomStrut, kPanel, {872, 150}},
        {"bars at both edges", kScreen, {0, 24, 1280, 752}, kPanel, {872, 30}},
        {"a dock on the right only", kScreen, {0, 0, 1216, 800}, kPanel, {808, 6}},
        {"second screen", kRightScreen, kRightScreen, {320, 400}, {2872, 6}},
        {"a toast, bottom bar", kScreen, kBottomStrut, kToast, {972, 730}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Placement::panelCorner(row.geometry, row.available, row.window), row.origin)
            << row.what;
        EXPECT_EQ(Placement::toastWithoutAnchor(row.geometry, row.available, row.window),
                  row.origin)
            << row.what;
    }
}

TEST(PlacementTest, ToastUnderOrAboveTheIcon) {
    struct Row {
        const char* what;
        QRectF anchor;
        QRectF available;
        QSizeF toast;
        QPointF origin;
    };
    // A toast is centred like the panel but is not clamped vertically: an icon at y 400 puts it at
    // 400 + 22 + 6 = 428. A 1 px icon is still accepted here, giving x = 600.5 - 150 = 450.5.
    // Beside a side bar, it is level with the icon's centre: 311 - 20 = 291.
    const Row rows[] = {
        {"centred under the icon", {600, 0, 22, 22}, kScreen, kToast, {461, 28}},
        {"kept 8 px from the right edge", {1257, 1, 22, 22}, kScreen, kToast, {972, 29}},
        {"kept 8 px from the left edge", {2, 0, 20, 22}, kScreen, kToast, {8, 28}},
        {"wider than the screen: the left margin wins",
         {100, 0, 22, 22},
         {0, 0, 200, 800},
         kToast,
         {8, 28}},
        {"no vertical clamp, also for an icon in the middle",
         {600, 400, 22, 22},
         kScreen,
         kToast,
         {461, 428}},
        {"a 1 px icon still anchors the toast", {600, 0, 1, 22}, kScreen, kToast, {450.5, 28}},
        {"bottom tray: 6 px above the icon", {1257, 777, 22, 22}, kScreen, kToast, {972, 731}},
        {"icon in a reserved bottom bar: 6 px above the bar",
         {1257, 777, 22, 22},
         kBottomStrut,
         kToast,
         {972, 730}},
        {"pointer in a reserved top bar: 6 px below the bar",
         {1000, 12, 4, 4},
         kTopStrut,
         kToast,
         {852, 30}},
        {"second screen", {3000, 0, 22, 22}, kRightScreen, kToast, {2861, 28}},
        {"icon in a reserved left bar: 6 px right of the bar, level with the icon",
         {9, 300, 22, 22},
         kLeftStrut,
         kToast,
         {46, 291}},
        {"icon in a reserved right bar: 6 px left of the bar",
         {1249, 400, 22, 22},
         kRightStrut,
         kToast,
         {934, 391}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Placement::toastOrigin(row.anchor, row.available, row.toast), row.origin)
            << row.what;
    }
}

TEST(PlacementTest, PanelMaximumHeightLeavesTheGapAndTheMargin) {
    // The available height minus a 6 px gap and an 8 px margin, 570 - 14 = 556. It is clamped at 0
    // when the result would be negative, as 10 - 14 is.
    EXPECT_EQ(Placement::panelMaximumHeight({0, 0, 1024, 570}), 556);
    EXPECT_EQ(Placement::panelMaximumHeight({0, 0, 960, 510}), 496);
    EXPECT_EQ(Placement::panelMaximumHeight({0, 0, 400, 10}), 0);
}

// By the icon the panel takes the room between the icon (or the bar reserved out of the work area)
// and the far edge, so that it never covers the icon that opened it.
TEST(PlacementTest, PanelMaximumHeightByTheIconLeavesTheIconClear) {
    struct Row {
        const char* what;
        QRectF anchor;
        AnchorEdge edge;
        QRectF available;
        double height;
    };
    const QRectF small{0, 0, 1024, 600};
    // Top and bottom rows count from the icon or the reserved bar to the far edge, less 14.
    // Example: 600 - 26 - 14 = 560; with the area starting at 30, 600 - 30 - 14 = 556; with no
    // room, 30 - 26 - 14 is clamped to 0. Side anchors get the available height less 14: 800 - 14
    // = 786.
    const Row rows[] = {
        {"top bar reserving nothing", {990, 4, 22, 22}, AnchorEdge::Top, small, 560},
        {"bottom bar reserving nothing", {990, 574, 22, 22}, AnchorEdge::Bottom, small, 560},
        {"top bar reserved", {990, 4, 22, 22}, AnchorEdge::Top, {0, 30, 1024, 570}, 556},
        {"bottom bar reserved", {990, 574, 22, 22}, AnchorEdge::Bottom, {0, 0, 1024, 570}, 556},
        {"pointer in a reserved top bar", {1000, 12, 4, 4}, AnchorEdge::Top, kTopStrut, 762},
        {"left bar: the whole height", {9, 300, 22, 22}, AnchorEdge::Left, kLeftStrut, 786},
        {"right bar reserving nothing", {1250, 400, 22, 22}, AnchorEdge::Right, kScreen, 786},
        {"no room at all", {990, 4, 22, 22}, AnchorEdge::Top, {0, 0, 1024, 30}, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Placement::panelMaximumHeight(row.anchor, row.edge, row.available), row.height)
            << row.what;
        const QPointF origin =
            Placement::panelOrigin(row.anchor, row.edge, row.available, QSizeF(400, row.height));
        // The overlap check is only made for top and bottom anchors with room, where the panel
        // lies on the far side of the icon.
        if (row.height > 0 && (row.edge == AnchorEdge::Top || row.edge == AnchorEdge::Bottom)) {
            EXPECT_FALSE(QRectF(origin, QSizeF(400, row.height)).intersects(row.anchor))
                << row.what << ": the icon stays clear";
        }
    }
}

// A panel as tall as the room and its toast on the same screen: the toast never covers the panel,
// which lies where the toast would go under (or above) the icon.
TEST(PlacementTest, ToastClearOfTheOpenPanel) {
    struct Row {
        const char* what;
        QPointF origin;
        QRectF panel;
        QRectF available;
        QPointF expected;
    };
    const QRectF panelTopRight{872, 30, 400, 620};
    // A toast overlapping the panel moves beside it, 6 px off the panel: to the left, 872 - 6 -
    // 300 = 566, or to the right, 8 + 400 + 6 = 414. When neither side fits, it is centred
    // horizontally, (1280 - 300) / 2 = 490, and placed below (30 + 600 + 6 = 636) or above (100 -
    // 6 - 40 = 54). With no room at all, it stays where it was.
    const Row rows[] = {
        {"not touching the panel: where it is", {100, 30}, panelTopRight, kTopStrut, {100, 30}},
        {"under the icon, over the panel's header: left of the panel",
         {972, 30},
         panelTopRight,
         kTopStrut,
         {566, 30}},
        {"panel at the left: right of it", {8, 30}, {8, 30, 400, 620}, kTopStrut, {414, 30}},
        {"panel as wide as the room: under it",
         {40, 30},
         {8, 30, 1264, 600},
         kTopStrut,
         {490, 636}},
        {"bottom bar, panel filling the room's height and width: above it",
         {40, 730},
         {8, 100, 1264, 640},
         kBottomStrut,
         {490, 54}},
        {"no room anywhere: where it is", {972, 30}, {8, 24, 1264, 752}, kTopStrut, {972, 30}},
    };
    for (const Row& row : rows) {
        // kToast is fixed here, so each row varies only the toast's origin, the panel rectangle
        // and the available area.
        EXPECT_EQ(Placement::toastClearOf(row.origin, kToast, row.panel, row.available),
                  row.expected)
            << row.what;
    }
}

}  // namespace
}  // namespace velmora
