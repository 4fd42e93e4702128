#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/PixelBuffer.h"

namespace velmora {

// The hand-over of frames from a producer thread to the thread that shows them, where the latest
// frame wins: put() replaces whatever frame still waits and wakes the consumer only when no
// wake-up is pending, so a slow consumer gets one wake-up and the newest frame, never a backlog.
// put() holds the slot's lock for a pointer swap and the wake call only, so the producer never
// waits for the consumer's work.
//
// put() from any thread; take() and close() from the consumer's thread.
class FrameSlot {
public:
    // wake must return at once (it posts an event to the consumer's thread).
    explicit FrameSlot(std::function<void()> wake);

    FrameSlot(const FrameSlot&) = delete;
    FrameSlot& operator=(const FrameSlot&) = delete;

    // Any thread. A null frame means "no picture any more".
    void put(std::shared_ptr<const platform::PixelBuffer> frame);

    // The newest frame put since the last take(), or none when nothing was put since; re-arms the
    // wake-up.
    [[nodiscard]] std::optional<std::shared_ptr<const platform::PixelBuffer>> take();

    // No wake-up starts after close() returns; later frames are kept but nobody is told.
    void close();

private:
    std::mutex lock_;  // guards the fields below
    std::function<void()> wake_;
    std::optional<std::shared_ptr<const platform::PixelBuffer>> waiting_;
    bool wakePending_ = false;
};

}  // namespace velmora
