#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/ImageView.h"

namespace velmora::platform {

// The layout all frames of one negotiated camera format share.
struct CameraFrameFormat {
    bool mjpeg = false;    // compressed frames; pixelFormat is then unused
    int pixelFormat = -1;  // raw frames: an AVPixelFormat, one of PixelFormats' capture formats
    int width = 0;
    int height = 0;
    // The YUV matrix and range the format names (an AVColorSpace; unspecified reads as BT.601).
    int colorSpace = ImageView::kColorSpaceUnspecified;
    bool fullRange = false;
};

// One captured frame's bytes as the camera delivered them: either one block holding every plane
// one after the other (planeCount 1; the later planes follow the first at the usual offsets for
// the format and stride), or one block per plane. A stride of 0 means tightly packed rows.
struct CameraFrameBytes {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    int planeCount = 1;
    std::size_t offsets[4] = {0, 0, 0, 0};  // per plane, into data
    std::size_t sizes[4] = {0, 0, 0, 0};
    int strides[4] = {0, 0, 0, 0};
};

// Turns captured frames into pictures the BGRA scaler can read: a raw frame becomes a view of its
// own bytes (nothing is copied); an MJPEG frame is decoded with libavcodec into a frame that is
// reused from call to call. The bytes are never trusted: a frame too short for its format and
// size, with strides shorter than a row, or that does not decode gives no picture.
//
// Not shared between threads: its owner calls it from one queue.
class CameraFrameConverter {
public:
    // MJPEG input must be followed by this many readable bytes (libavcodec reads ahead).
    static constexpr std::size_t kInputPadding = 64;

    CameraFrameConverter();
    ~CameraFrameConverter();
    CameraFrameConverter(const CameraFrameConverter&) = delete;
    CameraFrameConverter& operator=(const CameraFrameConverter&) = delete;

    // The frame as a picture, or nothing. The view points into bytes (raw) or into the
    // converter's decoded frame (MJPEG) and is valid until the next call or the converter's end.
    [[nodiscard]] std::optional<ImageView> convert(const CameraFrameFormat& format,
                                                   const CameraFrameBytes& bytes);

    // Whether raw frames of this AVPixelFormat can be read.
    [[nodiscard]] static bool supportsRaw(int pixelFormat);

private:
    struct Decoder;
    std::optional<ImageView> decodeJpeg(const CameraFrameBytes& bytes);

    std::unique_ptr<Decoder> decoder_;  // made on the first MJPEG frame
};

}  // namespace velmora::platform
