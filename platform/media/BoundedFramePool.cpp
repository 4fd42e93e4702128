/*
 * Hands out BGRA frames from one PixelBufferPool sized to each picture, shrinking an oversized
 * picture by aspect fit; a change of size replaces the pool.
 */
#include "platform/media/BoundedFramePool.h"

#include "platform/media/BGRAScaler.h"

namespace velmora::platform {

BoundedFramePool::BoundedFramePool(int maxWidth, int maxHeight, std::size_t minimumCount,
                                   std::size_t allocationThreshold)
    : maxWidth_(maxWidth),
      maxHeight_(maxHeight),
      minimumCount_(minimumCount),
      allocationThreshold_(allocationThreshold) {}

std::shared_ptr<PixelBuffer> BoundedFramePool::take(int width, int height) {
    // A picture over the bound on either axis is fitted inside it keeping its aspect, e.g. 3840 ×
    // 2160 into 1920 × 1920 gives 1920 × 1080.
    if (width > maxWidth_ || height > maxHeight_) {
        const auto fit = BGRAScaler::fit(width, height, maxWidth_, maxHeight_);
        width = fit.width;
        height = fit.height;
    }
    // The first call, or any new size, builds a fresh pool in place of the old one.
    if (!pool_ || pool_->width() != width || pool_->height() != height) {
        pool_.emplace(width, height, minimumCount_, allocationThreshold_);
    }
    return pool_->take();
}

}  // namespace velmora::platform
