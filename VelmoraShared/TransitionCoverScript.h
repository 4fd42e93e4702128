#pragma once

#include "VelmoraShared/LiveFXController.h"

namespace velmora::TransitionCoverScript {

// The transition cover's frame at 0-based index `tick` of a cover `total` frames long whose
// source switches at index `switchAt`: frames 1 and 2 of every 4 are held, every frame is
// pixelated, and the pixelation coarsens towards the switch and eases off after it (block factor
// 4 at the ends, 12 at the switch). Pure; any thread; constant time.
[[nodiscard]] LiveFXController::Decision decision(int tick, int total, int switchAt);

}  // namespace velmora::TransitionCoverScript
