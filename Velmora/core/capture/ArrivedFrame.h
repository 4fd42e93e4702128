#pragma once

#include <memory>

#include "platform/CameraSystem.h"
#include "platform/Clock.h"
#include "platform/PixelBuffer.h"

namespace velmora {

// One camera frame as it reached the program, on its way to the recorder: its BGRA frame (any
// size, in the camera's aspect), the movie picture written beside it (planar 4:2:0, BT.709 at
// video levels, 1280 x 720; null when there is none and the recorder converts the frame), and
// when the camera delivered it, on the clock of the program's main queue. A frame without a
// picture (null) tells that the camera has no picture any more: the next one starts a new run.
struct ArrivedFrame {
    std::shared_ptr<const platform::PixelBuffer> frame;
    std::shared_ptr<const platform::CapturedFrame> moviePicture;
    platform::Nanos at{0};
};

}  // namespace velmora
