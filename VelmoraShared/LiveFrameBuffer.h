#pragma once

#include <cstddef>

#include "platform/VirtualCameraIdentity.h"

// The geometry of one frame of the virtual camera: 32-bit BGRA, 1280 × 720.
namespace velmora::LiveFrameBuffer {

inline constexpr int width = platform::VirtualCameraIdentity::width;
inline constexpr int height = platform::VirtualCameraIdentity::height;
inline constexpr int bytesPerPixel = 4;
inline constexpr std::size_t frameBytes =
    std::size_t(width) * std::size_t(height) * std::size_t(bytesPerPixel);

static_assert(frameBytes == 3686400);

}  // namespace velmora::LiveFrameBuffer
