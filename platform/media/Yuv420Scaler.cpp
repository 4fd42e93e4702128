/*
 * Converts any picture FFmpeg knows into caller-owned yuv420p planes. A yuv420p source of the
 * target's size is copied row by row; anything else goes through a swscale context. prepare()
 * rebuilds that context only when the source size, format, target size or tags change. tagsFor()
 * gives the tags the caller must put in the target, and prepare() uses them to set the matrix and
 * both ranges.
 */
#include "platform/media/Yuv420Scaler.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstddef>
#include <cstring>

#include "platform/media/PixelFormats.h"

namespace velmora::platform {

namespace {

// An unknown format counts as not RGB, since there is no descriptor to carry the flag.
bool isRgb(int format) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    return descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_RGB) != 0;
}

// Copies rows of bytes between planes of possibly different strides.
void copyPlane(const std::uint8_t* from, int fromStride, std::uint8_t* to, int toStride,
               int rowBytes, int rows) {
    // Only rowBytes of each row are copied, so any padding past the row in either stride is left
    // untouched.
    for (int y = 0; y < rows; ++y) {
        std::memcpy(to + static_cast<std::ptrdiff_t>(y) * toStride,
                    from + static_cast<std::ptrdiff_t>(y) * fromStride,
                    static_cast<std::size_t>(rowBytes));
    }
}

}  // namespace

void Yuv420Scaler::ContextFreer::operator()(SwsContext* context) const {
    sws_freeContext(context);
}

Yuv420Scaler::Yuv420Scaler() = default;
Yuv420Scaler::~Yuv420Scaler() = default;

std::optional<Yuv420Scaler::Tags> Yuv420Scaler::tagsFor(const ImageView& picture) {
    const auto format = static_cast<AVPixelFormat>(picture.format);
    if (av_pix_fmt_desc_get(format) == nullptr) {
        return std::nullopt;
    }
    if (isRgb(picture.format)) {
        // RGB sources are always tagged BT.709 limited range, matching what prepare() makes of an
        // RGB source.
        return Tags{AVCOL_SPC_BT709, false};
    }
    return Tags{picture.colorSpace, PixelFormats::isFullRange(picture)};
}

bool Yuv420Scaler::scale(const ImageView& picture, const Target& target) {
    if (picture.format == AV_PIX_FMT_YUV420P && picture.width == target.width &&
        picture.height == target.height) {
        for (int i = 0; i < 3; ++i) {
            // The chroma planes are half size each way; for example, a 640 × 480 target copies 320
            // bytes from each of 240 rows per chroma plane.
            const int shift = i == 0 ? 0 : 1;
            copyPlane(picture.planes[i], picture.strides[i], target.planes[i], target.strides[i],
                      target.width >> shift, target.height >> shift);
        }
        return true;
    }
    if (!prepare({picture.width, picture.height, picture.format, target.width, target.height,
                  target.tags})) {
        return false;
    }
    std::uint8_t* planes[4] = {target.planes[0], target.planes[1], target.planes[2], nullptr};
    const int strides[4] = {target.strides[0], target.strides[1], target.strides[2], 0};
    // Success means swscale reported writing every target row.
    return sws_scale(context_.get(), picture.planes, picture.strides, 0, picture.height, planes,
                     strides) == target.height;
}

bool Yuv420Scaler::prepare(const Geometry& geometry) {
    if (context_ && geometry_ == geometry) {
        return true;
    }
    context_.reset(sws_getContext(geometry.sourceWidth, geometry.sourceHeight,
                                  static_cast<AVPixelFormat>(geometry.sourceFormat),
                                  geometry.targetWidth, geometry.targetHeight, AV_PIX_FMT_YUV420P,
                                  SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!context_) {
        return false;
    }
    // Keep the range of a YUV source; an RGB source becomes BT.709 limited range.
    const int* table = sws_getCoefficients(
        geometry.tags.colorSpace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
    const int range = geometry.tags.fullRange ? 1 : 0;
    // A value of 1 means full range here. RGB input is always read as full range, and the output
    // range follows the tags, which tagsFor() leaves limited for RGB.
    const int sourceRange = isRgb(geometry.sourceFormat) ? 1 : range;
    if (sws_setColorspaceDetails(context_.get(), table, sourceRange, table, range, 0, 1 << 16,
                                 1 << 16) < 0) {
        context_.reset();
        return false;
    }
    geometry_ = geometry;
    return true;
}

}  // namespace velmora::platform
