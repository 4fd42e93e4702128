/*
 * Turns each decoded picture into an upright yuv420p frame of the output size, in two steps when
 * the movie is rotated: scale into a frame of the unturned size, then turn each plane into a
 * second frame. Frames come from a pool: obtain reuses a recycled frame of matching size and
 * colour tags, and recycle takes back frames no one else holds. The unturned intermediate goes
 * back to the pool as soon as it has been turned, so the next picture reuses it.
 */
#include "Velmora/core/loop/FrameCompactor.h"

#include "platform/media/DisplayRotation.h"

namespace velmora {

FrameCompactor::FrameCompactor(int width, int height, int rotationDegrees)
    : width_(width), height_(height), rotationDegrees_(rotationDegrees) {}

FrameCompactor::~FrameCompactor() = default;

std::shared_ptr<CompactFrame> FrameCompactor::compact(const platform::ImageView& picture) {
    if (!picture.hasPixels()) {
        return nullptr;
    }
    const auto tags = platform::Yuv420Scaler::tagsFor(picture);
    if (!tags) {
        return nullptr;
    }
    const int colorSpace = tags->colorSpace;
    const bool fullRange = tags->fullRange;

    // A quarter turn swaps the sides: for a 1080 × 1920 output at 90°, the picture is first scaled
    // to 1920 × 1080.
    const bool quarterTurn = platform::DisplayRotation::swapsSides(rotationDegrees_);
    const int unturnedWidth = quarterTurn ? height_ : width_;
    const int unturnedHeight = quarterTurn ? width_ : height_;
    auto unturned = obtain(unturnedWidth, unturnedHeight, colorSpace, fullRange);
    if (!unturned || !convert(picture, *unturned)) {
        return nullptr;
    }
    if (!platform::DisplayRotation::turns(rotationDegrees_)) {
        return unturned;
    }
    auto upright = obtain(width_, height_, colorSpace, fullRange);
    if (!upright) {
        return nullptr;
    }
    for (int i = 0; i < 3; ++i) {
        // Plane 0 is luma at full size; in yuv420 the two chroma planes have half the width and
        // height, e.g. 960 × 540 for 1920 × 1080.
        const int shift = i == 0 ? 0 : 1;
        if (!platform::DisplayRotation::turn(unturned->plane(i), unturned->stride(i),
                                             unturnedWidth >> shift, unturnedHeight >> shift,
                                             upright->plane(i), upright->stride(i),
                                             rotationDegrees_, 1)) {
            return nullptr;
        }
    }
    // Only this function holds the intermediate, so its use count is 1 and recycle keeps it.
    recycle({std::move(unturned)});
    return upright;
}

void FrameCompactor::recycle(std::vector<std::shared_ptr<CompactFrame>> frames) {
    for (auto& frame : frames) {
        // A frame still held elsewhere is left alone, so the pool never hands out memory another
        // holder still reads.
        if (frame && frame.use_count() == 1) {
            recycled_.push_back(std::move(frame));
        }
    }
}

std::shared_ptr<CompactFrame> FrameCompactor::obtain(int width, int height, int colorSpace,
                                                     bool fullRange) {
    for (auto it = recycled_.begin(); it != recycled_.end(); ++it) {
        const platform::ImageView view = (*it)->view();
        if (view.width == width && view.height == height && view.colorSpace == colorSpace &&
            view.fullRange == fullRange) {
            auto frame = std::move(*it);
            recycled_.erase(it);
            return frame;
        }
    }
    return CompactFrame::allocate(width, height, colorSpace, fullRange);
}

bool FrameCompactor::convert(const platform::ImageView& picture, CompactFrame& into) {
    const platform::ImageView view = into.view();
    platform::Yuv420Scaler::Target target;
    for (int i = 0; i < 3; ++i) {
        target.planes[i] = into.plane(i);
        target.strides[i] = into.stride(i);
    }
    target.width = into.width();
    target.height = into.height();
    // The frame's own tags, which obtain matched to the picture, tell the scaler which YUV matrix
    // and range to write.
    target.tags = {view.colorSpace, view.fullRange};
    return scaler_.scale(picture, target);
}

}  // namespace velmora
