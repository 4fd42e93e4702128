#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "VelmoraShared/ClipMetadata.h"
#include "VelmoraShared/DarwinNotifier.h"
#include "VelmoraShared/SharedState.h"
#include "com_qelvarn_velmora_cameraext/FrameSnapshot.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"

namespace velmora::cameraext {

class ClipPlayer;
class PassthroughCapturer;

// The control queue's half of the frame producer: from the shared state file, the streaming flag
// and the tray program's liveness it decides whether the passthrough capturer runs and on which
// camera, which clip the clip player decodes, and which source the frame clock shows (live
// camera, loop clip or neutral fill), switching once the new source is ready, optionally under
// the transition cover. It tells the frame composer only through the shared snapshot.
//
// Home queue: its control queue "com.qelvarn.velmora.cameraext.frameproducer.control"; start,
// stop and setStreaming return at once and run there, as do every evaluation, readiness poll,
// re-check and notification handler. Readiness is asked of the sources without taking a frame
// from them; each evaluation reads the state file and the active clip's record once.
//
// Owned by a std::shared_ptr (create()): delayed work and notification handlers hold it weakly.
// A stopped selector is inert and is never started again.
class SourceSelector : public std::enable_shared_from_this<SourceSelector> {
public:
    // Readiness tries before a switch happens anyway.
    static constexpr int kClipReadyTries = 30;
    static constexpr int kCameraReadyTries = 120;
    // Tries in all while the clip is still on its way to its first frame (opening the first movie
    // also loads the movie libraries, which a busy machine can take seconds over): the live
    // picture stays rather than the loop showing the neutral fill in the clip's place.
    static constexpr int kClipLoadingTries = 150;
    // A capturer frame older than this (seconds) counts as a stalled feed.
    static constexpr double kMaxHealthyAge = 2.0;

    using Action = std::function<void()>;

    static std::shared_ptr<SourceSelector> create(std::shared_ptr<platform::Clock> clock,
                                                  std::shared_ptr<FrameSnapshot> snapshot,
                                                  std::shared_ptr<PassthroughCapturer> capturer,
                                                  std::shared_ptr<ClipPlayer> clipPlayer);
    ~SourceSelector();

    SourceSelector(const SourceSelector&) = delete;
    SourceSelector& operator=(const SourceSelector&) = delete;

    void start();
    void stop();
    void setStreaming(bool streaming);

    // For tests: runs fn on the control queue and waits for it.
    void sync(const std::function<void()>& fn);
    // On the control queue: switches to target under the transition cover while streaming
    // (right away when not streaming, when target already shows, or when the current source has
    // no picture to cover with) and runs action once the switch is made.
    void beginCover(ActiveSource target, Action action);

    [[nodiscard]] int evaluations() const { return evaluations_.load(); }
    // Notifications heard, each counted once its reload is scheduled on the clock.
    [[nodiscard]] int stateNotificationsHeard() const { return stateNotificationsHeard_.load(); }
    [[nodiscard]] int liveFXNotificationsHeard() const { return liveFXNotificationsHeard_.load(); }

private:
    using Slot = std::shared_ptr<platform::WorkItem>;

    SourceSelector(std::shared_ptr<platform::Clock> clock, std::shared_ptr<FrameSnapshot> snapshot,
                   std::shared_ptr<PassthroughCapturer> capturer,
                   std::shared_ptr<ClipPlayer> clipPlayer);

    void startNow();
    void stopNow();
    void reevaluate();
    void reloadLiveFX();
    void removeObservers();
    [[nodiscard]] bool capturerNeeded(const SharedState& state) const;
    void stopCapturerIfUnneeded();
    void checkCapturerHealth();
    // The shared state and a clip record; a hostile file (see SharedState::readReporting) is
    // logged once until its reason changes or a good read comes between.
    [[nodiscard]] SharedState readState();
    [[nodiscard]] std::optional<ClipMetadata> readClip(const std::string& clipId);
    // The active clip's record, read once for the evaluation, or none (with one error line per
    // clip and problem) when the id is refused or its record is missing or unreadable.
    [[nodiscard]] std::optional<ClipMetadata> activeClip(const std::optional<std::string>& clipId);
    // The movie to play of the clip; none (told once) when no movie of it is a regular file.
    [[nodiscard]] std::optional<std::filesystem::path> playableMovie(
        const std::optional<ClipMetadata>& clip);
    void logClipProblemOnce(const std::string& message);
    void applyLoopStyle(const std::optional<ClipMetadata>& clip);
    void switchWhenReady(bool coverOn, ActiveSource target, Action action);
    // Runs action once isReady holds, or after tries more tries; while isComing holds, the wait
    // goes on up to tries + moreTries in all.
    void pollReadiness(int tries, std::function<bool()> isReady, Action action,
                       std::function<bool()> isComing = nullptr, int moreTries = 0);
    // Runs the waiting readiness poll's test now (the clip player has its first frame); switches
    // when it holds, else the poll goes on as before.
    void checkReadinessNow();
    void scheduleWorkItem(Slot& slot, platform::Nanos delay, void (SourceSelector::*body)());
    static void cancel(Slot& slot);
    void finishCover();
    void cancelCover();
    void runWaitingCoverAction();

    const std::shared_ptr<platform::Clock> clock_;
    const platform::Log log_;
    const std::shared_ptr<FrameSnapshot> snapshot_;
    const std::shared_ptr<PassthroughCapturer> capturer_;
    const std::shared_ptr<ClipPlayer> clipPlayer_;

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
