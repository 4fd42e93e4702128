#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "platform/PixelBuffer.h"
#include "platform/media/PixelBufferPool.h"

namespace velmora::platform {

// BGRA frames for a producer whose pictures keep their own aspect: a picture larger than the bound
// gets a frame scaled down to fit it, a smaller one a frame of its own size (never scaled up).
// The pool follows the picture size; frames still held elsewhere stay valid when it changes.
//
// Not thread-safe: the producer's queue owns it.
class BoundedFramePool {
public:
    BoundedFramePool(int maxWidth, int maxHeight, std::size_t minimumCount,
                     std::size_t allocationThreshold);

    // A frame for a picture of width × height; null when the pool is exhausted (the caller drops
    // its picture like a late one).
    [[nodiscard]] std::shared_ptr<PixelBuffer> take(int width, int height);
    // Lets the pooled frames go.
    void reset() { pool_.reset(); }

private:
    const int maxWidth_;
    const int maxHeight_;
    const std::size_t minimumCount_;
    const std::size_t allocationThreshold_;
    std::optional<PixelBufferPool> pool_;
};

}  // namespace velmora::platform
