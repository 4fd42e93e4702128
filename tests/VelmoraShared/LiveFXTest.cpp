/*
 * Covers the live effect layer: the raw strings of LiveFXEffect, and how LiveFXConfig reads
 * effect, intensity and the cover switch from a suite. It also covers how LiveFXController turns a
 * config into per-tick decisions of hold, pixelate and block factor. For Freeze the controller
 * holds every tick; for Bitrate it steps a frame accumulator. For Lag it runs a LagController with
 * a config built from the intensity over 900 frames, driven here by a ScriptedRandom. Changing the
 * effect or calling reset clears that state, while changing only the intensity keeps it.
 * TransitionCoverScript's fixed cover timeline is checked last.
 */
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "VelmoraShared/LiveFXConfig.h"
#include "VelmoraShared/LiveFXController.h"
#include "VelmoraShared/LiveFXEffect.h"
#include "VelmoraShared/TransitionCoverScript.h"
#include "platform/Defaults.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScriptedRandom.h"

namespace velmora {
namespace {

using test::ScriptedRandom;
using Decision = LiveFXController::Decision;

// A uniform draw that misses every event roll.
constexpr double kNoEvent = 0.99;

LiveFXConfig withEffect(std::optional<LiveFXEffect> effect, double intensity = 0.5) {
    // Builds a config with the transition cover off.
    return LiveFXConfig{effect, intensity, false};
}

// --- LiveFXEffect -------------------------------------------------------------------------------

TEST(LiveFXEffectTest, RawValuesMatchExactly) {
    // All three cases, in this order.
    EXPECT_EQ(liveFXEffectAllCases,
              (std::array{LiveFXEffect::Lag, LiveFXEffect::Freeze, LiveFXEffect::Bitrate}));
    for (const LiveFXEffect effect : liveFXEffectAllCases) {
        EXPECT_EQ(liveFXEffectFromRaw(rawValue(effect)), effect);
    }
    EXPECT_EQ(rawValue(LiveFXEffect::Lag), "lag");
    EXPECT_EQ(rawValue(LiveFXEffect::Freeze), "freeze");
    EXPECT_EQ(rawValue(LiveFXEffect::Bitrate), "bitrate");
    // Parsing is exact, with no case folding and no trimming.
    for (const char* text : {"Lag", "none", "", " lag", "bitrate ", "FREEZE"}) {
        EXPECT_EQ(liveFXEffectFromRaw(text), std::nullopt) << '"' << text << '"';
    }
}

// --- LiveFXConfig -------------------------------------------------------------------------------

class LiveFXConfigTest : public ::testing::Test {
protected:
    platform::Defaults suite_{test::sandbox() / "livefx-suite.json"};
};

TEST_F(LiveFXConfigTest, NothingStoredOrNoSuiteGivesTheDefaults) {
    // The defaults are no effect, intensity 0.5 and the cover off.
    const LiveFXConfig expected{std::nullopt, 0.5, false};
    EXPECT_EQ(LiveFXConfig::defaults(), expected);
    EXPECT_EQ(LiveFXConfig::load(nullptr), expected);
    EXPECT_EQ(LiveFXConfig::load(&suite_), expected);
}

TEST_F(LiveFXConfigTest, LoadsEveryStoredField) {
    ASSERT_TRUE(suite_.set("livefx.effect", "bitrate"));
    ASSERT_TRUE(suite_.set("livefx.intensity", 0.75));
    ASSERT_TRUE(suite_.set("livefx.transitionCover", true));
    EXPECT_EQ(LiveFXConfig::load(&suite_), (LiveFXConfig{LiveFXEffect::Bitrate, 0.75, true}));
}

TEST_F(LiveFXConfigTest, UnrecognisedEffectsReadAsNoEffect) {
    // Only the exact raw strings map to an effect; numbers and booleans read as no effect.
    const std::pair<nlohmann::json, std::optional<LiveFXEffect>> cases[] = {
        {"lag", LiveFXEffect::Lag}, {"freeze", LiveFXEffect::Freeze},
        {"Lag", std::nullopt},      {"none", std::nullopt},
        {3, std::nullopt},          {true, std::nullopt},
    };
    for (const auto& [stored, expected] : cases) {
        ASSERT_TRUE(suite_.set(LiveFXConfig::Key::effect, stored));
        EXPECT_EQ(LiveFXConfig::load(&suite_).effect, expected) << stored.dump();
    }
}

TEST_F(LiveFXConfigTest, IntensityIsReadAsANumberAndClamped) {
    // 1.7 and -0.2 clamp into 0...1 and numeric text parses. Non-numeric or non-finite text reads
    // as 0, false reads as 0, and JSON null falls back to 0.5.
    const std::pair<nlohmann::json, double> cases[] = {
        {1.7, 1.0},   {-0.2, 0.0},  {0.3, 0.3},    {"abc", 0.0}, {"0.6", 0.6},
        {"nan", 0.0}, {"inf", 0.0}, {"-inf", 0.0}, {false, 0.0}, {nullptr, 0.5},
    };
    for (const auto& [stored, expected] : cases) {
        suite_.set(LiveFXConfig::Key::intensity, stored);
        EXPECT_EQ(LiveFXConfig::load(&suite_).intensity, expected) << stored.dump();
    }
}

TEST_F(LiveFXConfigTest, CoverSwitchUsesTheBooleanReading) {
    // Numbers and yes/no text of any case count as booleans; for example, "YES" reads as true.
    const std::pair<nlohmann::json, bool> cases[] = {
        {true, true}, {false, false}, {1, true}, {0, false}, {"YES", true}, {"no", false},
    };
    for (const auto& [stored, expected] : cases) {
        ASSERT_TRUE(suite_.set(LiveFXConfig::Key::transitionCover, stored));
        EXPECT_EQ(LiveFXConfig::load(&suite_).transitionCover, expected) << stored.dump();
    }
}

TEST(LiveFXConfigConstantsTest, CoverIsEighteenFramesSwitchingAtTen) {
    // Ten ticks before the switch and eight after make the 18-tick cover.
    EXPECT_EQ(LiveFXConfig::minEngineBuild, "30");
    EXPECT_EQ(LiveFXConfig::coverPreTicks, 10);
    EXPECT_EQ(LiveFXConfig::coverPostTicks, 8);
}

// --- LiveFXController ---------------------------------------------------------------------------

TEST(LiveFXControllerTest, NoEffectAndFreezeNeverTouchTheEngine) {
    auto rng = std::make_shared<ScriptedRandom>();
    LiveFXController controller(rng);
    for (int t = 0; t < 5; ++t) {
        // With no effect there is no hold, no pixelation and block factor 0.
        EXPECT_EQ(controller.tick(withEffect(std::nullopt)), (Decision{false, false, 0}));
    }
    for (int t = 0; t < 5; ++t) {
        // Freeze holds every tick without pixelating and never draws.
        EXPECT_EQ(controller.tick(withEffect(LiveFXEffect::Freeze, 1.0)),
                  (Decision{true, false, 0}));
    }
    EXPECT_EQ(rng->drawsMade(), 0u);
}

TEST(LiveFXControllerTest, BitrateShowsTwoNewFramesInEveryFive) {
    LiveFXController controller(std::make_shared<ScriptedRandom>());
    std::vector<bool> holds;
    for (int t = 0; t < 15; ++t) {
        const Decision d = controller.tick(withEffect(LiveFXEffect::Bitrate, 0.5));
        EXPECT_TRUE(d.pixelate);
        EXPECT_EQ(d.blockFactor, 5);
        holds.push_back(d.hold);
    }
    // At this intensity the accumulator gains 0.4 per tick. 0.4 and 0.8 hold; 1.2 shows a frame
    // and keeps 0.2; 0.6 holds; 1.0 shows and keeps 0. The pattern then repeats every five ticks.
    const std::vector<bool> cycle{true, true, false, true, false};
    std::vector<bool> expected;
    for (int i = 0; i < 3; ++i) {
        expected.insert(expected.end(), cycle.begin(), cycle.end());
    }
    EXPECT_EQ(holds, expected);
}

TEST(LiveFXControllerTest, BlockFactorsFollowIntensity) {
    struct Case {
        double intensity;
        int lag;
        int bitrate;
    };
    // Lag uses the LagController's block factors, while Bitrate has a flatter scale of its own.
    const Case cases[] = {{0.0, 2, 3}, {0.25, 5, 4}, {0.5, 9, 5}, {0.75, 12, 6}, {1.0, 16, 8}};
    for (const Case& c : cases) {
        auto rng = std::make_shared<ScriptedRandom>();
        LiveFXController controller(rng);
        // At intensity 0 the lag config is inactive and draws nothing. Otherwise the playing tick
        // rolls for a freeze, a stutter and a burst.
        if (c.intensity > 0.0) {
            rng->uniform(kNoEvent).uniform(kNoEvent).uniform(kNoEvent);
        }
        EXPECT_EQ(controller.tick(withEffect(LiveFXEffect::Lag, c.intensity)).blockFactor, c.lag)
            << c.intensity;
        EXPECT_EQ(controller.tick(withEffect(LiveFXEffect::Bitrate, c.intensity)).blockFactor,
                  c.bitrate)
            << c.intensity;
    }
}

TEST(LiveFXControllerTest, LagRunsTheEngineWithFreezesStutterAndPixelation) {
    auto rng = std::make_shared<ScriptedRandom>();
    LiveFXController controller(rng);
    const LiveFXConfig config = withEffect(LiveFXEffect::Lag, 0.5);

    // With 900 frames a drawn 42 is not capped, and pixelation lasts 42 + 3 frames.
    rng->uniform(0.0).integer(42, 8, 42).integer(3, 3, 10);
    // The freeze holds and pixelates at block factor 9, the factor for intensity 0.5.
    EXPECT_EQ(controller.tick(config), (Decision{true, true, 9}));
    // Lag maps to a LagConfig with catch-up off and pixelation on, run over 900 frames.
    EXPECT_EQ(controller.lag().config(), (LagConfig{0.5, true, true, false, true}));
    EXPECT_EQ(controller.lag().durationFrames(), 900);
    // Ticks 1 to 41 complete the 42 held frames.
    for (int t = 1; t < 42; ++t) {
        ASSERT_EQ(controller.tick(config), (Decision{true, true, 9})) << t;
    }
    // The freeze ends without a catch-up draw; the pixelation runs three frames past it.
    EXPECT_EQ(controller.tick(config), (Decision{false, true, 9}));
    // Frames 43 and 44 roll for a freeze and a stutter only: no burst while pixelation runs.
    for (int t = 43; t < 45; ++t) {
        rng->uniform(kNoEvent).uniform(kNoEvent);
        EXPECT_EQ(controller.tick(config), (Decision{false, true, 9})) << t;
    }
    // At frame 45 the pixelation is over, so the burst roll returns alongside the freeze and
    // stutter rolls.
    rng->uniform(kNoEvent).uniform(kNoEvent).uniform(kNoEvent);
    EXPECT_EQ(controller.tick(config), (Decision{false, false, 9}));
}

TEST(LiveFXControllerTest, IntensityChangeKeepsARunningFreeze) {
    auto rng = std::make_shared<ScriptedRandom>();
    LiveFXController controller(rng);
    // A freeze of 10 with 3 extra pixelated frames.
    rng->uniform(0.0).integer(10, 8, 42).integer(3, 3, 10);
    for (int t = 0; t < 4; ++t) {
        EXPECT_TRUE(controller.tick(withEffect(LiveFXEffect::Lag, 0.5)).hold);
    }
    const LiveFXConfig stronger = withEffect(LiveFXEffect::Lag, 1.0);
    for (int t = 4; t < 10; ++t) {
        // The block factor follows the new intensity at once, while the freeze keeps holding.
        EXPECT_EQ(controller.tick(stronger), (Decision{true, true, 16})) << t;
    }
    EXPECT_EQ(controller.lag().config(), (LagConfig{1.0, true, true, false, true}));
    // Tick 10 ends the freeze on the length drawn at the old intensity.
    EXPECT_EQ(controller.tick(stronger), (Decision{false, true, 16}));
}

TEST(LiveFXControllerTest, EffectChangeResetsEverything) {
    auto rng = std::make_shared<ScriptedRandom>();
    LiveFXController controller(rng);
    const LiveFXConfig bitrate = withEffect(LiveFXEffect::Bitrate);
    const LiveFXConfig lag = withEffect(LiveFXEffect::Lag);

    EXPECT_TRUE(controller.tick(bitrate).hold);   // 0.4
    EXPECT_TRUE(controller.tick(bitrate).hold);   // 0.8
    EXPECT_FALSE(controller.tick(bitrate).hold);  // 1.2 -> 0.2
    EXPECT_TRUE(controller.tick(bitrate).hold);   // 0.6

    // Lag starts a freeze, then bitrate comes back from a fresh accumulator.
    rng->uniform(0.0).integer(20, 8, 42).integer(3, 3, 10);
    // Starts a 20-frame freeze.
    EXPECT_TRUE(controller.tick(lag).hold);
    EXPECT_TRUE(controller.tick(bitrate).hold);  // 0.4, not 1.0
    EXPECT_TRUE(controller.tick(bitrate).hold);  // 0.8
    // Leaving Lag cleared the engine's config.
    EXPECT_FALSE(controller.lag().config().has_value());

    // Back to lag: the freeze did not survive, this is a playing tick with its own roll.
    rng->uniform(kNoEvent).uniform(kNoEvent).uniform(kNoEvent);
    // Block factor 9 again, for intensity 0.5.
    EXPECT_EQ(controller.tick(lag), (Decision{false, false, 9}));
}

TEST(LiveFXControllerTest, ResetForgetsTheEffectButKeepsTheGenerator) {
    auto rng = std::make_shared<ScriptedRandom>();
    LiveFXController controller(rng);
    rng->uniform(0.0).integer(20, 8, 42).integer(3, 3, 10);
    EXPECT_TRUE(controller.tick(withEffect(LiveFXEffect::Lag)).hold);
    controller.reset();
    EXPECT_EQ(controller.rng(), rng);
    EXPECT_FALSE(controller.lag().config().has_value());
    // The 900-frame duration set by the Lag tick survives the reset.
    EXPECT_EQ(controller.lag().durationFrames(), 900);

    // Same effect as before the reset: still a change, so the freeze is gone.
    rng->uniform(kNoEvent).uniform(kNoEvent).uniform(kNoEvent);
    EXPECT_FALSE(controller.tick(withEffect(LiveFXEffect::Lag)).hold);

    auto other = std::make_shared<ScriptedRandom>();
    controller.setRng(other);
    // setRng also passes the new generator to the lag engine.
    EXPECT_EQ(controller.lag().rng(), other);
}

TEST(LiveFXControllerTest, DefaultControllerHasASystemGenerator) {
    LiveFXController controller;
    ASSERT_NE(controller.rng(), nullptr);
    // The lag engine keeps its one-frame default until a Lag tick sets its duration.
    EXPECT_EQ(controller.lag().durationFrames(), 1);
    EXPECT_EQ(controller.tick(withEffect(std::nullopt)), (Decision{false, false, 0}));
}

// --- TransitionCoverScript ----------------------------------------------------------------------

TEST(TransitionCoverScriptTest, EighteenTickCoverMatchesTheTimeline) {
    // A tick holds when its number mod 4 is 1 or 2.
    const bool holds[18] = {false, true, true,  false, false, true, true,  false, false,
                            true,  true, false, false, true,  true, false, false, true};
    // These factors lie on a line from 4 at tick 0 up to 12 at the switch tick 10, and back down
    // to 4 at tick 17, rounded. For example, tick 1 is 4 + 0.8 → 5, and tick 14 is 12 − 4 × 8/7 ≈
    // 7.43 → 7.
    const int factors[18] = {4, 5, 6, 6, 7, 8, 9, 10, 10, 11, 12, 11, 10, 9, 7, 6, 5, 4};
    const int total = LiveFXConfig::coverPreTicks + LiveFXConfig::coverPostTicks;
    for (int tick = 0; tick < total; ++tick) {
        // Every cover tick pixelates.
        EXPECT_EQ(TransitionCoverScript::decision(tick, total, LiveFXConfig::coverPreTicks),
                  (Decision{holds[tick], true, factors[tick]}))
            << "tick " << tick;
    }
}

TEST(TransitionCoverScriptTest, DegenerateSwitchPointsPeakAtTwelve) {
    // With the switch at tick 0 there is no ramp up: tick 0 is already the peak, and the ramp down
    // still ends at 4 on tick 17.
    EXPECT_EQ(TransitionCoverScript::decision(0, 18, 0).blockFactor, 12);
    EXPECT_EQ(TransitionCoverScript::decision(17, 18, 0).blockFactor, 4);
    // Nothing after the switch to ramp down over.
    for (int tick = 18; tick < 22; ++tick) {
        EXPECT_EQ(TransitionCoverScript::decision(tick, 18, 17).blockFactor, 12) << tick;
    }
    // 8 × 0.5 = 4 exactly; 8 × 1/16 = 0.5 rounds away from zero.
    EXPECT_EQ(TransitionCoverScript::decision(1, 10, 2).blockFactor, 8);
    EXPECT_EQ(TransitionCoverScript::decision(1, 20, 16).blockFactor, 5);
}

}  // namespace
}  // namespace velmora
