#pragma once

#include <memory>

#include "platform/CameraSystem.h"
#include "platform/ImageView.h"

struct AVFrame;

namespace velmora::platform {

// One decoded picture, reference-counted (it owns an AVFrame reference, so the decoder does not
// reuse its buffers while anyone holds it). Read-only once made. As a CapturedFrame it can go to
// the virtual camera as it is, to be converted straight into the buffer that goes out.
// Any thread.
class VideoFrame final : public CapturedFrame {
public:
    // Takes a new reference to frame's buffers; null when frame is null or has no picture.
    static std::shared_ptr<VideoFrame> referencing(const AVFrame* frame, double timeSeconds);
    ~VideoFrame() override;

    VideoFrame(const VideoFrame&) = delete;
    VideoFrame& operator=(const VideoFrame&) = delete;

    [[nodiscard]] ImageView view() const;
    [[nodiscard]] int width() const override;
    [[nodiscard]] int height() const override;
    void read(const std::function<void(const ImageView&)>& reader) const override;
    [[nodiscard]] double timeSeconds() const { return timeSeconds_; }
    [[nodiscard]] const AVFrame* raw() const { return frame_; }

private:
    VideoFrame(AVFrame* frame, double timeSeconds) : frame_(frame), timeSeconds_(timeSeconds) {}

    AVFrame* frame_;
    double timeSeconds_;
};

}  // namespace velmora::platform
