/*
 * Checks SystemRandom's draws: each stays within its bounds, the half-open and closed ranges come
 * close to their ends, every integer in 8..42 appears, booleans split nearly evenly, and two
 * generators produce different sequences.
 */
#include "VelmoraShared/RandomSource.h"

#include <gtest/gtest.h>

#include <set>

namespace velmora {
namespace {

TEST(SystemRandomTest, DrawsStayInTheirRangesAndReachTheirEnds) {
    SystemRandom rng;
    std::set<int> integers;
    int trues = 0;
    double lowest = 1.0;
    double highest = 0.0;
    for (int i = 0; i < 20000; ++i) {
        const double u = rng.uniform(0.0, 1.0);
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        lowest = std::min(lowest, u);
        highest = std::max(highest, u);
        const double f = rng.uniformClosed(0.5, 1.0);
        ASSERT_GE(f, 0.5);
        ASSERT_LE(f, 1.0);
        const int n = rng.uniformInt(8, 42);
        ASSERT_GE(n, 8);
        ASSERT_LE(n, 42);
        integers.insert(n);
        trues += rng.randomBool() ? 1 : 0;
    }
    // 8 through 42 inclusive is 35 values, and 20000 draws are expected to hit every one.
    EXPECT_EQ(integers.size(), 35u);
    EXPECT_LT(lowest, 0.01);
    EXPECT_GT(highest, 0.99);
    // Half of 20000 draws, give or take 500.
    EXPECT_NEAR(trues, 10000, 500);
    EXPECT_EQ(rng.uniformInt(3, 3), 3);
}

TEST(SystemRandomTest, TwoGeneratorsAreSeededApart) {
    SystemRandom a;
    SystemRandom b;
    int same = 0;
    for (int i = 0; i < 8; ++i) {
        same += a.uniform(0.0, 1.0) == b.uniform(0.0, 1.0) ? 1 : 0;
    }
    // The test fails only if all eight pairs of draws are equal.
    EXPECT_LT(same, 8);
}

}  // namespace
}  // namespace velmora
