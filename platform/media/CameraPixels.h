#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ImageView.h"

namespace velmora::platform {

// Same-size conversions of the pictures cameras send and decoders give into BGRA rows, in one
// pass and without scratch memory: BGRA is copied, BGRx gets its alpha set, and packed 4:2:2 YUV
// (YUYV, UYVY) and 4:2:0 YUV (planar yuv420p and yuvj420p, NV12) are converted with the picture's
// matrix and range (BT.601, and BT.709 at full range, by libyuv's vectorised converters; planar
// BT.709 at video levels, what the program's own movies are, by swscale's same-size converter,
// which is exact there, where the width is a multiple of 8; packed BT.709 at video levels is left
// to the BGRA scaler). What a camera frame or a decoded clip picture needs when it is already of
// the output's size, so it can be written straight into the buffer that goes out; the BGRA scaler
// converts same-size 4:2:0 pictures here too, so both give the same pixels.
//
// Any thread; a thread that converts BT.709 video-range pictures keeps one swscale converter for
// the last size it converted.
struct CameraPixels {
    // Whether toBGRA() converts src: a supported format with pixels and planes whose rows hold
    // the picture and, for packed 4:2:2, an even width.
    [[nodiscard]] static bool canConvert(const ImageView& src);

    // Writes src (width × height pixels) as BGRA rows of dstStride bytes at dst, which must hold
    // src.height rows of at least src.width × 4 bytes. False (nothing written) when !canConvert.
    static bool toBGRA(const ImageView& src, std::uint8_t* dst, std::size_t dstStride);

    // Mean luminance (0.114 B + 0.587 G + 0.299 R, 0-255) of the region (x, y, width, height) of
    // src, clipped to the picture, sampled every max(size, samplesPerAxis) / samplesPerAxis pixels
    // along each axis from the region's corner (the clean-frame detector's grid); for YUV pictures
    // the luma samples brought to full range. 0 when nothing is sampled or canConvert is false.
    [[nodiscard]] static double meanLuma(const ImageView& src, int x, int y, int width, int height,
                                         int samplesPerAxis);
};

}  // namespace velmora::platform
