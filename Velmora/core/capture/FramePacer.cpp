#include "Velmora/core/capture/FramePacer.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// How far the grid's origin may move back from the first frame's arrival.
constexpr long kOriginLeeway = 2;
// How far the movie may fall behind the camera, in intervals, before a frame is repeated: under
// two, so that a camera at half the movie's rate gives each frame twice, evenly.
constexpr double kBehindLeeway = 1.75;
// How far the movie may run ahead of the camera, in intervals, before a frame is left out.
constexpr double kAheadLeeway = 0.4;

}  // namespace

std::optional<long> FramePacer::place(platform::Nanos at) {
    if (!origin_) {
        origin_ = at;
        earliestOrigin_ = at - kOriginLeeway * interval_;
        slot_ = 0;
        return 0;
    }
    const long next = slot_ + 1;
    // A frame that lies earlier on the grid than any before shows the run's first frame came
    // late: the grid follows it.
    origin_ = std::max(earliestOrigin_, std::min(*origin_, at - next * interval_));
    const double position = double((at - *origin_).count()) / double(interval_.count());
    if (double(next) - position > kAheadLeeway) {
        return std::nullopt;
    }
    const double behind = position - double(next);
    const long repeats =
        behind > kBehindLeeway ? long(std::floor(behind - (kBehindLeeway - 1.0))) : 0;
    slot_ = next + repeats;
    return repeats;
}

}  // namespace velmora
