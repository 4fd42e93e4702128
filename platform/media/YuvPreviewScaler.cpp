/*
 * Shrinks an even-sized YUV picture into a BGRA PixelBuffer in three steps. A yuv420p source is
 * read in place, while packed 4:2:2 and NV12 sources are first unpacked by libyuv into a full-size
 * I420 scratch buffer (full_). libyuv then box-filters that down to the destination size in a
 * second scratch buffer (small_). Finally CameraPixels converts the result to BGRA with the
 * source's matrix and range. Both scratch buffers are members reused across calls, so calls on one
 * scaler must not overlap.
 */
#include "platform/media/YuvPreviewScaler.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <libyuv/convert.h>
#include <libyuv/scale.h>

#include "platform/media/CameraPixels.h"
#include "platform/media/PixelFormats.h"

namespace velmora::platform {

namespace {

// 4:2:0 planes of width × height laid out back to back in bytes (resized to fit).
struct Planes {
    std::uint8_t* y;
    std::uint8_t* u;
    std::uint8_t* v;
    int lumaStride;
    int chromaStride;
};

// For example, 5 × 3 gives 3 × 2 chroma, so 15 + 2 × 6 = 27 bytes, with U at offset 15 and V at
// 21. The vector is only reallocated when that total changes.
Planes planesIn(std::vector<std::uint8_t>& bytes, int width, int height) {
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    const std::size_t luma = std::size_t(width) * std::size_t(height);
    const std::size_t chroma = std::size_t(chromaWidth) * std::size_t(chromaHeight);
    if (bytes.size() != luma + 2 * chroma) {
        bytes.assign(luma + 2 * chroma, 0);
    }
    std::uint8_t* base = bytes.data();
    return {base, base + luma, base + luma + chroma, width, chromaWidth};
}

}  // namespace

bool YuvPreviewScaler::canScale(const ImageView& src, int width, int height) {
    // Only even-sized sources are accepted, only scaled down or kept the same size, and only in
    // formats CameraPixels can convert.
    return PixelFormats::isYuv(src.format) && src.width % 2 == 0 && src.height % 2 == 0 &&
           width > 0 && height > 0 && width <= src.width && height <= src.height &&
           CameraPixels::canConvert(src);
}

bool YuvPreviewScaler::scale(const ImageView& picture, PixelBuffer& dst) {
    if (dst.data() == nullptr || !canScale(picture, dst.width(), dst.height())) {
        return false;
    }
    // The JPEG 4:2:0 format as plain 4:2:0 at full range.
    const ImageView src = PixelFormats::plain(picture);
    const int w = src.width;
    const int h = src.height;
    Planes in{};
    if (src.format == AV_PIX_FMT_YUV420P) {
        in = {const_cast<std::uint8_t*>(src.planes[0]), const_cast<std::uint8_t*>(src.planes[1]),
              const_cast<std::uint8_t*>(src.planes[2]), src.strides[0], src.strides[1]};
        // The planes are passed on with a single chroma stride, so the U and V strides have to
        // match.
        if (src.strides[1] != src.strides[2]) {
            return false;
        }
    } else {
        in = planesIn(full_, w, h);
        int done = -1;
        if (src.format == AV_PIX_FMT_YUYV422) {
            done = libyuv::YUY2ToI420(src.planes[0], src.strides[0], in.y, in.lumaStride, in.u,
                                      in.chromaStride, in.v, in.chromaStride, w, h);
        } else if (src.format == AV_PIX_FMT_UYVY422) {
            done = libyuv::UYVYToI420(src.planes[0], src.strides[0], in.y, in.lumaStride, in.u,
                                      in.chromaStride, in.v, in.chromaStride, w, h);
        } else {
            done = libyuv::NV12ToI420(src.planes[0], src.strides[0], src.planes[1], src.strides[1],
                                      in.y, in.lumaStride, in.u, in.chromaStride, in.v,
                                      in.chromaStride, w, h);
        }
        // libyuv returns 0 on success.
        if (done != 0) {
            return false;
        }
    }
    const Planes out = planesIn(small_, dst.width(), dst.height());
    if (libyuv::I420Scale(in.y, in.lumaStride, in.u, in.chromaStride, in.v, in.chromaStride, w, h,
                          out.y, out.lumaStride, out.u, out.chromaStride, out.v, out.chromaStride,
                          dst.width(), dst.height(), libyuv::kFilterBox) != 0) {
        return false;
    }
    ImageView scaled;
    scaled.width = dst.width();
    scaled.height = dst.height();
    scaled.format = AV_PIX_FMT_YUV420P;
    scaled.planes[0] = out.y;
    scaled.planes[1] = out.u;
    scaled.planes[2] = out.v;
    scaled.strides[0] = out.lumaStride;
    scaled.strides[1] = out.chromaStride;
    scaled.strides[2] = out.chromaStride;
    // The scaled picture keeps the source's matrix and range; after plain(), a JPEG-format source
    // counts as full range here.
    scaled.colorSpace = src.colorSpace;
    scaled.fullRange = src.fullRange;
    return CameraPixels::toBGRA(scaled, dst.data(), dst.bytesPerRow());
}

}  // namespace velmora::platform
