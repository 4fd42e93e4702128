#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>

#include "platform/pipewire/CameraFrameConverter.h"
#include "platform/pipewire/InPlaceShared.h"
#include "platform/pipewire/PooledCaptureFrame.h"

namespace velmora::platform {

// A capture session's frames of one negotiated format, sized for the largest buffer PipeWire
// gave: made on the loop thread as the data thread first finds none free (that frame is dropped,
// like a late one), at most kMaxFrames, so that the data thread only takes and fills them and no
// more are resident than the frames in flight need. A frame handed out is shared without
// allocating and comes back when its last holder lets go, on whichever thread that is; the pool
// stays until then.
struct CaptureFramePool : std::enable_shared_from_this<CaptureFramePool> {
    // Frames per stream: the one being written, the one waiting for the frame queue, and those a
    // captured-frame holder keeps (a camera feed's newest, and the one being judged, and up to
    // three the virtual camera has staged or is writing out).
    static constexpr std::size_t kMaxFrames = 6;

    CaptureFramePool(const CameraFrameFormat& f, std::size_t capacityBytes)
        : format(f), capacity(capacityBytes) {}

    // Loop thread: makes one more frame unless all are made.
    void grow();

    // Data thread: a frame nobody holds, or null while all are out; *wantsMore is set when none
    // was free and more may be made. Allocates nothing.
    [[nodiscard]] std::shared_ptr<PooledCaptureFrame> take(bool* wantsMore);

    const CameraFrameFormat format;
    const std::size_t capacity;
    std::array<SharedSlot<PooledCaptureFrame>, kMaxFrames> slots;
    std::atomic<std::size_t> made{0};  // slots up to this hold a frame; written by the loop thread
};

}  // namespace velmora::platform
