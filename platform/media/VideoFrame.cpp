/*
 * Wraps a decoded AVFrame in a shared, read-only VideoFrame that holds its own reference to the
 * frame's buffers. It describes those buffers as an ImageView carrying the frame's colour space
 * and range.
 */
#include "platform/media/VideoFrame.h"

#include "platform/media/FFmpegHandles.h"
#include "platform/media/PixelFormats.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <new>

namespace velmora::platform {

std::shared_ptr<VideoFrame> VideoFrame::referencing(const AVFrame* frame, double timeSeconds,
                                                    int rotationDegrees) {
    if (frame == nullptr || frame->data[0] == nullptr || frame->width <= 0 || frame->height <= 0) {
        return nullptr;
    }
    AVFrame* copy = av_frame_alloc();
    if (copy == nullptr) {
        return nullptr;
    }
    // Takes a reference to the frame's buffers so they outlive the decoder's frame; the destructor
    // drops it again with av_frame_free.
    if (av_frame_ref(copy, frame) < 0) {
        av_frame_free(&copy);
        return nullptr;
    }
    // The constructor is private, so make_shared cannot reach it.
    std::shared_ptr<VideoFrame> result(new (std::nothrow)
                                           VideoFrame(copy, timeSeconds, rotationDegrees));
    // The nothrow new yields null instead of throwing; the reference just taken then belongs to no
    // VideoFrame, so it is released here.
    if (!result) {
        av_frame_free(&copy);
    }
    return result;
}

VideoFrame::~VideoFrame() {
    av_frame_free(&frame_);
}

ImageView VideoFrame::view() const {
    ImageView view = planesOf(*frame_);
    view.colorSpace = frame_->colorspace;
    // The JPEG pixel formats carry full-range samples even when the frame's range is not tagged.
    view.fullRange = frame_->color_range == AVCOL_RANGE_JPEG;
    view.fullRange = PixelFormats::isFullRange(view);
    return view;
}

int VideoFrame::width() const {
    return frame_->width;
}

int VideoFrame::height() const {
    return frame_->height;
}

void VideoFrame::read(const std::function<void(const ImageView&)>& reader) const {
    reader(view());
}

}  // namespace velmora::platform
