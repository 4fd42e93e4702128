/*
 * Checks the LoopStyle mappings and menu table: each of the three styles round-trips through its
 * raw value, "freeze" is accepted only when reading a stored value, and near misses are rejected.
 * A second test checks that kLoopStyleRows lists Pingpong, SimulatedLag and Smooth in that order
 * with their display texts. It also checks that loopStyleRow hands back the table's own row.
 */
#include "Velmora/core/loop/LoopStyle.h"

#include <gtest/gtest.h>

#include <iterator>
#include <utility>

namespace velmora {
namespace {

TEST(LoopStyleTest, StylesReadTheirRawValuesAndTheOlderFreeze) {
    for (const auto& [style, raw] :
         {std::pair{LoopStyle::Pingpong, "pingpong"}, std::pair{LoopStyle::Smooth, "smooth"},
          std::pair{LoopStyle::SimulatedLag, "lag"}}) {
        EXPECT_EQ(rawValue(style), raw);
        EXPECT_EQ(loopStyleFromRaw(raw), style);
        EXPECT_EQ(loopStyleFromStored(raw), style);
    }
    // "freeze" is not a raw value any style writes; only loopStyleFromStored accepts it, mapping
    // it to SimulatedLag.
    EXPECT_EQ(loopStyleFromRaw("freeze"), std::nullopt);
    EXPECT_EQ(loopStyleFromStored("freeze"), LoopStyle::SimulatedLag);
    // Matching is exact: a different case, a hyphen, a trailing space, an empty string or an
    // unknown word all yield nullopt from both readers.
    for (const char* other : {"", "Lag", "ping-pong", "none", "smooth "}) {
        EXPECT_EQ(loopStyleFromRaw(other), std::nullopt) << other;
        EXPECT_EQ(loopStyleFromStored(other), std::nullopt) << other;
    }
}

TEST(LoopStyleTest, EveryRowInMenuOrderWithItsTexts) {
    struct Case {
        LoopStyle style;
        const char* raw;
        const char* text;
        const char* badge;
        const char* symbol;
        const char* description;
        const char* processing;
    };
    const Case cases[] = {
        {LoopStyle::Pingpong, "pingpong", "Ping-pong", "Ping-pong", "arrow.left.arrow.right",
         "Plays forward then reverse, so the loop is always perfectly seamless. Best for subtle "
         "movement.",
         "Finishing the loop…"},
        {LoopStyle::SimulatedLag, "lag", "Simulated lag", "Lag", "wifi.exclamationmark",
         "Plays your clip with random freezes and stutters, like a spotty connection — and never "
         "the same way twice.",
         "Finishing the loop…"},
        {LoopStyle::Smooth, "smooth", "AI morph", "AI", "sparkles",
         "Synthesizes in-between frames on-device to morph the seam. Best for small motion.",
         "Smoothing the loop with AI…"},
    };
    // Checked first so the indexed loop below stays within the table.
    ASSERT_EQ(kLoopStyleRows.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const LoopStyleRow& row = kLoopStyleRows[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(row.style, c.style);
        // Compares addresses, so loopStyleRow must return a reference to the table's row itself.
        EXPECT_EQ(&loopStyleRow(c.style), &row);
        EXPECT_EQ(row.raw, c.raw);
        EXPECT_STREQ(row.text, c.text);
        EXPECT_STREQ(row.badge, c.badge);
        EXPECT_STREQ(row.symbol, c.symbol);
        EXPECT_STREQ(row.description, c.description);
        EXPECT_STREQ(row.processingText, c.processing);
    }
}

}  // namespace
}  // namespace velmora
