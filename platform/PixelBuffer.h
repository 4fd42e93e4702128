#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace velmora::platform {

// One 32-bit BGRA frame (bytes blue, green, red, alpha) with rows aligned to kRowAlignment bytes.
// Shared between queues as std::shared_ptr; the pixels are written only by the producer before it
// hands the frame on. A frame of zero size has no pixel memory (data() is null).
class PixelBuffer {
public:
    static constexpr std::size_t kRowAlignment = 64;

    // A new frame filled with one colour (by default the neutral fill 0x18, 0x18, 0x18, 0xFF).
    // Returns null when the size is negative or too large to allocate.
    static std::shared_ptr<PixelBuffer> create(int width, int height,
                                               std::uint32_t bgra = kNeutralFill);

    // B, G, R, A = 0x18, 0x18, 0x18, 0xFF as one little-endian word.
    static constexpr std::uint32_t kNeutralFill = 0xFF181818u;

    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;
    ~PixelBuffer();

    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    [[nodiscard]] std::size_t bytesPerRow() const { return bytesPerRow_; }
    [[nodiscard]] std::uint8_t* data() { return data_; }
    [[nodiscard]] const std::uint8_t* data() const { return data_; }
    [[nodiscard]] std::uint8_t* row(int y) { return data_ + bytesPerRow_ * std::size_t(y); }
    [[nodiscard]] const std::uint8_t* row(int y) const {
        return data_ + bytesPerRow_ * std::size_t(y);
    }

    void fill(std::uint32_t bgra);

private:
    PixelBuffer(int width, int height, std::size_t bytesPerRow, std::uint8_t* data);

    int width_;
    int height_;
    std::size_t bytesPerRow_;
    std::uint8_t* data_;
};

}  // namespace velmora::platform
