#include "Velmora/core/screens/PipGeometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmora {
namespace {

const QSizeF kCard{368, 207};

TEST(PipGeometry, EachCornerSitsFourPointsInsideTheCard) {
    struct Case {
        int corner;
        QPointF centre;
    };
    const Case cases[] = {
        {0, {65.5, 38.5}},
        {1, {302.5, 38.5}},
        {2, {65.5, 168.5}},
        {3, {302.5, 168.5}},
        // A stored value out of range counts as top trailing.
        {-1, {302.5, 38.5}},
        {4, {302.5, 38.5}},
        {99, {302.5, 38.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.corner);
        EXPECT_EQ(PipGeometry::anchor(c.corner, kCard), c.centre);
        EXPECT_EQ(PipGeometry::dragOffset(c.corner, kCard, {}), QPointF());
    }
}

TEST(PipGeometry, ADragFollowsThePointerInsideTheCardAndEndsInTheNearestCorner) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        int corner;
        QPointF translation;
        QPointF centre;  // while dragging
        int endCorner;
    };
    // From top trailing (302.5, 38.5); the middle lines are x = 184 and y = 103.5.
    const Case cases[] = {
        {"small move", 1, {-10, 5}, {292.5, 43.5}, 1},
        {"just left of and just below the middle", 1, {-118.6, 65.1}, {183.9, 103.6}, 2},
        {"just right of and just above the middle", 1, {-118.4, 64.9}, {184.1, 103.4}, 1},
        {"exactly on both middle lines", 1, {-118.5, 65}, {184, 103.5}, 3},
        {"far outside, lower left", 1, {-5000, 5000}, {65.5, 168.5}, 2},
        {"far outside, upper right", 2, {9000, -9000}, {302.5, 38.5}, 1},
        {"far outside, lower right", 0, {400, 400}, {302.5, 168.5}, 3},
        // A translation that is no number counts as none.
        {"infinite", 0, {inf, -inf}, {65.5, 38.5}, 0},
        {"not a number", 3, {std::nan(""), std::nan("")}, {302.5, 168.5}, 3},
        {"out-of-range corner moves from top trailing", 7, {-200, 0}, {102.5, 38.5}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF centre = PipGeometry::draggedCentre(c.corner, kCard, c.translation);
        EXPECT_NEAR(centre.x(), c.centre.x(), 1e-9);
        EXPECT_NEAR(centre.y(), c.centre.y(), 1e-9);
        EXPECT_EQ(PipGeometry::dragOffset(c.corner, kCard, c.translation),
                  centre - PipGeometry::anchor(c.corner, kCard));
        EXPECT_EQ(PipGeometry::cornerAfterDrag(c.corner, kCard, c.translation), c.endCorner);
    }
}

TEST(PipGeometry, ACardSmallerThanTheInsetKeepsItOnTheMiddleLines) {
    struct Case {
        const char* name;
        QSizeF card;
        int corner;
        QPointF translation;
        QPointF centre;
        int endCorner;
    };
    const Case cases[] = {
        // Too narrow, tall enough: x stays on the middle line, y still follows the corners.
        {"narrow", {100, 207}, 0, {0, 0}, {50, 38.5}, 1},
        {"narrow, dragged down", {100, 207}, 0, {-40, 500}, {50, 168.5}, 3},
        // Too low, wide enough.
        {"low", {368, 60}, 2, {0, 0}, {65.5, 30}, 2},
        // No area at all: nothing to judge a corner by, so the corner stays.
        {"zero size", {0, 0}, 2, {300, 300}, {0, 0}, 2},
        {"zero size, corner out of range", {0, 0}, -3, {0, 0}, {0, 0}, 1},
        {"negative size", {-10, -10}, 0, {0, 0}, {0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PipGeometry::draggedCentre(c.corner, c.card, c.translation), c.centre);
        EXPECT_EQ(PipGeometry::cornerAfterDrag(c.corner, c.card, c.translation), c.endCorner);
    }
}

}  // namespace
}  // namespace velmora
