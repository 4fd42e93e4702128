/*
 * Guards the values the selector and the composer share, taking the one lock only to copy or set
 * them. The cover counters drive a timed source switch. startCover resets them towards a target,
 * and advanceCover steps them once per frame, flipping the source at switchAt. completeCover ends
 * a cover early with the flip, and cancelCover ends it without.
 */
#include "com_qelvarn_velmora_cameraext/FrameSnapshot.h"

namespace velmora::cameraext {

FrameSnapshot::Values FrameSnapshot::read() const {
    std::lock_guard guard(lock_);
    return values_;
}

ActiveSource FrameSnapshot::active() const {
    std::lock_guard guard(lock_);
    return values_.active;
}

FrameSnapshot::CoverState FrameSnapshot::cover() const {
    std::lock_guard guard(lock_);
    return values_.cover;
}

bool FrameSnapshot::transitionCover() const {
    std::lock_guard guard(lock_);
    return values_.liveFX.transitionCover;
}

void FrameSnapshot::setActive(ActiveSource source) {
    std::lock_guard guard(lock_);
    values_.active = source;
}

void FrameSnapshot::setLiveFX(const LiveFXConfig& config) {
    std::lock_guard guard(lock_);
    values_.liveFX = config;
}

bool FrameSnapshot::switchTo(ActiveSource target) {
    std::lock_guard guard(lock_);
    // Example: while a cover towards Loop runs, switchTo(Loop) returns false and the old source
    // stays until advanceCover reaches switchAt; switchTo(Passthrough) switches at once while the
    // cover keeps counting.
    if (values_.cover.total > 0 && values_.cover.target == target) {
        return false;
    }
    values_.active = target;
    return true;
}

void FrameSnapshot::startCover(ActiveSource target) {
    std::lock_guard guard(lock_);
    values_.cover = CoverState{0, kCoverTotal, kCoverSwitchAt, target};
}

void FrameSnapshot::advanceCover() {
    std::lock_guard guard(lock_);
    CoverState& cover = values_.cover;
    ++cover.ticksDone;
    // Equality makes the flip happen on one tick only. With switchAt 2 and total 4, the second
    // call flips the source and the fourth ends the cover.
    if (cover.ticksDone == cover.switchAt) {
        values_.active = cover.target;
    }
    // With >=, a cover cancelled since the caller's read (total 0) also gets its counters reset
    // again here.
    if (cover.ticksDone >= cover.total) {
        cover.total = 0;
        cover.ticksDone = 0;
    }
}

void FrameSnapshot::completeCover() {
    std::lock_guard guard(lock_);
    // Only a running cover flips the source; with none running the active source is left alone.
    if (values_.cover.total > 0) {
        values_.cover.total = 0;
        values_.cover.ticksDone = 0;
        values_.active = values_.cover.target;
    }
}

void FrameSnapshot::cancelCover() {
    std::lock_guard guard(lock_);
    values_.cover.total = 0;
    values_.cover.ticksDone = 0;
}

}  // namespace velmora::cameraext
