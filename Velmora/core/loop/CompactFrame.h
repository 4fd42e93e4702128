#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/ImageView.h"

namespace velmora {

// An owned picture in planar YUV 4:2:0 (yuv420p): the compact form in which the loop renderer
// keeps frames past the next read, at 1.5 bytes a pixel instead of BGRA's 4. The samples keep the
// YUV matrix and range of the picture they were made from. Width and height are even.
//
// Made by FrameCompactor; read-only once made. Any thread.
class CompactFrame {
public:
    // A picture of the given even, positive size with uninitialised samples; null when the size
    // is not even and positive or the memory cannot be had.
    static std::shared_ptr<CompactFrame> allocate(int width, int height, int colorSpace,
                                                  bool fullRange);

    CompactFrame(const CompactFrame&) = delete;
    CompactFrame& operator=(const CompactFrame&) = delete;

    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    [[nodiscard]] std::size_t byteSize() const { return size_; }

    // The picture as a view (format yuv420p, with its colour tags); valid while the frame lives.
    [[nodiscard]] platform::ImageView view() const;

    // Plane 0 is luma (width × height), planes 1 and 2 are the chroma (half size each way).
    [[nodiscard]] std::uint8_t* plane(int index);
    [[nodiscard]] int stride(int index) const { return index == 0 ? width_ : width_ / 2; }

    // AV_PIX_FMT_YUV420P, without FFmpeg's headers.
    static constexpr int kFormatYUV420P = 0;

private:
    CompactFrame(int width, int height, int colorSpace, bool fullRange);
    [[nodiscard]] std::size_t offset(int index) const;

    int width_;
    int height_;
    int colorSpace_;
    bool fullRange_;
    // Luma, then the two chroma planes, packed; left uninitialised until the maker writes them.
    std::unique_ptr<std::uint8_t[]> samples_;
    std::size_t size_;
};

}  // namespace velmora
