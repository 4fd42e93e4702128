#include "Velmora/shell/Placement.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmora {
namespace {

using Placement::AnchorEdge;

// Qt coordinates: y grows downwards. The default screen is 1280 x 800 with nothing reserved.
const QRectF kScreen{0, 0, 1280, 800};
const QRectF kTopStrut{0, 24, 1280, 776};        // a 24 px tray reserved at the top
const QRectF kBottomStrut{0, 0, 1280, 776};      // ... at the bottom
const QRectF kRightScreen{1280, 0, 1920, 1080};  // a second screen, right of the first
const QSizeF kPanel{400, 620};
const QSizeF kToast{300, 40};

TEST(PlacementTest, AnchorEdges) {
    struct Row {
        const char* what;
        QRectF anchor;
        QRectF available;
        std::optional<AnchorEdge> edge;
    };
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
    };
    for (const Row& row : rows) {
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
        {"pointer in a reserved top bar: 6 px below the bar", {1000, 12, 4, 4}, kTopStrut, kToast,
         {852, 30}},
        {"second screen", {3000, 0, 22, 22}, kRightScreen, kToast, {2861, 28}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Placement::toastOrigin(row.anchor, row.available, row.toast), row.origin)
            << row.what;
    }
}

}  // namespace
}  // namespace velmora
