/*
 * Table test of TrayTiming::attachNow, which decides from what the desktop offers (a
 * StatusNotifierWatcher, an XEmbed tray, both or nothing) and the time elapsed whether the tray
 * icon is made now. Each row builds a fresh TrayTiming from the desktop seen at start and feeds it
 * timed snapshots in order, so the steps of a row share one object's state.
 */
#include "Velmora/shell/TrayTiming.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Desktop = TrayTiming::Desktop;

constexpr Desktop kNothing{};
constexpr Desktop kXEmbed{.watcher = false, .xembed = true};
constexpr Desktop kWatcher{.watcher = true, .xembed = false};
constexpr Desktop kBoth{.watcher = true, .xembed = true};

// What the desktop offers over time, and whether the icon is made at each moment.
TEST(TrayTimingTest, TheIconWaitsForAWatcherOnlyBehindATrayThatCameLate) {
    struct Step {
        std::chrono::milliseconds at;
        Desktop desktop;
        bool attach;
    };
    struct Row {
        const char* what;
        Desktop atStart;
        std::vector<Step> steps;
    };
    // The rows show a grace of 3000 ms from when an XEmbed tray is first seen: seen at 500,
    // attached at 3500 but not at 3499. If the tray goes away the grace restarts, 2600 + 3000 =
    // 5600. A watcher attaches at once, as at 2000 well before the grace would end at 4000.
    const Row rows[] = {
        {"a watcher at the start", kWatcher, {{0ms, kWatcher, true}}},
        {"an XEmbed tray at the start: no wait", kXEmbed, {{0ms, kXEmbed, true}}},
        {"nothing yet", kNothing, {{0ms, kNothing, false}, {10s, kNothing, false}}},
        {"a bar starting after the program: its XEmbed tray first, its watcher a second later",
         kNothing,
         {{0ms, kNothing, false},
          {1000ms, kXEmbed, false},
          {1900ms, kXEmbed, false},
          {2000ms, kBoth, true}}},
        {"a bar starting after the program without a watcher: XEmbed after the grace",
         kNothing,
         {{500ms, kXEmbed, false}, {3499ms, kXEmbed, false}, {3500ms, kXEmbed, true}}},
        {"a tray that went away starts its grace again",
         kNothing,
         {{500ms, kXEmbed, false},
          {1500ms, kNothing, false},
          {2600ms, kXEmbed, false},
          {5599ms, kXEmbed, false},
          {5600ms, kXEmbed, true}}},
        {"a watcher that comes later", kNothing, {{0ms, kNothing, false}, {8s, kWatcher, true}}},
    };
    for (const Row& row : rows) {
        TrayTiming timing(row.atStart);
        for (const Step& step : row.steps) {
            // Each step's time is measured from the TrayTiming's creation, and the steps must come
            // in rising order, since the grace depends on when a tray was first seen.
            EXPECT_EQ(timing.attachNow(step.desktop, step.at), step.attach)
                << row.what << " at " << step.at.count() << " ms";
        }
    }
}

}  // namespace
}  // namespace velmora
