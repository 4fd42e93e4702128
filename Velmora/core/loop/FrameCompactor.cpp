#include "Velmora/core/loop/FrameCompactor.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <opencv2/core.hpp>

#include <cstring>

namespace velmora {

namespace {

bool isJpegFormat(AVPixelFormat format) {
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
           format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P ||
           format == AV_PIX_FMT_YUVJ411P;
}

// Copies rows of bytes between planes of possibly different strides.
void copyPlane(const std::uint8_t* from, int fromStride, std::uint8_t* to, int toStride,
               int rowBytes, int rows) {
    for (int y = 0; y < rows; ++y) {
        std::memcpy(to + static_cast<std::ptrdiff_t>(y) * toStride,
                    from + static_cast<std::ptrdiff_t>(y) * fromStride,
                    static_cast<std::size_t>(rowBytes));
    }
}

}  // namespace

void FrameCompactor::ContextFreer::operator()(SwsContext* context) const {
    sws_freeContext(context);
}

FrameCompactor::FrameCompactor(int width, int height, int rotationDegrees)
    : width_(width), height_(height), rotationDegrees_(rotationDegrees) {}

FrameCompactor::~FrameCompactor() = default;

std::shared_ptr<CompactFrame> FrameCompactor::compact(const platform::ImageView& picture) {
    if (!picture.hasPixels()) {
        return nullptr;
    }
    const auto format = static_cast<AVPixelFormat>(picture.format);
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    if (descriptor == nullptr) {
        return nullptr;
    }
    const bool rgb = (descriptor->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    const int colorSpace = rgb ? AVCOL_SPC_BT709 : picture.colorSpace;
    const bool fullRange = !rgb && (picture.fullRange || isJpegFormat(format));

    const bool quarterTurn = rotationDegrees_ == 90 || rotationDegrees_ == 270;
    const int unturnedWidth = quarterTurn ? height_ : width_;
    const int unturnedHeight = quarterTurn ? width_ : height_;
    auto unturned = obtain(unturnedWidth, unturnedHeight, colorSpace, fullRange);
    if (!unturned || !convert(picture, rgb, *unturned)) {
        return nullptr;
    }
    if (rotationDegrees_ != 90 && rotationDegrees_ != 180 && rotationDegrees_ != 270) {
        return unturned;
    }
    auto upright = obtain(width_, height_, colorSpace, fullRange);
    if (!upright) {
        return nullptr;
    }
    const int turn = rotationDegrees_ == 90    ? cv::ROTATE_90_CLOCKWISE
                     : rotationDegrees_ == 180 ? cv::ROTATE_180
                                               : cv::ROTATE_90_COUNTERCLOCKWISE;
    try {
        for (int i = 0; i < 3; ++i) {
            const int shift = i == 0 ? 0 : 1;
            const cv::Mat from(unturnedHeight >> shift, unturnedWidth >> shift, CV_8UC1,
                               unturned->plane(i), static_cast<std::size_t>(unturned->stride(i)));
            cv::Mat to(height_ >> shift, width_ >> shift, CV_8UC1, upright->plane(i),
                       static_cast<std::size_t>(upright->stride(i)));
            cv::rotate(from, to, turn);
        }
    } catch (const cv::Exception&) {
        return nullptr;
    }
    recycle({std::move(unturned)});
    return upright;
}

void FrameCompactor::recycle(std::vector<std::shared_ptr<CompactFrame>> frames) {
    for (auto& frame : frames) {
        if (frame && frame.use_count() == 1) {
            recycled_.push_back(std::move(frame));
        }
    }
}

std::shared_ptr<CompactFrame> FrameCompactor::obtain(int width, int height, int colorSpace,
                                                     bool fullRange) {
    for (auto it = recycled_.begin(); it != recycled_.end(); ++it) {
        const platform::ImageView view = (*it)->view();
        if (view.width == width && view.height == height && view.colorSpace == colorSpace &&
            view.fullRange == fullRange) {
            auto frame = std::move(*it);
            recycled_.erase(it);
            return frame;
        }
    }
    return CompactFrame::allocate(width, height, colorSpace, fullRange);
}

bool FrameCompactor::convert(const platform::ImageView& picture, bool rgb, CompactFrame& into) {
    const auto format = static_cast<AVPixelFormat>(picture.format);
    if (format == AV_PIX_FMT_YUV420P && picture.width == into.width() &&
        picture.height == into.height()) {
        for (int i = 0; i < 3; ++i) {
            const int shift = i == 0 ? 0 : 1;
            copyPlane(picture.planes[i], picture.strides[i], into.plane(i), into.stride(i),
                      into.width() >> shift, into.height() >> shift);
        }
        return true;
    }
    const bool fullRange = into.view().fullRange;
    if (!context_ || sourceWidth_ != picture.width || sourceHeight_ != picture.height ||
        sourceFormat_ != picture.format || sourceFullRange_ != fullRange) {
        context_.reset(sws_getContext(picture.width, picture.height, format, into.width(),
                                      into.height(), AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                                      nullptr, nullptr));
        if (!context_) {
            return false;
        }
        // Keep the range of a YUV source; an RGB source becomes BT.709 limited range.
        const int* table = sws_getCoefficients(
            into.view().colorSpace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
        const int range = fullRange ? 1 : 0;
        if (sws_setColorspaceDetails(context_.get(), table, rgb ? 1 : range, table, range, 0,
                                     1 << 16, 1 << 16) < 0) {
            context_.reset();
            return false;
        }
        sourceWidth_ = picture.width;
        sourceHeight_ = picture.height;
        sourceFormat_ = picture.format;
        sourceFullRange_ = fullRange;
    }
    std::uint8_t* planes[4] = {into.plane(0), into.plane(1), into.plane(2), nullptr};
    const int strides[4] = {into.stride(0), into.stride(1), into.stride(2), 0};
    return sws_scale(context_.get(), picture.planes, picture.strides, 0, picture.height, planes,
                     strides) == into.height();
}

}  // namespace velmora
