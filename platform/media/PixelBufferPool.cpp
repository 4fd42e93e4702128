#include "platform/media/PixelBufferPool.h"

#include <atomic>

namespace velmora::platform {

PixelBufferPool::PixelBufferPool(int width, int height, std::size_t minimumCount,
                                 std::size_t allocationThreshold)
    : width_(width),
      height_(height),
      minimumCount_(minimumCount),
      allocationThreshold_(allocationThreshold) {}

void PixelBufferPool::prepare() {
    std::lock_guard lock(mutex_);
    makeMinimum();
}

void PixelBufferPool::makeMinimum() {
    if (madeMinimum_) {
        return;
    }
    // The first use makes the minimum, so a pool that is never used costs no memory.
    madeMinimum_ = true;
    buffers_.reserve(minimumCount_);
    for (std::size_t i = 0; i < minimumCount_; ++i) {
        auto buffer = PixelBuffer::create(width_, height_);
        if (!buffer) {
            break;
        }
        buffers_.push_back(std::move(buffer));
    }
}

std::shared_ptr<PixelBuffer> PixelBufferPool::take() {
    std::lock_guard lock(mutex_);
    makeMinimum();
    for (const auto& buffer : buffers_) {
        // Only the pool's own copies can raise a count of one, and they are made under mutex_,
        // so a frame seen here as free stays free until it is handed out.
        if (buffer.use_count() == 1) {
            // use_count() is a relaxed read: the fence makes the last holder's work on the pixels
            // (done before it dropped its reference) happen before our caller overwrites them.
            std::atomic_thread_fence(std::memory_order_acquire);
            return buffer;
        }
    }
    if (buffers_.size() >= allocationThreshold_) {
        return nullptr;
    }
    auto buffer = PixelBuffer::create(width_, height_);
    if (!buffer) {
        return nullptr;
    }
    buffers_.push_back(buffer);
    return buffer;
}

std::size_t PixelBufferPool::size() const {
    std::lock_guard lock(mutex_);
    return buffers_.size();
}

}  // namespace velmora::platform
