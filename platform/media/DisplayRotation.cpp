/*
 * Turns a picture by a quarter, half or three-quarter turn through libyuv, either one plane of
 * one-byte samples or rows of four-byte pixels, going straight from source rows to destination
 * rows; any input it cannot handle gives false.
 */
#include "platform/media/DisplayRotation.h"

#include <libyuv/rotate.h>
#include <libyuv/rotate_argb.h>

namespace velmora::platform {

bool DisplayRotation::turn(const std::uint8_t* src, std::ptrdiff_t srcStride, int width, int height,
                           std::uint8_t* dst, std::ptrdiff_t dstStride, int degrees,
                           int bytesPerSample) {
    if (!turns(degrees) || src == nullptr || dst == nullptr || width < 1 || height < 1) {
        return false;
    }
    // libyuv numbers its rotation modes by their degrees, so the angle can be passed as the mode
    // once turns() has accepted it.
    const auto mode = static_cast<libyuv::RotationMode>(degrees);
    // libyuv's "ARGB" is any four bytes a pixel; the turn moves whole pixels.
    switch (bytesPerSample) {
        case 1:
            // libyuv takes strides as int. On a quarter turn, dst receives height columns by width
            // rows.
            return libyuv::RotatePlane(src, int(srcStride), dst, int(dstStride), width, height,
                                       mode) == 0;
        case 4:
            return libyuv::ARGBRotate(src, int(srcStride), dst, int(dstStride), width, height,
                                      mode) == 0;
        // Only one-byte planes and four-byte pixels are supported.
        default:
            return false;
    }
}

}  // namespace velmora::platform
