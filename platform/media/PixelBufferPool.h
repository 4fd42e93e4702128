#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/PixelBuffer.h"

namespace velmora::platform {

// A pool of same-size BGRA frames. It creates minimumCount frames at its first use (a pool never
// used costs no memory), hands out a frame
// nobody else holds any more, and grows past minimumCount only up to allocationThreshold frames;
// beyond that take() returns null (the caller drops its frame). New frames are neutral-filled; a
// recycled frame keeps its old pixels (callers overwrite the whole frame).
//
// Any thread.
class PixelBufferPool {
public:
    PixelBufferPool(int width, int height, std::size_t minimumCount,
                    std::size_t allocationThreshold);

    [[nodiscard]] std::shared_ptr<PixelBuffer> take();
    // Makes the minimum now (if no use made it yet), so that a thread that must not wait for
    // memory finds the frames ready.
    void prepare();

    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    // Frames the pool owns (in use or free).
    [[nodiscard]] std::size_t size() const;

private:
    void makeMinimum();  // under mutex_

    const int width_;
    const int height_;
    const std::size_t minimumCount_;
    const std::size_t allocationThreshold_;
    mutable std::mutex mutex_;  // guards buffers_ and madeMinimum_
    bool madeMinimum_ = false;
    std::vector<std::shared_ptr<PixelBuffer>> buffers_;
};

}  // namespace velmora::platform
