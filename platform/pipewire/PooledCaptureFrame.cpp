/*
 * Copies a captured buffer's planes back to back into one block allocated ahead of time, noting
 * each plane's offset, size and stride in frame, then zeroes the converter's input padding after
 * the last plane. read() passes the raw picture view to the reader only when one has been set.
 */
#include "platform/pipewire/PooledCaptureFrame.h"

#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <spa/buffer/buffer.h>
#pragma GCC diagnostic pop

namespace velmora::platform {

PooledCaptureFrame::PooledCaptureFrame(const CameraFrameFormat& f, std::size_t capacityBytes)
    : format(f),
      capacity(capacityBytes),
      // Not initialised: each frame writes what it reads, its padding included.
      bytes(FrameMemory::allocate(capacityBytes + CameraFrameConverter::kInputPadding)) {
    // frame.data points into bytes for the frame's whole life, so copy() only fills in offsets and
    // sizes.
    frame.data = bytes.get();
}

void PooledCaptureFrame::read(const std::function<void(const ImageView&)>& reader) const {
    if (view) {
        reader(*view);
    }
}

bool PooledCaptureFrame::copy(const spa_buffer& buffer) {
    const std::uint32_t planes = buffer.n_datas;
    // A buffer with no planes, or with more than four, is refused before any plane is read.
    if (planes == 0 || planes > 4) {
        return false;
    }
    std::size_t used = 0;
    for (std::uint32_t i = 0; i < planes; ++i) {
        const spa_data& data = buffer.datas[i];
        if (data.data == nullptr || data.chunk == nullptr ||
            (data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0) {
            return false;
        }
        const std::size_t offset = data.chunk->offset;
        const std::size_t size = data.chunk->size;
        // The checks use subtraction so no sum can overflow: with maxsize 100 and offset 40, size
        // may be at most 60, and it must also fit in the capacity left by earlier planes.
        if (offset > data.maxsize || size > data.maxsize - offset || size > capacity - used) {
            return false;
        }
        std::memcpy(bytes.get() + used, static_cast<const std::uint8_t*>(data.data) + offset, size);
        frame.offsets[i] = used;
        frame.sizes[i] = size;
        frame.strides[i] = data.chunk->stride;
        used += size;
    }
    // A buffer whose chunks are all empty is not a frame.
    if (used == 0) {
        return false;
    }
    // This always fits: used never exceeds capacity, and the block was allocated as capacity plus
    // padding.
    std::memset(bytes.get() + used, 0, CameraFrameConverter::kInputPadding);
    frame.size = used;
    frame.planeCount = int(planes);
    return true;
}

}  // namespace velmora::platform
