/*
 * Checks ForcePress, which turns a pointer's pressure stages, or a timed hold when no pressure is
 * reported, into Steps. Each Step carries a progress value, a pop when full force is reached, and
 * a click on release. Each test drives one instance through press, then pressure or hold calls,
 * then release, and compares every Step it returns.
 */
#include "Velmora/core/clips/ForcePress.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using std::chrono::milliseconds;
using Step = ForcePress::Step;

TEST(ForcePressTest, StageOnePressureSwellsAboveTheThreshold) {
    // Progress is 0 up to pressure 0.3 and then rises linearly to 1 at 1.0, so 0.65 gives (0.65 −
    // 0.3) / 0.7 = 0.5.
    const std::pair<double, double> cases[] = {
        {0.0, 0.0}, {0.2, 0.0}, {0.3, 0.0}, {0.65, 0.5}, {1.0, 1.0},
    };
    for (const auto& [pressure, progress] : cases) {
        EXPECT_NEAR(ForcePress::stageOneProgress(pressure), progress, 1e-9) << pressure;
    }
    EXPECT_EQ(ForcePress::stageOfPressure(0), 0);
    EXPECT_EQ(ForcePress::stageOfPressure(0.5), 1);
    EXPECT_EQ(ForcePress::stageOfPressure(1), 2);
}

TEST(ForcePressTest, PressureSequencesPopOnceAndClickOnlyWithoutAPop) {
    struct Event {
        enum Kind { Press, Pressure, Release } kind;
        // The pointer's pressure stage, passed to pressure() together with value.
        int stage = 0;
        double value = 0;  // pressure, or 1 for a release inside
        Step expected;
    };
    // In the first sequence, stage 1 at 0.9 gives (0.9 − 0.3) / 0.7 = 6/7: progress follows the
    // pressure down again, but no second pop is reported.
    const std::vector<std::vector<Event>> sequences = {
        // A deep click: one pop, progress held at 1, no click on release.
        {{Event::Press, 0, 0, {0.0}},
         {Event::Pressure, 1, 0.65, {0.5}},
         {Event::Pressure, 2, 1.0, {1.0, true}},
         {Event::Pressure, 2, 1.0, {1.0}},
         {Event::Pressure, 1, 0.9, {0.0 + 6.0 / 7.0}},
         {Event::Release, 0, 1, {0.0}}},
        // A plain press released inside, then one released outside.
        {{Event::Press, 0, 0, {0.0}},
         {Event::Pressure, 1, 0.2, {0.0}},
         {Event::Release, 0, 1, {0.0, false, true}},
         {Event::Press, 0, 0, {0.0}},
         {Event::Release, 0, 0, {0.0}}},
        // Stage 0 reports 0; the next press starts clean.
        {{Event::Press, 0, 0, {0.0}},
         {Event::Pressure, 2, 1.0, {1.0, true}},
         {Event::Pressure, 0, 0.0, {0.0}},
         {Event::Release, 0, 1, {0.0}},
         {Event::Press, 0, 0, {0.0}},
         {Event::Pressure, 2, 1.0, {1.0, true}}},
    };
    // Each sequence gets a fresh ForcePress, so no state carries over between sequences.
    for (std::size_t s = 0; s < sequences.size(); ++s) {
        ForcePress press;
        for (std::size_t i = 0; i < sequences[s].size(); ++i) {
            const Event& e = sequences[s][i];
            Step step;
            switch (e.kind) {
                case Event::Press:
                    // The press time matters only for hold(), so a zero timestamp is enough here.
                    step = press.press(platform::Nanos{});
                    break;
                case Event::Pressure:
                    step = press.pressure(e.stage, e.value);
                    break;
                case Event::Release:
                    // A non-zero value means released inside. A click is expected only for a
                    // release inside with no pop since the press.
                    step = press.release(e.value != 0);
                    break;
            }
            // Asserted rather than merely expected, because the next line dereferences the
            // progress.
            ASSERT_TRUE(step.progress.has_value()) << s << ":" << i;
            EXPECT_NEAR(*step.progress, *e.expected.progress, 1e-9) << s << ":" << i;
            EXPECT_EQ(step.pop, e.expected.pop) << s << ":" << i;
            EXPECT_EQ(step.click, e.expected.click) << s << ":" << i;
        }
    }
}

TEST(ForcePressTest, HoldingStandsInForPressure) {
    ForcePress press;
    const platform::Nanos t0 = milliseconds(1000);
    press.press(t0);
    // With the default timings, progress stays 0 until 200 ms and then rises over 500 ms: 450 ms
    // gives 250/500 = 0.5, 699 ms gives 0.998, and 700 ms gives 1. The pop comes only on the tick
    // that first reaches 1; the 900 ms tick holds 1 with no pop.
    const std::tuple<int, double, bool> ticks[] = {
        {100, 0.0, false},   {200, 0.0, false}, {450, 0.5, false},
        {699, 0.998, false}, {700, 1.0, true},  {900, 1.0, false},
    };
    for (const auto& [ms, progress, pop] : ticks) {
        const Step step = press.hold(t0 + milliseconds(ms));
        ASSERT_TRUE(step.progress.has_value()) << ms;
        EXPECT_NEAR(*step.progress, progress, 1e-9) << ms;
        EXPECT_EQ(step.pop, pop) << ms;
    }
    EXPECT_EQ(press.release(true), (Step{0.0})) << "no click after the pop";

    press.press(t0);
    press.hold(t0 + milliseconds(400));
    EXPECT_EQ(press.release(true), (Step{0.0, false, true})) << "released before the pop: a click";

    // Shorter timings, as a test or a setting gives them.
    press.setHoldDelay(milliseconds(0));
    press.setHoldRise(milliseconds(100));
    press.press(t0);
    EXPECT_TRUE(press.hold(t0 + milliseconds(100)).pop);

    // A pointer that reports pressure does not hold.
    press.press(t0);
    press.pressure(1, 0.5);
    // Once pressure has been reported during this press, hold() returns an empty Step with no
    // progress.
    EXPECT_EQ(press.hold(t0 + milliseconds(900)), Step{});
    EXPECT_EQ(ForcePress{}.hold(t0), Step{}) << "nothing while not pressed";
}

}  // namespace
}  // namespace velmora
