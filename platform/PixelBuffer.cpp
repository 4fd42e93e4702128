#include "platform/PixelBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

namespace velmora::platform {

namespace {

// Below this a frame's memory is not worth a system call.
constexpr std::size_t kPrefaultMinimum = std::size_t(1) << 20;

// Maps the pages of a new frame's memory in one system call, where the system can, rather than
// one page fault at a time as the first fill reaches them: about half the cost of a frame's first
// write. Only advice: where it is refused the fill faults the pages in as before.
void prefault(std::uint8_t* data, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
    static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / page * page;
    if (bytes >= kPrefaultMinimum && end > begin) {
        static_cast<void>(
            ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE));
    }
#else
    static_cast<void>(data);
    static_cast<void>(bytes);
#endif
}

}  // namespace

std::shared_ptr<PixelBuffer> PixelBuffer::create(int width, int height, std::uint32_t bgra) {
    if (width < 0 || height < 0) {
        return nullptr;
    }
    const std::size_t rowBytes =
        (std::size_t(width) * 4 + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    if (height > 0 && rowBytes > std::numeric_limits<std::size_t>::max() / std::size_t(height)) {
        return nullptr;
    }
    std::uint8_t* data = nullptr;
    const std::size_t total = rowBytes * std::size_t(height);
    if (total > 0) {
        data = static_cast<std::uint8_t*>(std::aligned_alloc(kRowAlignment, total));
        if (data == nullptr) {
            return nullptr;
        }
        prefault(data, total);
    }
    std::shared_ptr<PixelBuffer> buffer(new (std::nothrow)
                                            PixelBuffer(width, height, rowBytes, data));
    if (!buffer) {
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
        std::fill_n(reinterpret_cast<std::uint32_t*>(row(y)), width_, bgra);
    }
}

}  // namespace velmora::platform
