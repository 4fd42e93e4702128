#pragma once

#include <optional>

#include "platform/Clock.h"

namespace velmora {

// Places a camera's frames, by when they arrived, on a movie's grid of one frame per interval, so
// that the movie moves as the camera did: a camera at the movie's rate gives each of its frames
// once, a slower one repeats each frame for the intervals it stood for, a faster one loses the
// frames that would crowd the grid.
//
// The grid's origin is the first frame's arrival, moved earlier (by two intervals at most) while
// later frames show that the first one came late. A frame is repeated only once the movie has
// fallen more than 1.75 intervals behind the camera, so the late arrivals of a camera at the
// movie's rate (up to 58 ms at 30 frames a second) repeat nothing, and after a pause the movie
// stays up to a frame behind. A camera faster than the movie loses a frame once the movie would
// run more than 0.4 of an interval ahead of it.
//
// A plain value; one thread at a time.
class FramePacer {
public:
    explicit FramePacer(platform::Nanos interval) : interval_(interval) {}

    // For a frame that arrived at `at` (never before the previous one): how many times the frame
    // before it is to be appended again first (0: none), or none when this frame is to be left
    // out. The first frame of a run is appended once.
    [[nodiscard]] std::optional<long> place(platform::Nanos at);

    // The camera had no picture for a while: the next frame starts a new run, with nothing
    // repeated for the time between.
    void restart() { origin_.reset(); }

private:
    const platform::Nanos interval_;
    std::optional<platform::Nanos> origin_;  // where slot 0 lies; none before a run's first frame
    platform::Nanos earliestOrigin_{0};      // how far back the origin may move
    long slot_ = 0;                          // the slot of the last frame appended
};

}  // namespace velmora
