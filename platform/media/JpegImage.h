#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

class PixelBuffer;

// Baseline JPEG files from and to BGRA frames, on FFmpeg's MJPEG encoder and decoder (4:2:0,
// full-range samples). Nothing is logged. Any thread; no shared state.
namespace JpegImage {

// The JPEG bytes of frame at a compression factor between 0 (smallest file) and 1 (best
// picture); factors outside that range are clamped. None when the frame is smaller than 2 × 2 or
// the encoder fails.
[[nodiscard]] std::optional<std::string> encode(const PixelBuffer& frame, double quality);

// The picture in a JPEG file's bytes as a BGRA frame of the picture's size; null when the bytes
// are not a picture the decoder accepts.
[[nodiscard]] std::shared_ptr<PixelBuffer> decode(std::string_view bytes);

}  // namespace JpegImage

}  // namespace velmora::platform
