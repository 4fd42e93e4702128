#pragma once

#include <memory>

#include "com_qelvarn_velmora_cameraext/FrameComposer.h"
#include "com_qelvarn_velmora_cameraext/FrameSnapshot.h"
#include "com_qelvarn_velmora_cameraext/SourceSelector.h"
#include "platform/CameraSystem.h"
#include "platform/Clock.h"
#include "platform/ReleaseWaiter.h"

namespace velmora::platform {
class CameraSystem;
}

namespace velmora::cameraext {

// The daemon's frame path for one device: the passthrough capturer and the clip player as the
// sources, the source selector that decides on the control queue which of them runs and which
// the frame clock shows, and the frame composer that draws each tick's frame on the frame clock.
// The two halves share only a small snapshot (the active source, the LiveFX configuration and the
// transition cover's counters) behind one lock.
//
// start, stop and setStreaming return at once; renderFrame runs on the caller's thread (the frame
// clock, one thread at a time). A stopped producer is inert and is never started again.
class FrameProducer {
public:
    using ActiveSource = cameraext::ActiveSource;
    using CoverState = FrameSnapshot::CoverState;

    struct Dependencies {
        std::shared_ptr<platform::Clock> clock = platform::SystemClock::shared();
        std::shared_ptr<platform::CameraSystem> cameras;
        // Random sources of the LiveFX controller and the clip player's lag engine; null: the
        // system generator.
        std::shared_ptr<RandomSource> fxRandom;
        std::shared_ptr<RandomSource> lagRandom;
    };

    static constexpr int kCoverTotal = FrameSnapshot::kCoverTotal;
    static constexpr int kCoverSwitchAt = FrameSnapshot::kCoverSwitchAt;
    static constexpr int kClipReadyTries = SourceSelector::kClipReadyTries;
    static constexpr int kCameraReadyTries = SourceSelector::kCameraReadyTries;

    static std::shared_ptr<FrameProducer> create(Dependencies dependencies);

    FrameProducer(const FrameProducer&) = delete;
    FrameProducer& operator=(const FrameProducer&) = delete;

    void start() { selector_->start(); }
    void stop() { selector_->stop(); }
    void setStreaming(bool streaming) { selector_->setStreaming(streaming); }
    // The output's writer for camera pictures (see PassthroughCapturer::setFrameWriter).
    void setFrameWriter(platform::FrameWriter writer);

    // One finished 1280x720 frame from pool, or null when the pool gives none.
    [[nodiscard]] std::shared_ptr<const platform::PixelBuffer> renderFrame(
        platform::PixelBufferPool& pool) {
        return composer_.renderFrame(pool);
    }
    // The same, leaving a live camera or decoded loop picture of the output's size for the output
    // to convert.
    [[nodiscard]] platform::Picture renderOutgoing(platform::PixelBufferPool& pool) {
        return composer_.renderOutgoing(pool);
    }
    // A camera picture as a BGRA frame from pool, for an output that cannot convert it. Frame
    // clock only.
    [[nodiscard]] std::shared_ptr<platform::PixelBuffer> convertCamera(
        const platform::CapturedFrame& camera, platform::PixelBufferPool& pool) {
        return composer_.convertCamera(camera, pool);
    }

    // The source the frame clock shows now. Any thread.
    [[nodiscard]] ActiveSource activeSource() const { return snapshot_->active(); }

    // For tests and diagnostics. Any thread.
    [[nodiscard]] CoverState coverState() const { return snapshot_->cover(); }
    [[nodiscard]] int evaluations() const { return selector_->evaluations(); }
    [[nodiscard]] int stateNotificationsHeard() const {
        return selector_->stateNotificationsHeard();
    }
    [[nodiscard]] int liveFXNotificationsHeard() const {
        return selector_->liveFXNotificationsHeard();
    }
    // For tests: the LiveFX stage's held frame; frame-clock thread only.
    [[nodiscard]] const std::shared_ptr<const platform::PixelBuffer>& heldEffectFrame() const {
        return composer_.heldEffectFrame();
    }
    // For tests: returns once the control queue, the capturer and the clip player have run all
    // work that is due now (on a virtual clock: everything due up to the clock's time).
    void settle();
    // For tests: the clip player and the selector the producer drives.
    [[nodiscard]] const std::shared_ptr<ClipPlayer>& clipPlayer() const { return clipPlayer_; }
    [[nodiscard]] SourceSelector& selector() { return *selector_; }

private:
    FrameProducer(Dependencies dependencies, std::shared_ptr<PassthroughCapturer> capturer,
                  std::shared_ptr<ClipPlayer> clipPlayer);

    // First, so that it goes last: the producer ends only once the selector, the capturer and the
    // clip player are gone, whichever of their queues' work held them last.
    platform::ReleaseWaiter releases_;
    const std::shared_ptr<FrameSnapshot> snapshot_;
    const std::shared_ptr<PassthroughCapturer> capturer_;
    const std::shared_ptr<ClipPlayer> clipPlayer_;
    FrameComposer composer_;
    // Last: its control queue's work uses everything above.
    const std::shared_ptr<SourceSelector> selector_;
};

}  // namespace velmora::cameraext
