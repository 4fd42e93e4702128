#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "VelmoraShared/ClipMetadata.h"
#include "VelmoraShared/DarwinNotifier.h"
#include "VelmoraShared/LiveFXConfig.h"
#include "VelmoraShared/SharedState.h"
#include "com_qelvarn_velmora_cameraext/LiveFXStage.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"
#include "platform/media/BGRAScaler.h"

namespace velmora {
class RandomSource;
}
namespace velmora::platform {
class CameraSystem;
class PixelBuffer;
class PixelBufferPool;
}  // namespace velmora::platform

namespace velmora::cameraext {

class ClipPlayer;
class PassthroughCapturer;

// The daemon's decision core: from the shared state file, the streaming flag and the tray
// program's liveness it decides whether the passthrough capturer runs and on which camera, which
// clip the clip player decodes, and which source the frame clock shows (live camera, loop clip or
// neutral fill), switching after the new source is ready and optionally under the transition
// cover. renderFrame produces one finished frame per tick.
//
// Home queue: its control queue "com.qelvarn.velmora.cameraext.frameproducer.control"; start,
// stop and setStreaming return at once and run there, as do every evaluation, readiness poll,
// re-check and notification handler. renderFrame runs on the caller's thread (the frame clock,
// one thread at a time) and takes the producer's lock once for a snapshot and once per cover
// tick. `lock_` guards only the active source, the LiveFX configuration and the four cover
// fields, and is held just to copy or set them.
//
// The producer must be owned by a std::shared_ptr (create()): delayed work and notification
// handlers hold it weakly, so work still queued when the owner lets go does nothing. A stopped
// producer is inert and is never started again.
class FrameProducer : public std::enable_shared_from_this<FrameProducer> {
public:
    enum class ActiveSource { Passthrough, Loop, Neutral };

    struct Dependencies {
        std::shared_ptr<platform::Clock> clock = platform::SystemClock::shared();
        std::shared_ptr<platform::CameraSystem> cameras;
        // Random sources of the LiveFX controller and the clip player's lag engine; null: the
        // system generator.
        std::shared_ptr<RandomSource> fxRandom;
        std::shared_ptr<RandomSource> lagRandom;
    };

    // The transition cover's counters as the frame clock sees them; total 0 while none runs.
    struct CoverState {
        int ticksDone = 0;
        int total = 0;
        int switchAt = 0;
        ActiveSource target = ActiveSource::Neutral;
    };

    // Cover frames and the tick after which the source flips.
    static constexpr int kCoverTotal = LiveFXConfig::coverPreTicks + LiveFXConfig::coverPostTicks;
    static constexpr int kCoverSwitchAt = LiveFXConfig::coverPreTicks;
    // Readiness tries before a switch happens anyway.
    static constexpr int kClipReadyTries = 30;
    static constexpr int kCameraReadyTries = 120;
    // A capturer frame older than this (seconds) counts as a stalled feed.
    static constexpr double kMaxHealthyAge = 2.0;

    static std::shared_ptr<FrameProducer> create(Dependencies dependencies);
    ~FrameProducer();

    FrameProducer(const FrameProducer&) = delete;
    FrameProducer& operator=(const FrameProducer&) = delete;

    void start();
    void stop();
    void setStreaming(bool streaming);

    // One finished 1280x720 frame from pool, or null when the pool gives none.
    [[nodiscard]] std::shared_ptr<platform::PixelBuffer> renderFrame(
        platform::PixelBufferPool& pool);

    // The source the frame clock shows now.
    [[nodiscard]] ActiveSource activeSource() const;

    // For tests and diagnostics. Any thread.
    [[nodiscard]] CoverState coverState() const;
    [[nodiscard]] int evaluations() const { return evaluations_.load(); }
    [[nodiscard]] int stateNotificationsHeard() const { return stateNotificationsHeard_.load(); }
    [[nodiscard]] int liveFXNotificationsHeard() const { return liveFXNotificationsHeard_.load(); }
    // For tests: the LiveFX stage's held frame; frame-clock thread only.
    [[nodiscard]] const std::shared_ptr<platform::PixelBuffer>& heldEffectFrame() const {
        return fxStage_.heldFrame();
    }
    // For tests: returns once the control queue, the capturer and the clip player have run all
    // work that is due now (on a virtual clock: everything due up to the clock's time).
    void settle();
    // For tests: the clip player the producer drives.
    [[nodiscard]] const std::shared_ptr<ClipPlayer>& clipPlayer() const { return clipPlayer_; }

private:
    // Tests reach the cover operations directly for sequences the evaluation never produces.
    friend struct FrameProducerTestAccess;

    using Action = std::function<void()>;
    using Slot = std::shared_ptr<platform::WorkItem>;

    explicit FrameProducer(Dependencies dependencies);

    // Control queue.
    void startNow();
    void stopNow();
    void reevaluate();
    void reloadLiveFX();
    void removeObservers();
    [[nodiscard]] bool capturerNeeded(const SharedState& state) const;
    void stopCapturerIfUnneeded();
    void checkCapturerHealth();
    // The movie to play for clipId; none (with one error line per clip and problem) when the id
    // is refused, its record is missing or unreadable, or no movie of it is a regular file.
    // The shared state and a clip record; a hostile file (see SharedState::readReporting) is
    // logged once until its reason changes or a good read comes between.
    [[nodiscard]] SharedState readState();
    [[nodiscard]] std::optional<ClipMetadata> readClip(const std::optional<std::string>& clipId);
    [[nodiscard]] std::optional<std::filesystem::path> resolveClipURL(
        const std::optional<std::string>& clipId);
    void logClipProblemOnce(const std::string& message);
    void applyLoopStyle(const std::optional<std::string>& clipId);
    void switchWhenReady(bool coverOn, ActiveSource target, Action action);
    void pollReadiness(int tries, std::function<bool()> isReady, Action action);
    // Runs the waiting readiness poll's test now (the clip player has its first frame); switches
    // when it holds, else the poll goes on as before.
    void checkReadinessNow();
    void scheduleWorkItem(Slot& slot, platform::Nanos delay, void (FrameProducer::*body)());
    static void cancel(Slot& slot);
    void beginCover(ActiveSource target, Action action);
    void finishCover();
    void cancelCover();
    void runWaitingCoverAction();
    void setActive(ActiveSource source);

    // Frame clock.
    void advanceCover();
    [[nodiscard]] std::shared_ptr<platform::PixelBuffer> sourceFrame(ActiveSource source);

    // Any thread: the clip player's nextFrame, one caller at a time.
    [[nodiscard]] std::shared_ptr<platform::PixelBuffer> nextClipFrame();

    const std::shared_ptr<platform::Clock> clock_;
    const platform::Log log_;
    const std::shared_ptr<PassthroughCapturer> capturer_;
    const std::shared_ptr<ClipPlayer> clipPlayer_;

    mutable std::mutex lock_;  // guards active_, liveFX_, coverTicksDone_, coverTotal_,
                               // coverSwitchAt_ and coverTarget_
    ActiveSource active_ = ActiveSource::Neutral;
    LiveFXConfig liveFX_ = LiveFXConfig::defaults();
    int coverTicksDone_ = 0;
    int coverTotal_ = 0;
    int coverSwitchAt_ = 0;
    ActiveSource coverTarget_ = ActiveSource::Neutral;

    // The clip player hands out frames to one caller at a time (it owns a scaler for lagged
    // frames); the frame clock and the clip's readiness test both ask it, so they take turns.
    std::mutex clipFrameLock_;

    // Control queue only.
    std::optional<SharedState> lastState_;
    std::optional<std::string> clipProblemLogged_;  // the clip problem told last
    std::string reportedStateProblem_;
    std::string reportedClipProblem_;
    bool capturerRunning_ = false;
    bool streaming_ = false;
    bool stopped_ = false;
    Slot reloadWorkItem_;
    Slot fxReloadWorkItem_;
    Slot coverCompletion_;
    std::optional<Action> coverOnSwitched_;
    Slot readinessPoll_;
    Action earlyReadinessCheck_;  // of the poll in readinessPoll_; checks that it still waits
    Slot stalenessRecheck_;
    Slot capturerHealthCheck_;

    // Frame clock only.
    platform::BGRAScaler emitScaler_;
    LiveFXStage fxStage_;

    std::atomic<int> evaluations_{0};
    std::atomic<int> stateNotificationsHeard_{0};
    std::atomic<int> liveFXNotificationsHeard_{0};

    // After everything its work uses, so that it stops and joins first. A pointer only so that a
    // destructor running on it can hand it to another thread.
    std::unique_ptr<platform::SerialQueue> controlQueue_;
    // Last: the observations deliver to the control queue, which must outlive them.
    DarwinNotifier::Token observerToken_;
    DarwinNotifier::Token fxObserverToken_;
};

}  // namespace velmora::cameraext
