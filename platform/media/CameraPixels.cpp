#include "platform/media/CameraPixels.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "platform/media/FFmpegHandles.h"
#include "platform/media/PixelFormats.h"

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::platform {

namespace {

// Pixels converted at a time on the matrix path: one row piece of planar 4:2:2 on the stack.
constexpr int kChunk = 1024;

// Of the formats canConvert() takes (PixelFormats' passthrough formats), the packed ones are
// 4:2:2 and the planar ones 4:2:0.
bool isPacked422(int format) {
    return PixelFormats::is(format, PixelFormats::Family::PackedYuv);
}

bool is420(int format) {
    return PixelFormats::is(format, PixelFormats::Family::PlanarYuv);
}

bool isFullRange(const ImageView& src) {
    return PixelFormats::isFullRange(src);
}

// Planes whose rows hold the picture: a luma row of width samples and chroma rows of half as many
// pairs (interleaved for NV12), rounded up.
bool has420Planes(const ImageView& src) {
    const int chromaWidth = (src.width + 1) / 2;
    if (src.strides[0] < src.width || src.planes[1] == nullptr) {
        return false;
    }
    if (src.format == AV_PIX_FMT_NV12) {
        return src.strides[1] >= chromaWidth * 2;
    }
    return src.planes[2] != nullptr && src.strides[1] >= chromaWidth &&
           src.strides[2] >= chromaWidth;
}

// BGRx to BGRA: every fourth byte becomes 0xFF.
void setAlphaRow(std::uint8_t* dst, const std::uint8_t* src, int pixels) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(std::int32_t(0xFF000000u));
    for (; x + 16 <= pixels; x += 16) {
        const auto* in = reinterpret_cast<const __m128i*>(src + 4 * x);
        auto* out = reinterpret_cast<__m128i*>(dst + 4 * x);
        const __m128i a = _mm_loadu_si128(in);
        const __m128i b = _mm_loadu_si128(in + 1);
        const __m128i c = _mm_loadu_si128(in + 2);
        const __m128i d = _mm_loadu_si128(in + 3);
        _mm_storeu_si128(out, _mm_or_si128(a, alpha));
        _mm_storeu_si128(out + 1, _mm_or_si128(b, alpha));
        _mm_storeu_si128(out + 2, _mm_or_si128(c, alpha));
        _mm_storeu_si128(out + 3, _mm_or_si128(d, alpha));
    }
#endif
    for (; x < pixels; ++x) {
        std::memcpy(dst + 4 * x, src + 4 * x, 3);
        dst[4 * x + 3] = 0xFF;
    }
}

// The picture's matrix and range (BT.709 when tagged so, else BT.601), as swscale would convert
// it. libyuv's "ARGB" is B, G, R, A in memory, alpha 0xFF. Its table for BT.709 at video levels
// caps the blue coefficient to fit eight bits and comes out up to 15 levels short on saturated
// blues, so canConvert() refuses that one; the others are within 3 levels of the exact conversion.
const libyuv::YuvConstants* matrixFor(const ImageView& src) {
    if (src.colorSpace == AVCOL_SPC_BT709) {
        return &libyuv::kYuvF709Constants;
    }
    return isFullRange(src) ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
}

// Planar 4:2:0 or NV12 in one pass; libyuv writes exactly width pixels a row.
bool yuv420(const ImageView& src, std::uint8_t* dst, int dstStride) {
    const libyuv::YuvConstants* matrix = matrixFor(src);
    const int result =
        src.format == AV_PIX_FMT_NV12
            ? libyuv::NV12ToARGBMatrix(src.planes[0], src.strides[0], src.planes[1], src.strides[1],
                                       dst, dstStride, matrix, src.width, src.height)
            : libyuv::I420ToARGBMatrix(src.planes[0], src.strides[0], src.planes[1], src.strides[1],
                                       src.planes[2], src.strides[2], dst, dstStride, matrix,
                                       src.width, src.height);
    return result == 0;
}

// Planar 4:2:0 in BT.709 at video levels, which libyuv cannot give exactly: swscale's same-size
// converter, set up as the BGRA scaler sets it up for such a picture, so that both give the same
// bytes. Each thread keeps the converter of the last size it converted: making one costs far more
// than a frame.
bool yuv420Bt709VideoRange(const ImageView& src, std::uint8_t* dst, int dstStride) {
    struct Converter {
        ScalerPtr context;
        int width = 0;
        int height = 0;
    };
    thread_local Converter converter;
    if (!converter.context || converter.width != src.width || converter.height != src.height) {
        converter.context.reset(sws_getContext(src.width, src.height, AV_PIX_FMT_YUV420P, src.width,
                                               src.height, AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR,
                                               nullptr, nullptr, nullptr));
        if (!converter.context) {
            converter.width = 0;
            return false;
        }
        changeColorspace(converter.context.get(), [](ScalerColorspace& details) {
            details.inverseTable = sws_getCoefficients(SWS_CS_ITU709);
            details.srcRange = 0;
        });
        converter.width = src.width;
        converter.height = src.height;
    }
    std::uint8_t* const outPlanes[4] = {dst, nullptr, nullptr, nullptr};
    const int outStrides[4] = {dstStride, 0, 0, 0};
    return sws_scale(converter.context.get(), src.planes, src.strides, 0, src.height, outPlanes,
                     outStrides) > 0;
}

// Whether the picture takes that route: swscale writes whole groups of eight pixels a row, so
// only widths it fills exactly, which keeps it inside the row it was given.
bool isBt709VideoRange420(const ImageView& src) {
    return src.format == AV_PIX_FMT_YUV420P && src.colorSpace == AVCOL_SPC_BT709 &&
           !src.fullRange && src.width % 8 == 0;
}

// Packed 4:2:2 with any matrix: each row piece is unpacked to planar on the stack, then converted.
bool packed422WithMatrix(const ImageView& src, std::uint8_t* dst, std::size_t dstStride) {
    alignas(64) std::uint8_t y[kChunk];
    alignas(64) std::uint8_t u[kChunk / 2];
    alignas(64) std::uint8_t v[kChunk / 2];
    const libyuv::YuvConstants* matrix = matrixFor(src);
    const bool yuyv = src.format == AV_PIX_FMT_YUYV422;
    for (int row = 0; row < src.height; ++row) {
        const std::uint8_t* in = src.planes[0] + std::size_t(src.strides[0]) * std::size_t(row);
        std::uint8_t* out = dst + dstStride * std::size_t(row);
        for (int x = 0; x < src.width; x += kChunk) {
            const int n = std::min(kChunk, src.width - x);
            const std::uint8_t* piece = in + std::size_t(x) * 2;
            if (yuyv) {
                libyuv::YUY2ToI422(piece, 0, y, 0, u, 0, v, 0, n, 1);
            } else {
                libyuv::UYVYToI422(piece, 0, y, 0, u, 0, v, 0, n, 1);
            }
            libyuv::I422ToARGBMatrix(y, 0, u, 0, v, 0, out + std::size_t(x) * 4, 0, matrix, n, 1);
        }
    }
    return true;
}

}  // namespace

bool CameraPixels::canConvert(const ImageView& src) {
    const PixelFormats::Format* format = PixelFormats::find(src.format);
    if (!src.hasPixels() || src.strides[0] <= 0 || format == nullptr ||
        !format->takes(PixelFormats::kPassthrough)) {
        return false;
    }
    switch (format->family) {
        case PixelFormats::Family::PackedRgb:
            return src.strides[0] >= src.width * format->bytesPerPixel;
        case PixelFormats::Family::PackedYuv:
            // The library's BT.709 at video levels saturates the blue coefficient (2.112 does not
            // fit its 8-bit fixed point) and is off by up to 15 levels: swscale's job.
            return src.width % 2 == 0 && src.strides[0] >= src.width * 2 &&
                   (src.colorSpace != AVCOL_SPC_BT709 || src.fullRange);
        case PixelFormats::Family::PlanarYuv:
            return has420Planes(src) && (src.colorSpace != AVCOL_SPC_BT709 || isFullRange(src) ||
                                         isBt709VideoRange420(src));
        case PixelFormats::Family::Compressed:
            break;
    }
    return false;
}

bool CameraPixels::toBGRA(const ImageView& src, std::uint8_t* dst, std::size_t dstStride) {
    if (dst == nullptr || !canConvert(src) || dstStride < std::size_t(src.width) * 4 ||
        dstStride > std::size_t(INT32_MAX)) {
        return false;
    }
    const int outStride = int(dstStride);
    switch (src.format) {
        case AV_PIX_FMT_BGRA:
            return libyuv::ARGBCopy(src.planes[0], src.strides[0], dst, outStride, src.width,
                                    src.height) == 0;
        case AV_PIX_FMT_BGR0:
            for (int row = 0; row < src.height; ++row) {
                setAlphaRow(dst + dstStride * std::size_t(row),
                            src.planes[0] + std::size_t(src.strides[0]) * std::size_t(row),
                            src.width);
            }
            return true;
        default:
            break;
    }
    if (is420(src.format)) {
        return isBt709VideoRange420(src) ? yuv420Bt709VideoRange(src, dst, outStride)
                                         : yuv420(src, dst, outStride);
    }
    // What most webcams send: BT.601 at video levels, converted directly.
    if (src.colorSpace != AVCOL_SPC_BT709 && !src.fullRange) {
        const int result = src.format == AV_PIX_FMT_YUYV422
                               ? libyuv::YUY2ToARGB(src.planes[0], src.strides[0], dst, outStride,
                                                    src.width, src.height)
                               : libyuv::UYVYToARGB(src.planes[0], src.strides[0], dst, outStride,
                                                    src.width, src.height);
        return result == 0;
    }
    return packed422WithMatrix(src, dst, dstStride);
}

double CameraPixels::meanLuma(const ImageView& src, int x, int y, int width, int height,
                              int samplesPerAxis) {
    const long long left = std::max<long long>(x, 0);
    const long long top = std::max<long long>(y, 0);
    const long long right = std::min<long long>(static_cast<long long>(x) + width, src.width);
    const long long bottom = std::min<long long>(static_cast<long long>(y) + height, src.height);
    if (!canConvert(src) || right <= left || bottom <= top || samplesPerAxis < 1) {
        return 0.0;
    }
    const int w = int(right - left);
    const int h = int(bottom - top);
    const int columnStep = std::max(w, samplesPerAxis) / samplesPerAxis;
    const int rowStep = std::max(h, samplesPerAxis) / samplesPerAxis;
    const bool packed = isPacked422(src.format);
    const bool planar = is420(src.format);
    const bool fullRange = isFullRange(src);
    // Where a pixel's luma (or its blue byte) lies relative to the start of its pixel pair.
    const int lumaOffset = src.format == AV_PIX_FMT_UYVY422 ? 1 : 0;
    double sum = 0.0;
    long samples = 0;
    for (int row = int(top); row < int(bottom); row += rowStep) {
        const std::uint8_t* line = src.planes[0] + std::size_t(src.strides[0]) * std::size_t(row);
        for (int column = int(left); column < int(right); column += columnStep) {
            if (packed || planar) {
                const std::size_t offset = packed
                                               ? std::size_t(column) * 2 + std::size_t(lumaOffset)
                                               : std::size_t(column);
                const double luma = line[offset];
                sum += fullRange ? luma : std::clamp((luma - 16.0) * 255.0 / 219.0, 0.0, 255.0);
            } else {
                const std::uint8_t* pixel = line + std::size_t(column) * 4;
                sum += 0.114 * pixel[0] + 0.587 * pixel[1] + 0.299 * pixel[2];
            }
            ++samples;
        }
    }
    return samples == 0 ? 0.0 : sum / double(samples);
}

}  // namespace velmora::platform
