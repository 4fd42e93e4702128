#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <shared_mutex>
#include <vector>

#include "platform/CameraSystem.h"
#include "platform/ImageView.h"
#include "platform/media/OutputPixels.h"

struct pw_buffer;

namespace velmora::platform {

struct VideoSourceBuffers;

// A picture written ahead into one of the graph's buffers (or, once the graph took that buffer
// away, into memory of its own). One of a few made with the node and handed out again and again.
// The fields after h are the buffers' mutex's; the view and the copy are guard's, held
// exclusively while the picture is written and while it moves out.
struct WrittenAheadFrame final : CapturedFrame {
    WrittenAheadFrame(const VideoSourceBuffers& buffers, int pictureWidth, int pictureHeight)
        : owner(&buffers), w(pictureWidth), h(pictureHeight) {}

    [[nodiscard]] int width() const override { return w; }
    [[nodiscard]] int height() const override { return h; }
    void read(const std::function<void(const ImageView&)>& reader) const override;

    // The graph takes the buffer away: the picture moves into memory of its own.
    void copyOut();

    const VideoSourceBuffers* const owner;
    const int w;
    const int h;
    mutable pw_buffer* buffer = nullptr;  // null once copied out
    OutputFormat format = OutputFormat::BGRA;
    std::size_t bytes = 0;
    mutable bool sent = false;      // queued to the clients
    mutable bool returned = false;  // and given back by them while still held
    mutable std::shared_mutex guard;
    ImageView view;
    std::vector<std::uint8_t> copy;
};

}  // namespace velmora::platform
