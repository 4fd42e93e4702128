#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/CameraSystem.h"
#include "platform/SerialQueue.h"
#include "platform/pipewire/CameraFrameConverter.h"
#include "platform/pipewire/PooledCaptureFrame.h"

namespace velmora::platform {

// A capture session's frame-queue side: the owner's handlers and the newest frame waiting for
// them. Shared with the work posted to the frame queue, which holds it weakly; the session sets
// its fields under mutex from its threads, and run() hands frames out on the frame queue.
struct CaptureConsumer {
    // Takes the newest frame and hands it to its handler. One job is queued or running at a time
    // (pending), so frames reach the handlers in order even when the frame queue changes.
    void run();

    // A raw frame goes to the captured-frame handler as it is, if there is one; otherwise, an
    // MJPEG one decoded, as a view to the frame handler.
    void deliver(std::shared_ptr<PooledCaptureFrame> frame,
                 const CaptureSession::FrameHandler* frameHandler,
                 const CaptureSession::CapturedFrameHandler* capturedHandler);

    std::mutex mutex;  // guards the fields up to pending
    SerialQueue* queue = nullptr;
    std::shared_ptr<const CaptureSession::FrameHandler> handler;
    std::shared_ptr<const CaptureSession::CapturedFrameHandler> captured;
    std::shared_ptr<const CaptureSession::ErrorHandler> errors;
    std::shared_ptr<const CaptureSession::RefusalHandler> refusals;
    std::shared_ptr<PooledCaptureFrame> waiting;          // the newest frame, not taken yet
    std::shared_ptr<const CapturedFrame> waitingWritten;  // or the newest written by the writer
    bool pending = false;                                 // the job is queued or running

    std::atomic<bool> alive{true};   // cleared when the session goes
    std::shared_ptr<WorkItem> job;   // made once and posted again and again
    CameraFrameConverter converter;  // frame queue only: MJPEG frames
};

}  // namespace velmora::platform
