/*
 * Builds and frees a frame's pixel memory: create() pads each row to kRowAlignment bytes, checks
 * the size, allocates aligned memory, prefaults it and paints every pixel; the destructor frees
 * it.
 */
#include "platform/PixelBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

#include "platform/FrameMemory.h"

namespace velmora::platform {

std::shared_ptr<PixelBuffer> PixelBuffer::create(int width, int height, std::uint32_t bgra) {
    if (width < 0 || height < 0) {
        return nullptr;
    }
    // Rounds width * 4 up to a multiple of 64, e.g. width 100 gives 400 bytes, padded to 448.
    const std::size_t rowBytes =
        (std::size_t(width) * 4 + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    // Rejects sizes whose total would overflow size_t; height 0 skips the division.
    if (height > 0 && rowBytes > std::numeric_limits<std::size_t>::max() / std::size_t(height)) {
        return nullptr;
    }
    std::uint8_t* data = nullptr;
    const std::size_t total = rowBytes * std::size_t(height);
    // Zero width or height leaves data null and allocates nothing.
    if (total > 0) {
        data = static_cast<std::uint8_t*>(std::aligned_alloc(kRowAlignment, total));
        if (data == nullptr) {
            return nullptr;
        }
        // Mapped in up front: about half the cost of a frame's first write.
        FrameMemory::prefault(data, total);
    }
    std::shared_ptr<PixelBuffer> buffer(new (std::nothrow)
                                            PixelBuffer(width, height, rowBytes, data));
    if (!buffer) {
        // No object owns data yet, so it is freed here.
        std::free(data);
        return nullptr;
    }
    buffer->fill(bgra);
    return buffer;
}

PixelBuffer::PixelBuffer(int width, int height, std::size_t bytesPerRow, std::uint8_t* data)
    : width_(width), height_(height), bytesPerRow_(bytesPerRow), data_(data) {}

PixelBuffer::~PixelBuffer() {
    std::free(data_);
}

void PixelBuffer::fill(std::uint32_t bgra) {
    for (int y = 0; y < height_; ++y) {
        // Writes width_ words per row; the row's padding bytes stay unset.
        std::fill_n(reinterpret_cast<std::uint32_t*>(row(y)), width_, bgra);
    }
}

}  // namespace velmora::platform
