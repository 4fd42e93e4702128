/*
 * Tests that KeyRepeatFilter reports a held key's auto-repeats as no press. Such repeats arrive as
 * a release and a press of the same key at the same time. A press fires when its time differs from
 * the last release, when another key's press comes between, or when no release came at all.
 * realPresses feeds a stream through one filter and collects the keycodes whose press fired.
 */
#include "platform/x11/KeyRepeatFilter.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora::platform {
namespace {

struct Event {
    bool press;
    std::uint8_t keycode;
    std::uint32_t time;
};

// The real presses of an event stream, as the keycodes that fired.
std::vector<std::uint8_t> realPresses(const std::vector<Event>& events) {
    // A fresh filter per stream, so no case sees another's releases.
    KeyRepeatFilter filter;
    std::vector<std::uint8_t> fired;
    for (const Event& e : events) {
        if (!e.press) {
            // A release fires nothing; it only gives the next press a time and key to be matched
            // against.
            filter.released(e.keycode, e.time);
        } else if (filter.pressed(e.keycode, e.time)) {
            fired.push_back(e.keycode);
        }
    }
    return fired;
}

TEST(KeyRepeatFilter, RepeatsOfAHeldKeyAreNotPresses) {
    struct Case {
        const char* what;
        std::vector<Event> events;
        std::vector<std::uint8_t> fired;
    };
    // In the broken-pair case, 46 is released and pressed again at 50, but 47's press between them
    // makes 46 fire a second time.
    const Case cases[] = {
        {"press and release", {{true, 46, 10}, {false, 46, 90}}, {46}},
        {"held: release and press pairs share their time",
         {{true, 46, 10},
          {false, 46, 670},
          {true, 46, 670},
          {false, 46, 700},
          {true, 46, 700},
          {false, 46, 720}},
         {46}},
        {"two quick presses",
         {{true, 46, 10}, {false, 46, 20}, {true, 46, 21}, {false, 46, 30}},
         {46, 46}},
        {"same time but another key", {{true, 46, 10}, {false, 46, 50}, {true, 47, 50}}, {46, 47}},
        {"a pair broken by another key's press",
         {{true, 46, 10}, {false, 46, 50}, {true, 47, 50}, {true, 46, 50}},
         {46, 47, 46}},
        {"a press whose release never came", {{true, 46, 10}, {true, 46, 40}}, {46, 46}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(realPresses(c.events), c.fired) << c.what;
    }
}

}  // namespace
}  // namespace velmora::platform
