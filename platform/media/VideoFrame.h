#pragma once

#include <memory>

#include "platform/ImageView.h"

struct AVFrame;

namespace velmora::platform {

// One decoded picture, reference-counted (it owns an AVFrame reference). Read-only once made.
// Any thread.
class VideoFrame {
public:
    // Takes a new reference to frame's buffers; null when frame is null or has no picture.
    static std::shared_ptr<VideoFrame> referencing(const AVFrame* frame, double timeSeconds);
    ~VideoFrame();

    VideoFrame(const VideoFrame&) = delete;
    VideoFrame& operator=(const VideoFrame&) = delete;

    [[nodiscard]] ImageView view() const;
    [[nodiscard]] double timeSeconds() const { return timeSeconds_; }
    [[nodiscard]] const AVFrame* raw() const { return frame_; }

private:
    VideoFrame(AVFrame* frame, double timeSeconds) : frame_(frame), timeSeconds_(timeSeconds) {}

    AVFrame* frame_;
    double timeSeconds_;
};

}  // namespace velmora::platform
