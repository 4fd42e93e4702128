/*
 * Checks how LagConfig is read from a defaults suite. Missing values and a null suite give the
 * defaults, intensity is parsed as a number and clamped to 0...1, and stored switches override
 * their defaults. isActive needs a positive intensity and at least one switch on.
 */
#include "VelmoraShared/LagConfig.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "VelmoraShared/AppGroup.h"
#include "platform/Defaults.h"
#include "tests/support/ChildProcess.h"

namespace velmora {
namespace {

class LagConfigTest : public ::testing::Test {
protected:
    platform::Defaults suite_{test::sandbox() / "lag-suite.json"};
};

TEST_F(LagConfigTest, NothingStoredGivesTheDefaults) {
    // The defaults are intensity 0.4, with freezes, stutter and catch-up on and pixelation off.
    const LagConfig expected{0.4, true, true, true, false};
    EXPECT_EQ(LagConfig::defaults(), expected);
    EXPECT_EQ(LagConfig::load(nullptr), expected);
    EXPECT_EQ(LagConfig::load(&suite_), expected);
    EXPECT_TRUE(LagConfig::load(&suite_).isActive());
}

TEST_F(LagConfigTest, IntensityIsReadAsANumberAndClamped) {
    // For example, 3 clamps to 1.0 and "0.7" parses to 0.7. Text that is not a finite number reads
    // as 0.0, true reads as 1.0, and JSON null falls back to the default 0.4.
    const std::pair<nlohmann::json, double> cases[] = {
        {0.25, 0.25}, {3, 1.0},     {-1, 0.0},    {0, 0.0},      {1, 1.0},    {"0.7", 0.7},
        {"abc", 0.0}, {"nan", 0.0}, {"inf", 0.0}, {"-inf", 0.0}, {true, 1.0}, {nullptr, 0.4},
    };
    for (const auto& [stored, expected] : cases) {
        suite_.set(LagConfig::Key::intensity, stored);
        EXPECT_EQ(LagConfig::load(&suite_).intensity, expected) << stored.dump();
    }
}

TEST_F(LagConfigTest, StoredSwitchesOverrideTheirDefaults) {
    // The literal key names pin how the values are stored; 0 and "no" both read as off.
    ASSERT_TRUE(suite_.set("lag.freezes", false));
    ASSERT_TRUE(suite_.set("lag.stutter", 0));
    ASSERT_TRUE(suite_.set("lag.catchUp", "no"));
    ASSERT_TRUE(suite_.set("lag.pixelate", true));
    ASSERT_TRUE(suite_.set("lag.intensity", 0.9));
    EXPECT_EQ(LagConfig::load(&suite_), (LagConfig{0.9, false, false, false, true}));
}

TEST_F(LagConfigTest, ANegativeStoredIntensitySwitchesTheEffectOff) {
    // -1 clamps to 0, and zero intensity makes the config inactive even with its switches on.
    ASSERT_TRUE(suite_.set("lag.intensity", -1));
    EXPECT_FALSE(LagConfig::load(&suite_).isActive());
}

TEST(LagConfigActivityTest, NeedsIntensityAndOneSwitch) {
    // Catch-up alone is enough for isActive, even though LagController stays neutral with only
    // that switch.
    EXPECT_TRUE((LagConfig{0.4, false, false, true, false}).isActive());
    EXPECT_TRUE((LagConfig{0.01, false, false, false, true}).isActive());
    EXPECT_FALSE((LagConfig{0.4, false, false, false, false}).isActive());
    EXPECT_FALSE((LagConfig{0.0, true, true, true, true}).isActive());
}

TEST(LagConfigAppGroupTest, LoadReadsTheAppGroupSuite) {
    const auto& suite = AppGroup::defaults();
    ASSERT_NE(suite, nullptr);
    // load() with no argument reads AppGroup::defaults(), so with no lag keys set there it equals
    // the defaults.
    EXPECT_EQ(LagConfig::load(), LagConfig::defaults());
    ASSERT_TRUE(suite->set(LagConfig::Key::pixelate, true));
    EXPECT_TRUE(LagConfig::load().pixelate);
}

}  // namespace
}  // namespace velmora
