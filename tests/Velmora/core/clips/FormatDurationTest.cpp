/*
 * Checks formatDuration's minutes:seconds text. Halves round away from zero, minutes keep growing
 * past 59 instead of turning into hours, and negative, NaN or infinite input gives 0:00.
 */
#include "Velmora/core/clips/FormatDuration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora {
namespace {

TEST(FormatDurationTest, RoundsHalvesAwayFromZeroAndNeverWrapsIntoHours) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0:00"},    {59.4, "0:59"},  {59.5, "1:00"},
        {0.5, "0:01"},  {3725, "62:05"}, {-3, "0:00"},
        {-0.5, "0:00"}, {600, "10:00"},  {std::nan(""), "0:00"},
        {kInf, "0:00"}, {-kInf, "0:00"}, {1e300, "16666666666:40"},  // clamped far beyond any clip
    };
    for (const auto& c : cases) {
        // For example, 3725 s is 62 min 5 s. Likewise, −0.5 rounds away from zero to −1 and is
        // then shown as 0:00.
        EXPECT_EQ(formatDuration(c.seconds), c.text) << c.seconds;
    }
}

}  // namespace
}  // namespace velmora
