/*
 * Checks the test clock that stands in for real time: its starting readings, how advance() moves
 * the monotonic and wall readings together, and the order in which advance() calls listeners once
 * time has moved and until they are removed. The last test checks the shared real clock against
 * CLOCK_MONOTONIC and CLOCK_REALTIME read just before and just after it, and that it hands back id
 * 0 for a listener.
 */
#include "tests/support/VirtualClock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <vector>

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;

TEST(VirtualClockTest, StartsAtOneSecondAndTheDefaultWallTime) {
    VirtualClock clock;
    EXPECT_EQ(clock.now(), 1s);
    EXPECT_EQ(clock.wallSeconds(), VirtualClock::kDefaultWallStart);
    EXPECT_TRUE(clock.isVirtual());
}

TEST(VirtualClockTest, AdvanceMovesBothTimes) {
    // The constructor takes the monotonic start and the wall start in seconds, so 5 s plus 1.5 s
    // reads 6.5 s and 1000 plus 1.5 reads 1001.5.
    VirtualClock clock(5s, 1000.0);
    clock.advance(1500ms);
    EXPECT_EQ(clock.now(), 6500ms);
    EXPECT_DOUBLE_EQ(clock.wallSeconds(), 1001.5);
    // A zero step is accepted and leaves the reading unchanged.
    clock.advance(0ns);
    EXPECT_EQ(clock.now(), 6500ms);
}

TEST(VirtualClockTest, ManySmallAdvancesKeepWallTimeExact) {
    VirtualClock clock;
    constexpr Nanos kFrame(33'333'333);
    // 30,000 steps of 33,333,333 ns sum to exactly 999,999,990,000 ns, so the wall time must end
    // 999.99999 s later; EXPECT_DOUBLE_EQ allows only a few units in the last place, so any
    // rounding that builds up across the additions would show.
    for (int i = 0; i < 30'000; ++i) {
        clock.advance(kFrame);
    }
    EXPECT_EQ(clock.now(), 1s + 30'000 * kFrame);
    EXPECT_DOUBLE_EQ(clock.wallSeconds(), VirtualClock::kDefaultWallStart + 999.99999);
}

TEST(VirtualClockTest, ListenersSeeTheNewTimeInOrderUntilRemoved) {
    VirtualClock clock;
    std::vector<std::pair<int, Nanos>> calls;
    // The ids only have to differ; the expected calls show that each listener sees now() already
    // moved and that listeners run in the order they were added.
    const auto first = clock.addListener([&] { calls.emplace_back(1, clock.now()); });
    const auto second = clock.addListener([&] { calls.emplace_back(2, clock.now()); });
    EXPECT_NE(first, second);

    clock.advance(10ms);
    clock.removeListener(first);
    clock.advance(5ms);
    clock.removeListener(second);
    clock.removeListener(second);  // twice is harmless
    clock.advance(5ms);

    const std::vector<std::pair<int, Nanos>> expected{{1, 1010ms}, {2, 1010ms}, {2, 1015ms}};
    EXPECT_EQ(calls, expected);
}

TEST(SystemClockTest, NowIsMonotonicTimeAndWallSecondsIsRealTime) {
    const auto clock = SystemClock::shared();
    EXPECT_EQ(clock, SystemClock::shared());
    EXPECT_FALSE(clock->isVirtual());

    timespec before{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    const Nanos now = clock->now();
    timespec after{};
    clock_gettime(CLOCK_MONOTONIC, &after);
    EXPECT_LE(std::chrono::seconds(before.tv_sec) + Nanos(before.tv_nsec), now);
    EXPECT_LE(now, std::chrono::seconds(after.tv_sec) + Nanos(after.tv_nsec));

    timespec wallBefore{};
    clock_gettime(CLOCK_REALTIME, &wallBefore);
    const double wall = clock->wallSeconds();
    timespec wallAfter{};
    clock_gettime(CLOCK_REALTIME, &wallAfter);
    // Wall seconds carry a fraction while tv_sec does not, so the upper bound allows one second
    // past the whole seconds read afterwards.
    EXPECT_LE(static_cast<double>(wallBefore.tv_sec), wall);
    EXPECT_LE(wall, static_cast<double>(wallAfter.tv_sec) + 1.0);
    EXPECT_EQ(clock->addListener([] {}), 0u);  // the real clock never calls listeners
}

}  // namespace
}  // namespace velmora::platform
