/*
 * Tests ClipListFit's height rules for a list of clip rows, where the pitch is one row plus the
 * spacing. minimumHeight never asks for more than two rows. leastHeight lets a short panel squeeze
 * the rows away entirely. shownHeight trims the room given to whole rows, so no row is cut in half
 * except when even one row does not fit.
 */
#include "Velmora/core/screens/ClipListFit.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmora {
namespace {

// Rows of 44 with 2 between them: two rows take 90, three 136.
constexpr double kPitch = 46;
constexpr double kSpacing = 2;

// The last argument, 30, is the height of the empty-list line, which is what zero clips ask for. A
// pitch that is zero, no larger than the spacing, or NaN asks for 0.
TEST(ClipListFit, TheListNeverAsksForLessThanTwoRows) {
    struct Case {
        const char* name;
        int count;
        double pitch;
        double minimum;
    };
    const Case cases[] = {
        {"no clips: the empty-list line", 0, kPitch, 30},
        {"one clip", 1, kPitch, 44},
        {"two clips", 2, kPitch, 90},
        {"many clips: still two rows", 25, kPitch, 90},
        {"rows not measured yet", 25, 0, 0},
        {"a pitch of no more than the spacing", 25, kSpacing, 0},
        {"a pitch that is not a number", 25, std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClipListFit::minimumHeight(c.count, c.pitch, kSpacing, 30), c.minimum);
    }
}

// A panel the screen keeps short squeezes the list, never the rest of the screen.
TEST(ClipListFit, AShortPanelSqueezesTheListAlone) {
    // Only the empty-list line resists squeezing; a list with any clips can be pressed down to 0.
    struct Case {
        const char* name;
        int count;
        double pitch;
        double least;
    };
    const Case cases[] = {
        {"no clips: the empty-list line", 0, kPitch, 30},
        {"one clip: none", 1, kPitch, 0},
        {"many clips: none", 25, kPitch, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClipListFit::leastHeight(c.count, c.pitch, kSpacing, 30), c.least);
    }
}

TEST(ClipListFit, AListTallerThanItsRoomShowsWholeRowsOnly) {
    struct Case {
        const char* name;
        double room;
        int count;
        double shown;
    };
    const Case cases[] = {
        {"every row fits: all the room", 200, 3, 200},
        {"exactly fits", 136, 3, 136},
        {"no clips: all the room", 80, 0, 80},
        {"a pixel short of three rows: two", 135, 3, 90},
        {"room for three and a half of ten", 160, 10, 136},
        {"room for four exactly", 182, 10, 182},
        {"squeezed below two rows: one, whole", 56, 10, 44},
        {"squeezed below two rows by a pixel: one, whole", 89, 10, 44},
        {"less than a row: the room, the row cut at the list's edge", 20, 1, 20},
        {"a pixel short of one row: the room", 43, 10, 43},
        {"no room at all: none", 0, 10, 0},
        {"a negative room: none", -5, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClipListFit::shownHeight(c.room, c.count, kPitch, kSpacing), c.shown);
    }
    // Before its rows are measured the list takes what it is given.
    EXPECT_EQ(ClipListFit::shownHeight(70, 10, 0, kSpacing), 70);
    // A tiny pitch over a negative spacing: no whole row, the room.
    EXPECT_EQ(ClipListFit::shownHeight(0, 10, 1e-300, -5), 0);
}

}  // namespace
}  // namespace velmora
