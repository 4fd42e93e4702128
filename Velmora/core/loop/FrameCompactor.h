#pragma once

#include <memory>
#include <vector>

#include "Velmora/core/loop/CompactFrame.h"
#include "platform/ImageView.h"
#include "platform/media/Yuv420Scaler.h"

namespace velmora {

// Turns decoded pictures of a movie into upright CompactFrames of one size: each picture is
// converted to yuv420p and scaled to the size before its turn, then turned clockwise by the
// movie's display rotation. The YUV matrix and range of a YUV picture are kept (RGB pictures
// become BT.709 limited-range YUV), so that a writer converting the frame later sees its true
// colours. A yuv420p picture that needs neither scaling nor a turn is copied as it is.
//
// Not shared between threads: its scaler caches the conversion per source geometry.
class FrameCompactor {
public:
    // Frames of width × height (even, positive) from pictures that must be turned clockwise by
    // rotationDegrees (0, 90, 180 or 270) to be upright.
    FrameCompactor(int width, int height, int rotationDegrees);
    ~FrameCompactor();

    FrameCompactor(const FrameCompactor&) = delete;
    FrameCompactor& operator=(const FrameCompactor&) = delete;

    // The upright compact copy of picture; null when it cannot be converted or memory runs out.
    [[nodiscard]] std::shared_ptr<CompactFrame> compact(const platform::ImageView& picture);

    // Takes frames back that nobody else holds any more, so that the next compact() calls write
    // into their memory instead of fresh memory the system must map in and clear.
    void recycle(std::vector<std::shared_ptr<CompactFrame>> frames);

private:
    [[nodiscard]] bool convert(const platform::ImageView& picture, CompactFrame& into);
    // A recycled frame of that size and those colour tags, else a new one.
    [[nodiscard]] std::shared_ptr<CompactFrame> obtain(int width, int height, int colorSpace,
                                                       bool fullRange);

    int width_;
    int height_;
    int rotationDegrees_;
    platform::Yuv420Scaler scaler_;
    std::vector<std::shared_ptr<CompactFrame>> recycled_;
};

}  // namespace velmora
