#pragma once

#include "Velmora/core/model/StateStyle.h"

namespace velmora {

// What viewers of the virtual camera get. Idle until the start-up restore has chosen live or loop.
enum class AppMode {
    Idle,  // nothing chosen yet
    Live,  // the real camera, passed through
    Loop,  // the recorded clip, looping
};

// The fixed look of each mode: idle grey "moon.zzz.fill" "Idle", live mint
// "dot.radiowaves.left.and.right" "Live", loop coral "repeat" "Looping".
[[nodiscard]] StateStyle style(AppMode mode);

}  // namespace velmora
