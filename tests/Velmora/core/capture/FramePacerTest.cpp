#include "Velmora/core/capture/FramePacer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;

constexpr platform::Nanos kInterval{1'000'000'000 / 30};

// What the pacer makes of frames arriving at the given times (milliseconds): per frame, how often
// the frame before it is repeated first, or -1 for a frame left out. A negative time restarts the
// run (the camera had no picture) before the next frame.
std::vector<long> placed(const std::vector<double>& arrivals) {
    FramePacer pacer(kInterval);
    std::vector<long> result;
    for (const double ms : arrivals) {
        if (ms < 0) {
            pacer.restart();
            continue;
        }
        const auto at = std::chrono::duration_cast<platform::Nanos>(
            std::chrono::duration<double, std::milli>(1000 + ms));
        result.push_back(pacer.place(at).value_or(-1));
    }
    return result;
}

// Arrival times of `count` frames, one every `periodMs`, each late by the given lateness in turn.
std::vector<double> camera(int count, double periodMs, const std::vector<double>& lateness = {0}) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        times.push_back(i * periodMs + lateness[std::size_t(i) % lateness.size()]);
    }
    return times;
}

TEST(FramePacerTest, PlacesEachFrameOfACameraByTheTimeItStoodFor) {
    constexpr double kPeriod = 1000.0 / 30;
    struct Case {
        std::string name;
        std::vector<double> arrivals;
        std::vector<long> expected;
    };
    const std::vector<Case> cases = {
        {"a steady camera at the movie's rate: every frame once", camera(8, kPeriod),
         std::vector<long>(8, 0)},
        {"late by up to 55 ms and bunched: still every frame once",
         camera(8, kPeriod, {0, 55, 30, 0, 54, 2, 16, 0}), std::vector<long>(8, 0)},
        {"the first frame came 30 ms late: the grid follows the camera",
         camera(6, kPeriod, {30, 0, 0, 0, 0, 0}), std::vector<long>(6, 0)},
        {"a camera at 15 fps: each frame stands for two",
         camera(6, 2 * kPeriod),
         {0, 0, 1, 1, 1, 1}},
        {"a camera at 10 fps: each frame stands for three", camera(4, 3 * kPeriod), {0, 1, 2, 2}},
        {"a camera at 60 fps: every other frame is left out, after the grid's leeway",
         camera(12, kPeriod / 2),
         {0, 0, 0, 0, 0, -1, 0, -1, 0, -1, 0, -1}},
        {"a camera that pauses for half a second: its last frame stands for the pause, the movie "
         "a frame behind",
         {0, kPeriod, 17 * kPeriod, 18 * kPeriod},
         {0, 0, 14, 0}},
        {"a camera without a picture for a while: nothing stands for the gap",
         {0, kPeriod, -1, 30 * kPeriod, 31 * kPeriod},
         {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placed(c.arrivals), c.expected);
    }
}

}  // namespace
}  // namespace velmora
