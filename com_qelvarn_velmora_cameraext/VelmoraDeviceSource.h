#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "com_qelvarn_velmora_cameraext/FrameProducer.h"
#include "com_qelvarn_velmora_cameraext/VelmoraStreamSource.h"
#include "platform/Clock.h"
#include "platform/Picture.h"
#include "platform/VirtualCameraHost.h"
#include "platform/VirtualCameraIdentity.h"

namespace velmora::platform {
class PixelBufferPool;
}  // namespace velmora::platform

namespace velmora::cameraext {

// The virtual camera's identity, shared with the tray program.
inline constexpr const char* kDeviceUniqueID = platform::VirtualCameraIdentity::deviceUniqueID;

// One published virtual camera: the device, its one stream and the frame clock. While at least
// one client streams, a strict timer on the queue "com.qelvarn.velmora.cameraext.timer" (scheduled
// as a frame clock, see SerialQueue::Scheduling) fires every 1/30 s, asks the frame producer for a
// frame from a pool of at least 5 and at most 32 buffers and sends it with a presentation time on
// the exact 30 fps grid counted from the first start (start + n/30 s, rounded half away from zero
// to nanoseconds). A tick without a buffer logs "Velmora: out of pixel buffers" and keeps its place
// on the grid for the next frame.
//
// Starts and stops are counted: the first start stamps the grid, starts the timer and sets the
// heartbeat's streaming flag; the last stop (or a stop without any start) stops the timer, clears
// the flag and calls the onStoppedStreaming hook on the stopping thread. Every start and the last
// stop tell the frame producer.
//
// Starts and stops arrive on the host's client queue; the counter and the timer are guarded by
// counterLock, which is never held across a call into the host or the producer. Only the frame
// clock's ticks run on the timer queue. Owned through std::shared_ptr (the stream source holds it
// weakly). Destruction withdraws the device first (no start or stop comes after that), then stops
// the timer and waits for a running tick.
class VelmoraDeviceSource final : public VelmoraStreamSource::Device,
                                  public std::enable_shared_from_this<VelmoraDeviceSource> {
public:
    // What each tick asks for a frame and what starts and stops tell; by default the device
    // source's own frame producer. Called from the timer queue (renderOutgoing, convertCamera)
    // and the stopping or starting thread (setStreaming).
    class Renderer {
    public:
        virtual ~Renderer() = default;
        virtual void setStreaming(bool streaming) = 0;
        // One finished frame as it goes out: a BGRA frame from pool, or a camera's or decoded
        // picture for the host to convert (see FrameComposer::renderOutgoing). Empty when the
        // pool gives none.
        [[nodiscard]] virtual platform::Picture renderOutgoing(platform::PixelBufferPool& pool) = 0;
        // A camera picture renderOutgoing gave, as a BGRA frame from pool, for a host that cannot
        // convert it; null by default.
        [[nodiscard]] virtual std::shared_ptr<platform::PixelBuffer> convertCamera(
            const platform::CapturedFrame& /*camera*/, platform::PixelBufferPool& /*pool*/) {
            return nullptr;
        }
    };

    struct Dependencies {
        FrameProducer::Dependencies producer;
        std::shared_ptr<platform::Clock> clock = platform::SystemClock::shared();
        // Null: the frame producer. Tests hand in a double to watch the calls.
        std::shared_ptr<Renderer> renderer;
    };

    static constexpr int kWidth = platform::VirtualCameraIdentity::width;
    static constexpr int kHeight = platform::VirtualCameraIdentity::height;
    // None made up front: a plain frame (the live camera, a clip frame, the neutral picture) goes
    // out without a pool frame, so only the cover, the effects and a source of another size draw
    // into pool frames, which are then made one at a time as they are first needed.
    static constexpr std::size_t kPoolMinimumCount = 0;
    static constexpr std::size_t kPoolAllocationThreshold = 32;

    // Builds the device, its pool, stream and frame producer. Not yet published: see addTo.
    static std::shared_ptr<VelmoraDeviceSource> create(std::string localizedName,
                                                       Dependencies dependencies);
    ~VelmoraDeviceSource() override;

    VelmoraDeviceSource(const VelmoraDeviceSource&) = delete;
    VelmoraDeviceSource& operator=(const VelmoraDeviceSource&) = delete;

    // Publishes the device on host ("add the device to the provider") and, the first time, starts
    // the frame producer; false with *error set when it cannot be added. host must outlive the
    // published device (until removeFromHost or destruction).
    bool addTo(platform::VirtualCameraHost& host, std::string* error);
    // Withdraws it again ("remove the device from the provider"). Not from the timer queue.
    void removeFromHost();

    [[nodiscard]] const std::string& displayName() const;
    // streamingCounter, read under counterLock.
    [[nodiscard]] std::uint32_t streamingCounter() const;
    // Stops the frame clock without counting a stop (the provider drops this device source).
    // Waits for a running tick; not from the timer queue.
    void cancelTimer();
    [[nodiscard]] FrameProducer& frameProducer();
    void setOnStoppedStreaming(std::function<void()> hook);
    // Called on the host's client queue when the published device is lost under it (the
    // PipeWire connection broke); the owner withdraws this device source and publishes anew.
    void setOnLost(std::function<void(const std::string& reason)> hook);
    void deviceLost(const std::string& reason) override;

    void startStreaming() override;
    void stopStreaming() override;

    // Runs fn on the timer queue and waits for it; on a virtual clock, after clock->advance()
    // every tick due by then has run when this returns (see SerialQueue.h).
    void syncTimerQueue(const std::function<void()>& fn = [] {});

    // start + frameIndex/30 s in nanoseconds, rounded half away from zero.
    [[nodiscard]] static std::int64_t presentationNanos(std::int64_t startNanos,
                                                        std::int64_t frameIndex);

private:
    struct Impl;
    VelmoraDeviceSource(std::string localizedName, Dependencies dependencies);
    void emitFrame();

    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::cameraext
