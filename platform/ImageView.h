#pragma once

#include <cstdint>

#include "platform/PixelBuffer.h"

namespace velmora::platform {

// A borrowed view of one picture in any pixel format FFmpeg knows (planar YUV from a decoder,
// packed YUYV or BGRA from a camera, ...). Valid only as long as the memory it points to.
struct ImageView {
    int width = 0;
    int height = 0;
    int format = -1;  // an AVPixelFormat
    const std::uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
    int strides[4] = {0, 0, 0, 0};
    // How a YUV picture's samples map to RGB; ignored for RGB formats. The JPEG formats (yuvj*)
    // are full range whatever fullRange says.
    int colorSpace = kColorSpaceUnspecified;  // an AVColorSpace: the YUV matrix
    bool fullRange = false;                   // levels span 0-255 rather than 16-235 (240 chroma)

    [[nodiscard]] bool hasPixels() const { return planes[0] != nullptr && width > 0 && height > 0; }

    // A BGRA frame as a view.
    static ImageView of(const PixelBuffer& buffer) {
        ImageView view;
        view.width = buffer.width();
        view.height = buffer.height();
        view.format = kFormatBGRA;
        view.planes[0] = buffer.data();
        view.strides[0] = static_cast<int>(buffer.bytesPerRow());
        return view;
    }

    // AV_PIX_FMT_BGRA and AVCOL_SPC_UNSPECIFIED, without pulling FFmpeg's headers in here.
    static constexpr int kFormatBGRA = 28;
    static constexpr int kColorSpaceUnspecified = 2;
};

}  // namespace velmora::platform
