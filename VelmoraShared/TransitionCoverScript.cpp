/*
 * Computes each frame of the transition cover from its index alone: the hold repeats every four
 * ticks, and the block factor follows a triangular ramp.
 */
#include "VelmoraShared/TransitionCoverScript.h"

#include <cmath>

namespace velmora::TransitionCoverScript {

namespace {

constexpr int kBlockBase = 4;
constexpr double kBlockRange = 8.0;

// 0 at the cover's ends, 1 at the switch.
double ramp(int tick, int total, int switchAt) {
    if (tick <= switchAt) {
        return switchAt == 0 ? 1.0 : double(tick) / double(switchAt);
    }
    const int afterSwitch = total - 1 - switchAt;
    // Example with total 18 and switchAt 10: tick 5 ramps to 0.5, giving block 8; tick 13 ramps to
    // 4/7, and 8 × 4/7 = 4.57 rounds to 5, giving block 9.
    return afterSwitch < 1 ? 1.0 : double(total - 1 - tick) / double(afterSwitch);
}

}  // namespace

LiveFXController::Decision decision(int tick, int total, int switchAt) {
    const int phase = tick % 4;
    const bool hold = phase == 1 || phase == 2;
    // lround rounds halves away from zero.
    const int blockFactor =
        kBlockBase + static_cast<int>(std::lround(kBlockRange * ramp(tick, total, switchAt)));
    return LiveFXController::Decision{hold, true, blockFactor};
}

}  // namespace velmora::TransitionCoverScript
