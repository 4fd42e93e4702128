#pragma once

#include <mutex>

#include "VelmoraShared/LiveFXConfig.h"

namespace velmora::cameraext {

// The source the frame clock shows.
enum class ActiveSource { Passthrough, Loop, Neutral };

// The few words the source selector (control queue) and the frame composer (frame clock) share:
// the active source, the LiveFX configuration and the transition cover's counters. One lock,
// held only to copy or set them, never across a call into anything else.
//
// A cover runs while total is 1 or more: the frames with tick index 0 to switchAt - 1 come from
// the old source, after the switchAt-th frame the target becomes active, and after the total-th
// frame the cover ends.
class FrameSnapshot {
public:
    // Cover frames and the tick after which the source flips.
    static constexpr int kCoverTotal = LiveFXConfig::coverPreTicks + LiveFXConfig::coverPostTicks;
    static constexpr int kCoverSwitchAt = LiveFXConfig::coverPreTicks;

    // The transition cover's counters as the frame clock sees them; total 0 while none runs.
    struct CoverState {
        int ticksDone = 0;
        int total = 0;
        int switchAt = 0;
        ActiveSource target = ActiveSource::Neutral;
    };

    struct Values {
        ActiveSource active = ActiveSource::Neutral;
        LiveFXConfig liveFX = LiveFXConfig::defaults();
        CoverState cover;
    };

    [[nodiscard]] Values read() const;
    [[nodiscard]] ActiveSource active() const;
    [[nodiscard]] CoverState cover() const;
    [[nodiscard]] bool transitionCover() const;

    void setActive(ActiveSource source);
    void setLiveFX(const LiveFXConfig& config);
    // Makes target active unless a cover towards the same target runs (it switches at its own
    // tick); true when it switched.
    bool switchTo(ActiveSource target);
    // Starts a cover of kCoverTotal ticks towards target, from tick 0.
    void startCover(ActiveSource target);
    // One cover tick (frame clock): flips the source at the switch tick, ends the cover after
    // the last one. A cover cancelled since the caller's read only has its counters reset.
    void advanceCover();
    // A cover the ticks did not finish (the stream stopped, buffers ran out) ends now on its
    // target.
    void completeCover();
    // Ends a cover at once; the active source stays as it is.
    void cancelCover();

private:
    mutable std::mutex lock_;
    Values values_;
};

}  // namespace velmora::cameraext
