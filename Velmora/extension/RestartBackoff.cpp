/*
 * Each short run doubles a 500 ms pause, up to 60 s; a run of 30 s or more restarts at 500 ms.
 */
#include "Velmora/extension/RestartBackoff.h"

#include <algorithm>

namespace velmora {

platform::Nanos RestartBackoff::pauseAfter(platform::Nanos ran) {
    endsInARow_ = ran >= kSteadyRun ? 1 : endsInARow_ + 1;
    platform::Nanos pause = kFirstPause;
    for (int end = 1; end < endsInARow_ && pause < kLongestPause; ++end) {
        pause *= 2;
    }
    return std::min(pause, kLongestPause);
}

}  // namespace velmora
