/*
 * Allocates one packed yuv420p buffer per picture and maps each plane index to its place in that
 * buffer.
 */
#include "Velmora/core/loop/CompactFrame.h"

#include <new>

namespace velmora {

std::shared_ptr<CompactFrame> CompactFrame::allocate(int width, int height, int colorSpace,
                                                     bool fullRange) {
    // Odd sizes are refused because the chroma planes are half the size each way; a width of 5
    // would have no whole chroma column.
    if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0) {
        return nullptr;
    }
    // A failed new becomes a null frame instead of an exception.
    try {
        return std::shared_ptr<CompactFrame>(
            new CompactFrame(width, height, colorSpace, fullRange));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

CompactFrame::CompactFrame(int width, int height, int colorSpace, bool fullRange)
    : width_(width),
      height_(height),
      colorSpace_(colorSpace),
      fullRange_(fullRange),
      size_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3 / 2) {
    // Default-initialised: every sample is written by the maker, so zeroing would be wasted.
    samples_.reset(new std::uint8_t[size_]);
}

std::size_t CompactFrame::offset(int index) const {
    const std::size_t luma = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    // For a 4×2 picture the planes start at 0, 8 and 10.
    return index == 0 ? 0 : luma + static_cast<std::size_t>(index - 1) * (luma / 4);
}

std::uint8_t* CompactFrame::plane(int index) {
    return samples_.get() + offset(index);
}

platform::ImageView CompactFrame::view() const {
    platform::ImageView view;
    view.width = width_;
    view.height = height_;
    view.format = kFormatYUV420P;
    for (int i = 0; i < 3; ++i) {
        view.planes[i] = samples_.get() + offset(i);
        view.strides[i] = stride(i);
    }
    view.colorSpace = colorSpace_;
    view.fullRange = fullRange_;
    return view;
}

}  // namespace velmora
