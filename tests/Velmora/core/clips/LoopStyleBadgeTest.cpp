/*
 * Checks how a stored loop-style name maps to a badge appearance and to which of three fixed menu
 * items is marked current. Names match exactly and case-sensitively, and "freeze" selects the same
 * style as "lag". A missing, empty or unknown name gives no badge and no current item.
 */
#include "Velmora/core/clips/LoopStyleBadge.h"

#include <gtest/gtest.h>

#include "Velmora/core/clips/LoopStyleMenuItems.h"

namespace velmora {
namespace {

using Appearance = LoopStyleBadge::Appearance;

TEST(LoopStyleBadgeTest, StoredNamesGiveTheirBadgeAndTheCurrentMenuItem) {
    struct Case {
        std::optional<std::string> stored;
        std::optional<Appearance> badge;
        std::optional<LoopStyle> current;
    };
    const Case cases[] = {
        {"pingpong", Appearance{"Ping-pong", "arrow.left.arrow.right"}, LoopStyle::Pingpong},
        {"lag", Appearance{"Lag", "wifi.exclamationmark"}, LoopStyle::SimulatedLag},
        {"freeze", Appearance{"Lag", "wifi.exclamationmark"}, LoopStyle::SimulatedLag},
        {"smooth", Appearance{"AI", "sparkles"}, LoopStyle::Smooth},
        {std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"wobble", std::nullopt, std::nullopt},
        {"PingPong", std::nullopt, std::nullopt},
        {"Lag", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(none)"));
        EXPECT_EQ(LoopStyleBadge::appearance(c.stored), c.badge);
        // The menu always lists the same three items in the same order, whatever name is stored.
        const auto items = LoopStyleMenuItems::items(c.stored);
        EXPECT_EQ(items[0].style, LoopStyle::Pingpong);
        EXPECT_EQ(items[0].text, "Ping-pong");
        EXPECT_EQ(items[1].style, LoopStyle::SimulatedLag);
        EXPECT_EQ(items[1].text, "Simulated lag");
        EXPECT_EQ(items[2].style, LoopStyle::Smooth);
        EXPECT_EQ(items[2].text, "AI morph");
        // Counts the items marked current: one for a recognised name, none otherwise.
        int marked = 0;
        for (const auto& item : items) {
            EXPECT_EQ(item.current, c.current == item.style);
            marked += item.current ? 1 : 0;
        }
        EXPECT_EQ(marked, c.current ? 1 : 0);
    }
    // Unknown names give nullopt from appearance(), not this fallback, so the fallback is checked
    // on its own.
    EXPECT_EQ(LoopStyleBadge::kFallback, (Appearance{"Style", "slider.horizontal.3"}));
}

}  // namespace
}  // namespace velmora
