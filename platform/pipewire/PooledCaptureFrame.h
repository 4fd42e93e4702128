#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "platform/CameraSystem.h"
#include "platform/FrameMemory.h"
#include "platform/ImageView.h"
#include "platform/pipewire/CameraFrameConverter.h"

struct spa_buffer;

namespace velmora::platform {

// One captured frame in a capture session's own memory: the bytes as the camera delivered them
// (every plane one after the other, then zeroed padding, as libavcodec reads past an MJPEG frame's
// end) and, for a raw frame, its picture as a view of them. The session's data thread writes it
// while nobody else holds it; once handed out it is only read.
struct PooledCaptureFrame final : CapturedFrame {
    PooledCaptureFrame(const CameraFrameFormat& f, std::size_t capacityBytes);

    [[nodiscard]] int width() const override { return format.width; }
    [[nodiscard]] int height() const override { return format.height; }
    void read(const std::function<void(const ImageView&)>& reader) const override;

    // Copies the buffer's planes in; false when the buffer is unmapped, flagged corrupt,
    // inconsistent or too large. Allocates nothing.
    bool copy(const spa_buffer& buffer);

    const CameraFrameFormat format;
    const std::size_t capacity;
    const FrameMemory::Block bytes;  // null when there was no memory
    CameraFrameBytes frame;
    std::optional<ImageView> view;  // raw frames
};

}  // namespace velmora::platform
