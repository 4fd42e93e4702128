#pragma once

#include <cstdint>
#include <vector>

#include "platform/ImageView.h"
#include "platform/PixelBuffer.h"

namespace velmora::platform {

// A camera's YUV picture (packed 4:2:2, planar 4:2:0 or NV12) scaled down into a smaller BGRA
// frame for a preview, in three vectorised passes: the picture's 4:2:0 planes (as they are for a
// 4:2:0 picture), an area (box) average of them to the frame's size, and the conversion of that
// small picture with the picture's matrix and range (CameraPixels). Several times cheaper than a
// scaling conversion of the whole picture, and the frame's pixels are the area average a BGRA
// scale gives, within rounding.
//
// Not shared between threads: the scratch planes are kept for the next picture of the same size.
class YuvPreviewScaler {
public:
    // Whether scale() takes src into a frame of width × height: a YUV picture CameraPixels
    // converts, of even size, that the frame does not exceed in either direction.
    [[nodiscard]] static bool canScale(const ImageView& src, int width, int height);

    // Writes src scaled to dst's size (aspect as the caller chose it: the whole picture fills
    // dst). False, and dst untouched, when !canScale.
    bool scale(const ImageView& src, PixelBuffer& dst);

private:
    std::vector<std::uint8_t> full_;   // src as 4:2:0 planes, for a packed or NV12 picture
    std::vector<std::uint8_t> small_;  // the scaled 4:2:0 planes
};

}  // namespace velmora::platform
