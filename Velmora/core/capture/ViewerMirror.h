#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Velmora/core/capture/CameraFrameWriter.h"
#include "Velmora/core/pictures/FrameFeed.h"
#include "Velmora/core/pictures/QueuedSinks.h"
#include "platform/CameraSystem.h"
#include "platform/Clock.h"
#include "platform/ImageView.h"
#include "platform/PixelBuffer.h"
#include "platform/SerialQueue.h"
#include "platform/VirtualCameraIdentity.h"
#include "platform/media/BGRAScaler.h"
#include "platform/media/BoundedFramePool.h"

namespace velmora {

class MainQueue;

// Shows the user what meeting participants see: the tray program reads its own virtual camera
// like any meeting program does, so the camera daemon streams to it (and counts it as a viewer)
// exactly as it streams to a call. The picture is the daemon's output, not a simulation. On
// PipeWire it reads the camera's monitor output (VirtualCameraSystem), so that it never holds the
// format a call application needs.
//
// setActive(true) attaches the virtual camera (looked up by its unique ID among the camera
// system's devices) once and starts the capture session; setActive(false) stops the
// session, which unlinks the stream from the daemon's node, and keeps the input for the next
// activation. While active without the camera (the daemon is not running), the mirror waits: the
// camera connecting attaches it without another call. The camera going away removes the input.
// A stream that fails while running is attached again kRetryDelay later (on the session queue,
// which runs on the main queue's clock) if the mirror is still active.
//
// Frames are scaled into 1280 × 720 BGRA (a plain copy for the daemon's own format), or, when
// every attached sink tells the size it shows frames at, into the smaller 16:9 size that covers
// them all; a raw picture is written so once, on the camera's thread, straight from the camera
// layer's buffer (CameraFrameWriter), and only a picture the writer could not take is copied and
// scaled on the frames queue. They are mirrored horizontally while setMirrored(true) is in force,
// and only the newest is kept (latest()) for the previews; isReceiving turns true with the first
// frame and false on stop, on the camera going away, on a failed attach and on a stream failure.
//
// Threads: create, call setActive / setMirrored, read isReceiving and destroy on the main thread
// (the thread of mainQueue, which must outlive the mirror); isReceiving changes only there, and
// only on a real change. The session queue ("com.qelvarn.velmora.viewermirror.session") owns the
// session, its input, the demand and the mirroring setting; the frames queue
// ("com.qelvarn.velmora.viewermirror.frames") scales frames and hands the attached sinks their
// frames (a frame feed: the newest frame at once, already mirrored as the setting asks, and null
// when the mirror stops). latest(), attachSink() and detachSink() may be called from any thread.
// Work still queued when the mirror is destroyed never runs.
class ViewerMirror final : public FrameFeed {
    Q_OBJECT
    Q_PROPERTY(bool isReceiving READ isReceiving NOTIFY isReceivingChanged)

public:
    static constexpr int kWidth = platform::VirtualCameraIdentity::width;
    static constexpr int kHeight = platform::VirtualCameraIdentity::height;
    static constexpr platform::Nanos kRetryDelay = std::chrono::seconds(2);

    // cameras must list the virtual camera (VirtualCameraSystem does, as its monitor output);
    // uniqueID is the unique ID to look for there. Nothing is attached or started.
    ViewerMirror(std::shared_ptr<platform::CameraSystem> cameras, std::string uniqueID,
                 MainQueue& mainQueue, QObject* parent = nullptr);
    ~ViewerMirror() override;

    ViewerMirror(const ViewerMirror&) = delete;
    ViewerMirror& operator=(const ViewerMirror&) = delete;

    Q_INVOKABLE void setActive(bool active);
    Q_INVOKABLE void setMirrored(bool mirrored);

    void attachSink(std::shared_ptr<FrameSink> sink) override;
    void detachSink(const std::shared_ptr<FrameSink>& sink) override;

    [[nodiscard]] bool isReceiving() const { return isReceiving_; }

    // The newest frame (1280 × 720 BGRA, or smaller for the sinks, see above), or null while none
    // arrived since the last start. Any thread.
    [[nodiscard]] std::shared_ptr<const platform::PixelBuffer> latest() const;

    // For tests: returns once the session queue and then the frames queue ran all work due now.
    // Main-thread work they posted then waits for mainQueue.runDue().
    void settle();

signals:
    void isReceivingChanged(bool isReceiving);

private:
    // Main thread.
    void setReceiving(bool value);
    // Any thread: hops to the main thread, weakly.
    void onMain(std::function<void()> fn);

    // Session queue.
    void attach();
    void stop();
    void detach();
    void applyMirrored();
    void deviceChanged(const platform::CameraDevice& device, bool connected);
    void streamFailed();
    void setDelivering(bool delivering);

    // Frames queue.
    void handleFrame(const platform::ImageView& image);
    void handlePicture(const std::shared_ptr<const platform::CapturedFrame>& picture);
    void deliver(const std::shared_ptr<platform::PixelBuffer>& frame);
    // Tells the writer the size the sinks show now.
    void updateShownSize();

    const std::shared_ptr<platform::CameraSystem> cameras_;
    const std::string uniqueID_;
    MainQueue& mainQueue_;
    const std::shared_ptr<platform::Clock> clock_;
    // Main-thread tasks hold it weakly: gone with the mirror, they do nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    const std::weak_ptr<int> aliveWeak_ = alive_;

    // Main thread only.
    bool isReceiving_ = false;
    std::uint64_t deviceObserver_ = 0;

    // Session queue only.
    std::unique_ptr<platform::CaptureSession> session_;
    bool active_ = false;
    bool mirrored_ = false;
    std::shared_ptr<platform::WorkItem> retry_;

    // Written on the session queue, read by the frames queue and the main thread.
    std::atomic<bool> framesMirrored_{false};  // the mirroring the frames get
    std::atomic<bool> delivering_{false};      // frames count while the session runs
    // Frames queue: the main thread was told of a frame since the last start, so later frames
    // need not wake it. Cleared on the session queue when delivering stops.
    std::atomic<bool> announced_{false};

    // Camera's thread (its own lock): raw pictures written once at the size shown.
    CameraFrameWriter writer_;

    // Frames queue only.
    platform::BGRAScaler scaler_;
    platform::BoundedFramePool pool_;
    // The attached sinks, handed their frames on the frames queue.
    QueuedSinks sinks_{[this] { return latest(); }};

    mutable std::mutex lock_;  // guards latest_ only
    std::shared_ptr<const platform::PixelBuffer> latest_;

    // Last, so that they are joined before anything their work uses dies.
    std::unique_ptr<platform::SerialQueue> sessionQueue_;
    std::unique_ptr<platform::SerialQueue> sampleQueue_;
};

}  // namespace velmora
