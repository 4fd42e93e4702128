/*
 * Hands captured frames from the session's threads to the owner's handlers on the frame queue.
 * Frames are passed in order, and only the newest waiting frame is kept. run copies the waiting
 * frames and handlers under mutex, calls the handlers without it, and then either posts job again
 * or clears pending under the same lock.
 */
#include "platform/pipewire/CaptureConsumer.h"

#include <optional>
#include <utility>

namespace velmora::platform {

void CaptureConsumer::run() {
    std::shared_ptr<PooledCaptureFrame> frame;
    std::shared_ptr<const CapturedFrame> written;
    std::shared_ptr<const CaptureSession::FrameHandler> frameHandler;
    std::shared_ptr<const CaptureSession::CapturedFrameHandler> capturedHandler;
    {
        // The handlers are called outside the lock, so the session can leave a newer frame while
        // they run.
        std::lock_guard lock(mutex);
        frame = std::move(waiting);
        written = std::move(waitingWritten);
        frameHandler = handler;
        capturedHandler = captured;
    }
    if (frame && alive.load(std::memory_order_acquire)) {
        deliver(std::move(frame), frameHandler.get(), capturedHandler.get());
    }
    if (written && capturedHandler && *capturedHandler && alive.load(std::memory_order_acquire)) {
        (*capturedHandler)(std::move(written));
    }
    // A frame that arrived while this ran found the job pending and posted nothing.
    SerialQueue* target = nullptr;
    {
        std::lock_guard lock(mutex);
        // pending is cleared under the same lock that producers check, so a frame left now is
        // never stranded with no job posted.
        if ((waiting || waitingWritten) && queue != nullptr &&
            alive.load(std::memory_order_acquire)) {
            target = queue;
        } else {
            pending = false;
        }
    }
    if (target != nullptr) {
        target->async(job);
    }
}

void CaptureConsumer::deliver(std::shared_ptr<PooledCaptureFrame> frame,
                              const CaptureSession::FrameHandler* frameHandler,
                              const CaptureSession::CapturedFrameHandler* capturedHandler) {
    // A raw frame that has a view goes whole to the captured-frame handler, which may keep it.
    if (frame->view && capturedHandler != nullptr && *capturedHandler) {
        (*capturedHandler)(std::move(frame));
        return;
    }
    if (frameHandler == nullptr || !*frameHandler) {
        return;
    }
    const std::optional<ImageView> view =
        frame->format.mjpeg ? converter.convert(frame->format, frame->frame) : frame->view;
    if (view) {
        (*frameHandler)(*view);
    }
}

}  // namespace velmora::platform
