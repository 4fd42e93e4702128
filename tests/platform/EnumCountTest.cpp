/*
 * Checks that enumCount counts an enum's consecutive named values from a start value (0 unless
 * given) and stops at the first unnamed value. WithGap names 0 and 1 but not 2, so it counts 2.
 */
#include "platform/EnumCount.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace velmora::platform {
namespace {

enum class Three { A, B, C };
enum class FromOne : std::uint32_t { First = 1, Third = 3, Second = 2 };
enum class WithGap { A, B, D = 3 };
enum class Empty {};

TEST(EnumCount, CountsTheNamedValuesUpToTheFirstWithoutAName) {
    EXPECT_EQ(enumCount<Three>(), 3u);
    EXPECT_EQ((enumCount<FromOne, 1>()), 3u);  // in any order of declaration
    EXPECT_EQ(enumCount<FromOne>(), 0u);       // 0 has no name
    EXPECT_EQ(enumCount<WithGap>(), 2u);
    EXPECT_EQ(enumCount<Empty>(), 0u);
}

}  // namespace
}  // namespace velmora::platform
