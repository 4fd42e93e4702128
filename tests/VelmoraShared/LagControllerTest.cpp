/*
 * Drives LagController one tick at a time with a ScriptedRandom whose draws are queued in the
 * order the engine must ask for them. A uniform serves each event roll, integer(value, low, high)
 * a length drawn in low...high, uniformClosed the catch-up fraction, and boolean the stutter's
 * pixelation coin. Each tick returns a Decision: frames to advance, whether to pixelate, and
 * frames to skip. A freeze or stutter is a run of ticks with advance 0. The tests pin which rolls
 * each tick makes, the length caps set by durationFrames, and what reset and setConfig keep. Runs
 * on SystemRandom check the ranges statistically.
 */
#include "VelmoraShared/LagController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ScriptedRandom.h"

namespace velmora {
namespace {

using test::ScriptedRandom;
using Decision = LagController::Decision;

// The Decision of a normal tick: advance one frame, no pixelation, no skip.
constexpr Decision kNeutral{1, false, 0};
// A uniform draw that starts no event at any intensity.
constexpr double kNoEvent = 0.99;

LagConfig configWith(bool freezes, bool stutter, bool catchUp, bool pixelate,
                     double intensity = 1.0) {
    return LagConfig{intensity, freezes, stutter, catchUp, pixelate};
}

struct Engine {
    // rng is declared before lag, so it is built first and is ready for lag's constructor; the
    // test keeps queueing draws on that same object.
    std::shared_ptr<ScriptedRandom> rng = std::make_shared<ScriptedRandom>();
    LagController lag;

    Engine(const LagConfig& config, int durationFrames) : lag(config, durationFrames, rng) {}

    // Calls tick the given number of times and keeps every Decision in order.
    std::vector<Decision> run(int ticks) {
        std::vector<Decision> out;
        for (int i = 0; i < ticks; ++i) {
            out.push_back(lag.tick());
        }
        return out;
    }
};

std::vector<int> advances(const std::vector<Decision>& decisions) {
    std::vector<int> out;
    for (const Decision& d : decisions) {
        out.push_back(d.advance);
    }
    return out;
}

std::vector<bool> pixelations(const std::vector<Decision>& decisions) {
    std::vector<bool> out;
    for (const Decision& d : decisions) {
        out.push_back(d.pixelate);
    }
    return out;
}

TEST(LagControllerTest, InactiveConfigurationsAreNeutralAndDrawNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // No draws are queued for these configs, so each one must tick 200 times without rolling.
    const std::vector<std::optional<LagConfig>> configs = {
        std::nullopt,
        configWith(false, false, false, false),
        configWith(true, true, true, true, 0.0),
        configWith(true, true, true, true, -0.5),
        configWith(true, true, true, true, nan),
        // Catch-up alone has no event to catch up after.
        configWith(false, false, true, false),
    };
    for (std::size_t i = 0; i < configs.size(); ++i) {
        auto rng = std::make_shared<ScriptedRandom>();
        LagController lag(configs[i], 900, rng);
        for (int t = 0; t < 200; ++t) {
            ASSERT_EQ(lag.tick(), kNeutral) << "config " << i << " tick " << t;
        }
    }
}

TEST(LagControllerTest, DefaultEngineIsOffWithASystemGenerator) {
    LagController lag;
    // A default-built controller has no config, a length of one frame and a generator of its own.
    EXPECT_FALSE(lag.config().has_value());
    EXPECT_EQ(lag.durationFrames(), 1);
    ASSERT_NE(lag.rng(), nullptr);
    EXPECT_EQ(lag.tick(), kNeutral);
    EXPECT_EQ(lag.blockFactor(), 2);

    // Setting a null generator leaves a working generator in place, not a null.
    lag.setRng(nullptr);
    EXPECT_NE(lag.rng(), nullptr);
}

// A freeze of length L holds on the frame that starts it and the L - 1 after it, then advances
// without a roll; the frame after that rolls again. Short material caps the length.
TEST(LagControllerTest, FreezeLengthsFollowTheCap) {
    struct Case {
        int durationFrames;
        int drawn;
        int length;
    };
    // The cases follow a cap on the drawn length that grows with the material: 30 frames cap at 10
    // and 15 at 5. 12 frames or fewer still allow 4, and 900 leave 8...42 uncapped. The draw
    // itself always asks for 8...42.
    const Case cases[] = {
        {1, 42, 4}, {5, 8, 4},    {11, 42, 4},  {12, 42, 4}, {15, 42, 5},   {30, 8, 8},
        {30, 9, 9}, {30, 10, 10}, {30, 42, 10}, {900, 8, 8}, {900, 42, 42}, {900, 25, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("durationFrames " + std::to_string(c.durationFrames) + " drawn " +
                     std::to_string(c.drawn));
        Engine engine(configWith(true, false, false, false), c.durationFrames);
        // uniform(0.0) wins the freeze roll, and integer queues the drawn length along with the
        // 8...42 range the engine must request.
        engine.rng->uniform(0.0).integer(c.drawn, 8, 42);
        // Expects L ticks of advance 0, then one of advance 1.
        std::vector<int> expected(std::size_t(c.length), 0);
        expected.push_back(1);
        EXPECT_EQ(advances(engine.run(c.length + 1)), expected);
        // The tick that ends the freeze draws nothing.
        EXPECT_EQ(engine.rng->remaining(), 0u);

        engine.rng->uniform(kNoEvent);
        EXPECT_EQ(engine.lag.tick(), kNeutral);
    }
}

TEST(LagControllerTest, EventChancesScaleWithIntensity) {
    // Freeze below 0.012 × intensity, stutter below 0.05 × intensity, burst below 0.01 × intensity.
    struct Case {
        LagConfig config;
        double draw;
        bool startsHold;
    };
    // At intensity 0.5 the freeze threshold is 0.006 and the stutter threshold 0.025, so each pair
    // of draws sits just either side of its threshold.
    const Case cases[] = {
        {configWith(true, false, false, false, 0.5), 0.0059, true},
        {configWith(true, false, false, false, 0.5), 0.0061, false},
        {configWith(false, true, false, false, 0.5), 0.0249, true},
        {configWith(false, true, false, false, 0.5), 0.0251, false},
    };
    for (const Case& c : cases) {
        Engine engine(c.config, 900);
        engine.rng->uniform(c.draw);
        if (c.startsHold) {
            // A started hold draws its length next: 8 in 8...42 for a freeze, 1 in 1...3 for a
            // stutter.
            engine.rng->integer(c.config.freezes ? 8 : 1, c.config.freezes ? 8 : 1,
                                c.config.freezes ? 42 : 3);
        }
        EXPECT_EQ(engine.lag.tick().advance, c.startsHold ? 0 : 1) << c.draw;
    }

    Engine burst(configWith(false, false, false, true, 0.5), 900);
    // The burst threshold at 0.5 is 0.005. A draw of 0.0051 misses and draws nothing more; 0.0049
    // starts a burst of 10 in 10...30.
    burst.rng->uniform(0.0051);
    EXPECT_FALSE(burst.lag.tick().pixelate);
    burst.rng->uniform(0.0049).integer(10, 10, 30);
    EXPECT_TRUE(burst.lag.tick().pixelate);
}

TEST(LagControllerTest, CatchUpFollowsFreezesOnly) {
    Engine engine(configWith(true, true, true, false), 900);
    // An 8-tick freeze ends with a skip of the drawn fraction of its length.
    engine.rng->uniform(0.0).integer(8, 8, 42);
    EXPECT_EQ(advances(engine.run(8)), std::vector<int>(8, 0));
    // The tick that ends the freeze draws the catch-up fraction in 0.5...1.0. Here 8 × 0.75 = 6
    // frames are skipped, and the tick still advances one.
    engine.rng->uniformClosed(0.75, 0.5, 1.0);
    EXPECT_EQ(engine.lag.tick(), (Decision{1, false, 6}));

    // A stutter right after it is not followed by a skip.
    engine.rng->uniform(kNoEvent).uniform(0.0).integer(2, 1, 3);
    // The freeze roll misses and the stutter roll hits, so the stutter roll is made after the
    // freeze roll. Two held ticks follow, then the ending tick with no draw and no skip.
    EXPECT_EQ(advances(engine.run(3)), (std::vector<int>{0, 0, 1}));
    // Back to normal play, with one freeze roll and one stutter roll per tick.
    engine.rng->uniform(kNoEvent).uniform(kNoEvent);
    EXPECT_EQ(engine.lag.tick(), kNeutral);
}

TEST(LagControllerTest, CatchUpSkipCoversHalfToAllOfTheFreeze) {
    struct Case {
        int length;
        double fraction;
        int skip;
    };
    // The skip is the length times the fraction, rounded down: 8 × 0.99 = 7.92 gives 7.
    const Case cases[] = {{8, 0.5, 4}, {8, 1.0, 8}, {8, 0.99, 7}, {4, 0.5, 2}, {42, 0.5, 21}};
    for (const Case& c : cases) {
        // Length 4 comes from the cap, because 11 frames cut a drawn 8 down to 4.
        const int duration = c.length == 4 ? 11 : 900;
        Engine engine(configWith(true, false, true, false), duration);
        engine.rng->uniform(0.0).integer(c.length == 4 ? 8 : c.length, 8, 42);
        engine.run(c.length);
        engine.rng->uniformClosed(c.fraction, 0.5, 1.0);
        EXPECT_EQ(engine.lag.tick(), (Decision{1, false, c.skip}))
            << "length " << c.length << " fraction " << c.fraction;
    }
}

TEST(LagControllerTest, FreezePixelationStartsOnItsFirstFrameAndOutlastsIt) {
    Engine engine(configWith(true, false, false, true), 900);
    // Freeze of 8, pixelation 8 + 3 = 11 frames: frames 0 to 10.
    engine.rng->uniform(0.0).integer(8, 8, 42).integer(3, 3, 10);
    // Eight held ticks, then the ending tick, which draws nothing because catch-up is off.
    std::vector<Decision> decisions = engine.run(9);
    // Frames 9 and 10 play on, still pixelated, so no burst may be rolled.
    engine.rng->uniform(kNoEvent).uniform(kNoEvent);
    for (const Decision& d : engine.run(2)) {
        decisions.push_back(d);
    }
    // Frame 11: pixelation over, the burst roll is back.
    engine.rng->uniform(kNoEvent).uniform(kNoEvent);
    decisions.push_back(engine.lag.tick());

    std::vector<bool> expectedPixels(11, true);
    expectedPixels.push_back(false);
    EXPECT_EQ(pixelations(decisions), expectedPixels);
    // Frames 0 to 7 hold; frames 8 to 11 advance.
    std::vector<int> expectedAdvances(8, 0);
    expectedAdvances.insert(expectedAdvances.end(), 4, 1);
    EXPECT_EQ(advances(decisions), expectedAdvances);
}

TEST(LagControllerTest, HalfOfTheStuttersPixelate) {
    for (const bool coin : {true, false}) {
        SCOPED_TRACE(coin ? "coin true" : "coin false");
        Engine engine(configWith(false, true, false, true), 900);
        // A 3-tick stutter; with the coin, pixelation for 3 + 2 = 5 frames.
        engine.rng->uniform(0.0).integer(3, 1, 3).boolean(coin);
        std::vector<Decision> decisions = engine.run(4);
        // Frame 4 plays; a running pixelation suppresses the burst roll.
        engine.rng->uniform(kNoEvent);
        // Without the coin no pixelation runs, so frame 4 also rolls for a burst.
        if (!coin) {
            engine.rng->uniform(kNoEvent);
        }
        decisions.push_back(engine.lag.tick());
        engine.rng->uniform(kNoEvent).uniform(kNoEvent);
        decisions.push_back(engine.lag.tick());

        EXPECT_EQ(advances(decisions), (std::vector<int>{0, 0, 0, 1, 1, 1}));
        EXPECT_EQ(pixelations(decisions),
                  (coin ? std::vector<bool>{true, true, true, true, true, false}
                        : std::vector<bool>(6, false)));
    }
}

TEST(LagControllerTest, BurstCoversTheFrameThatSetItAndOnlyStartsWhenNoneRuns) {
    Engine engine(configWith(false, false, false, true), 900);
    engine.rng->uniform(0.0).integer(10, 10, 30);
    std::vector<Decision> decisions = engine.run(10);  // No draws while the burst runs.
    engine.rng->uniform(kNoEvent);
    decisions.push_back(engine.lag.tick());

    // The burst's 10 frames are frames 0 to 9, counting the frame that set it.
    std::vector<bool> expected(10, true);
    expected.push_back(false);
    EXPECT_EQ(pixelations(decisions), expected);
    EXPECT_EQ(advances(decisions), std::vector<int>(11, 1));
}

TEST(LagControllerTest, PixelateOffNeverPixelates) {
    // Over 20000 ticks SystemRandom starts many events, and none may pixelate while the switch is
    // off.
    LagController lag(configWith(true, true, true, false), 900, std::make_shared<SystemRandom>());
    for (int t = 0; t < 20000; ++t) {
        ASSERT_FALSE(lag.tick().pixelate) << "tick " << t;
    }
}

TEST(LagControllerTest, ResetInTheMiddleOfAFreezePlaysOnWithItsOwnRoll) {
    Engine engine(configWith(true, false, true, true), 900);
    engine.rng->uniform(0.0).integer(20, 8, 42).integer(5, 3, 10);
    // Three ticks into a 20-frame freeze whose pixelation would run 25 frames.
    engine.run(3);
    // reset drops the running freeze and its pixelation but keeps the config and the duration.
    engine.lag.reset();
    EXPECT_EQ(engine.lag.config(), configWith(true, false, true, true));
    EXPECT_EQ(engine.lag.durationFrames(), 900);

    // A playing tick: freeze roll, then the burst roll since the pixelation is gone too.
    engine.rng->uniform(kNoEvent).uniform(kNoEvent);
    EXPECT_EQ(engine.lag.tick(), kNeutral);
}

TEST(LagControllerTest, ReplacingTheConfigurationKeepsARunningFreeze) {
    Engine engine(configWith(true, false, false, true, 0.5), 900);
    engine.rng->uniform(0.0).integer(10, 8, 42).integer(3, 3, 10);
    engine.run(4);
    // The freeze of 10 started at intensity 0.5 keeps running under the new config.
    engine.lag.setConfig(configWith(true, false, false, true, 0.9));
    // Frames 4 to 9 still hold, frame 10 ends the freeze; the pixelation runs to frame 12.
    const std::vector<Decision> rest = engine.run(7);
    EXPECT_EQ(advances(rest), (std::vector<int>{0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(pixelations(rest), std::vector<bool>(7, true));
    EXPECT_EQ(engine.lag.config()->intensity, 0.9);
}

// The system generator drives the engine through thousands of events: every hold and skip must
// stay within the lengths of the table.
TEST(LagControllerTest, SystemGeneratorKeepsHoldsAndSkipsInRange) {
    struct Case {
        LagConfig config;
        int durationFrames;
        int minHold;
        int maxHold;
    };
    const Case cases[] = {
        {configWith(true, false, true, false), 900, 8, 42},
        {configWith(true, false, true, false), 30, 8, 10},
        {configWith(true, false, true, false), 11, 4, 4},
        {configWith(false, true, true, false), 900, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("durationFrames " + std::to_string(c.durationFrames));
        LagController lag(c.config, c.durationFrames, std::make_shared<SystemRandom>());
        // run counts consecutive held ticks, and a tick with advance 1 closes the run.
        int run = 0;
        int holds = 0;
        for (int t = 0; t < 200000; ++t) {
            const Decision d = lag.tick();
            if (d.advance == 0) {
                ++run;
                // A skip may come only on an advancing tick.
                ASSERT_EQ(d.skip, 0);
                continue;
            }
            if (run > 0) {
                ++holds;
                ASSERT_GE(run, c.minHold);
                ASSERT_LE(run, c.maxHold);
                if (c.config.freezes) {
                    // Catch-up must cover at least half the hold, never fewer than 2 frames, and
                    // never more than the hold itself.
                    ASSERT_GE(d.skip, std::max(2, run / 2));
                    ASSERT_LE(d.skip, run);
                } else {
                    // Stutters are never followed by a skip.
                    ASSERT_EQ(d.skip, 0);
                }
            } else {
                ASSERT_EQ(d.skip, 0);
            }
            run = 0;
        }
        // Requiring more than 100 holds keeps the checks from passing on too few events.
        EXPECT_GT(holds, 100);
    }
}

TEST(LagControllerTest, BlockFactorGrowsWithIntensity) {
    LagController lag;
    // With no config the factor is 2, the same as at intensity 0.
    EXPECT_EQ(lag.blockFactor(), 2);
    const std::pair<double, int> cases[] = {{0.0, 2}, {0.4, 7}, {0.5, 9}, {0.75, 12}, {1.0, 16}};
    for (const auto& [intensity, factor] : cases) {
        lag.setConfig(configWith(true, true, true, true, intensity));
        EXPECT_EQ(lag.blockFactor(), factor) << intensity;
    }
}

}  // namespace
}  // namespace velmora
