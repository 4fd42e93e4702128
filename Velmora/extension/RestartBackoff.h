#pragma once

#include <chrono>

#include "platform/Clock.h"

namespace velmora {

// How long to wait before starting again a daemon that ended: a short pause after it ran a
// while, twice as long for each further end soon after its start, up to a limit.
//
// A value; its owner's thread.
class RestartBackoff {
public:
    static constexpr platform::Nanos kFirstPause = std::chrono::milliseconds(500);
    static constexpr platform::Nanos kLongestPause = std::chrono::seconds(60);
    // A run at least this long was steady: the next end starts the pauses over.
    static constexpr platform::Nanos kSteadyRun = std::chrono::seconds(30);

    // The pause before the start that follows an end after running for `ran`.
    [[nodiscard]] platform::Nanos pauseAfter(platform::Nanos ran);

    // The ends in a row counted so far, each soon after its start but the first.
    [[nodiscard]] int endsInARow() const { return endsInARow_; }

    // Forgets the ends: the next pause is the first.
    void reset() { endsInARow_ = 0; }

private:
    int endsInARow_ = 0;
};

}  // namespace velmora
