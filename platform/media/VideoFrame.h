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
    // rotationDegrees: the display rotation of the movie it comes from (see DisplayRotation).
    static std::shared_ptr<VideoFrame> referencing(const AVFrame* frame, double timeSeconds,
                                                   int rotationDegrees = 0);
    ~VideoFrame() override;

    VideoFrame(const VideoFrame&) = delete;
    VideoFrame& operator=(const VideoFrame&) = delete;

    [[nodiscard]] ImageView view() const;
    [[nodiscard]] int width() const override;
    [[nodiscard]] int height() const override;
    void read(const std::function<void(const ImageView&)>& reader) const override;
    [[nodiscard]] double timeSeconds() const { return timeSeconds_; }
    // How far the picture is turned clockwise to be shown as meant (0, 90, 180 or 270 degrees):
    // its movie's display rotation. The pixels stay as coded; whoever shows them turns them.
    [[nodiscard]] int rotationDegrees() const { return rotationDegrees_; }
    [[nodiscard]] const AVFrame* raw() const { return frame_; }

private:
    VideoFrame(AVFrame* frame, double timeSeconds, int rotationDegrees)
        : frame_(frame), timeSeconds_(timeSeconds), rotationDegrees_(rotationDegrees) {}

    AVFrame* frame_;
    double timeSeconds_;
    int rotationDegrees_;
};

}  // namespace velmora::platform
