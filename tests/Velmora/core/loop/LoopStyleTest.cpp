#include "Velmora/core/loop/LoopStyle.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(loopStyleFromRaw("freeze"), std::nullopt);
    EXPECT_EQ(loopStyleFromStored("freeze"), LoopStyle::SimulatedLag);
    for (const char* other : {"", "Lag", "ping-pong", "none", "smooth "}) {
        EXPECT_EQ(loopStyleFromRaw(other), std::nullopt) << other;
        EXPECT_EQ(loopStyleFromStored(other), std::nullopt) << other;
    }
}

}  // namespace
}  // namespace velmora
