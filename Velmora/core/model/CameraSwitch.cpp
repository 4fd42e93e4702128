/*
 * Carries out switches between the live camera and a looping clip, and writes the resulting state
 * through the state publisher. Operations are built from steps (enterLoop, startGoLive, enterLive)
 * that change mode and active clip without publishing; each operation then publishes once, through
 * publish() directly or through closePanel(). A switch from a loop to live may wait. startGoLive
 * connects to the camera source's clean-feed signal and schedules a fallback on the main queue,
 * and alignedTransition schedules one for the end of the loop cycle. cancelPendingGoLive, run at
 * the start of each step, drops them all.
 */
#include "Velmora/core/model/CameraSwitch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>

#include "Velmora/core/capture/CameraSource.h"
#include "Velmora/core/capture/RecordingEngine.h"
#include "Velmora/core/model/ClipShelf.h"
#include "Velmora/core/model/ClipStore.h"
#include "Velmora/core/model/MenuRoute.h"
#include "Velmora/core/model/PanelState.h"
#include "Velmora/core/model/StatePublisher.h"
#include "Velmora/runtime/MainQueue.h"
#include "VelmoraShared/DarwinNotifier.h"
#include "VelmoraShared/SharedState.h"
#include "VelmoraShared/StorageError.h"
#include "platform/Log.h"

namespace velmora {

CameraSwitch::CameraSwitch(MainQueue& mainQueue, StatePublisher& statePublisher,
                           RecordingEngine& recorder, CameraSource& cameraSource,
                           ClipShelf& clipShelf, ClipStore& clipStore, PanelState& panel,
                           Capture capture, QObject* parent)
    : QObject(parent),
      mainQueue_(mainQueue),
      statePublisher_(statePublisher),
      recorder_(recorder),
      cameraSource_(cameraSource),
      clipShelf_(clipShelf),
      clipStore_(clipStore),
      panel_(panel),
      capture_(std::move(capture)) {
    // A list change can remove the clip the studio screen is waiting to loop;
    // leaveStudioForGoneClip then sends the panel home.
    connect(&clipShelf_, &ClipShelf::clipsChanged, this, &CameraSwitch::leaveStudioForGoneClip);
    // When the looping clip leaves the shelf, the switch goes live and publishes.
    connect(&clipShelf_, &ClipShelf::activeClipGone, this, &CameraSwitch::goLive);
    connect(&clipShelf_, &ClipShelf::clipRestyled, this,
            [this](const std::string& clipId) { clipRestyled(clipId); });
    // The open panel wants the live camera: "appWantsLiveMonitor" follows it.
    connect(&panel_, &PanelState::menuOpenChanged, this, &CameraSwitch::publish);
}

void CameraSwitch::restore(const SharedState& stored, bool clipStored) {
    // The revision is restored in every case, so a later reload keeps counting up from the stored
    // value; a missing value starts at 0.
    activeClipRevision_ = stored.activeClipRevision.value_or(0);
    // Three things must hold to resume the loop: a stored loop mode, a clip id, and the caller's
    // word that the clip still exists. Otherwise the switch starts live.
    if (stored.mode == SharedState::Mode::Loop && stored.activeClipId && clipStored) {
        setMode(AppMode::Loop);
        setActiveClipId(stored.activeClipId);
        // The loop's real start is unknown after a restart, so the cycle is counted from now;
        // untilCycleEnd needs this to align a later switch.
        loopStartTime_ = mainQueue_.clock()->now();
    } else {
        setMode(AppMode::Live);
        setActiveClipId(std::nullopt);
    }
}

void CameraSwitch::publish() {
    // After stopPublishing nothing is written, posted or signalled, not even published().
    if (publishingStopped_) {
        return;
    }
    // Any mode other than Loop, Idle included, is written as Passthrough with no clip id and no
    // revision.
    const bool looping = mode_ == AppMode::Loop;
    const SharedState state{
        .mode = looping ? SharedState::Mode::Loop : SharedState::Mode::Passthrough,
        .activeClipId = looping ? activeClipId_ : std::nullopt,
        .sourceCameraUID = recorder_.selectedCameraUID(),
        .appWantsLiveMonitor = panel_.menuOpen() || forceCameraWarm_,
        .activeClipRevision = looping ? std::optional(activeClipRevision_) : std::nullopt,
    };
    // The notification is posted only after a successful write, so readers woken by it find the
    // new file. A StorageError is logged and swallowed; other exceptions propagate.
    bool written = false;
    try {
        statePublisher_.write(state);
        written = true;
    } catch (const StorageError& error) {
        platform::Log::defaultLog(std::string("Velmora: failed to publish SharedState: ") +
                                  error.what());
    }
    if (written) {
        statePublisher_.post(DarwinNotifier::stateChangedNotification());
    }
    // Emitted whether or not the write succeeded, so followers of published() react to every
    // attempt.
    emit published();
}

void CameraSwitch::closePanel() {
    // Closing an open panel publishes (menuOpenChanged); a closed one changes nothing published.
    const bool wasOpen = panel_.menuOpen();
    panel_.closeMenu();
    if (!wasOpen) {
        publish();
    }
}

// MARK: - Requesting and carrying out a switch

void CameraSwitch::requestTransition(TransitionTarget target) {
    setTransitionTarget(std::move(target));
    panel_.setRoute(MenuRoute::Studio);
}

void CameraSwitch::requestTransitionToLive() {
    requestTransition(TransitionTarget::live());
}

void CameraSwitch::requestTransitionToLoop(const QString& clipId) {
    // A clipId that is not on the shelf leaves the target and the route unchanged.
    if (auto clip = clipShelf_.clip(clipId.toStdString())) {
        requestTransition(TransitionTarget::loop(std::move(*clip)));
    }
}

void CameraSwitch::performTransition(const QString& via) {
    performTransition(transitionTarget_, via);
}

void CameraSwitch::performTransition(const TransitionTarget& target, const QString& via) {
    // The steps publish nothing; the panel's close publishes the whole switch once.
    if (target.isLive()) {
        // startGoLive, not goLive: from a loop it may only begin the warm-up, and the closePanel
        // below publishes the forceCameraWarm demand.
        startGoLive();
    } else {
        // The clip as it is now: a request may have waited on the studio screen while the clip
        // was renamed, restyled or deleted, and a deleted clip is never sent to the camera.
        auto clip = clipShelf_.clip(target.clip()->id);
        // The shelf can still list a clip whose store entry is gone. Reloading the shelf drops it,
        // and may emit clipsChanged and activeClipGone, which this class also handles.
        if (clip && !clipStore_.clip(clip->id)) {
            // Its files went behind the list's back.
            clipShelf_.reload();
            clip.reset();
        }
        if (!clip) {
            showClipDeleted();
            return;
        }
        enterLoop(*clip);
        emit transitions(ToastEvent::Looping);
    }
    // Reached for live and for a loop that started; a deleted clip returned above with no event
    // and no panel close.
    captureTransition(target.isLive() ? QStringLiteral("live") : QStringLiteral("loop"), via);
    closePanel();
}

void CameraSwitch::alignedTransition() {
    // Example: a 4 s loop that started 10.5 s ago has 4 - fmod(10.5, 4) = 1.5 s left, so the
    // switch to live is scheduled 1.5 s from now.
    const auto duration = activeLoopDuration();
    const auto remaining = duration ? untilCycleEnd(*duration) : std::nullopt;
    // No active clip, no loop, an unknown start or a non-positive duration: the switch cannot be
    // aligned and happens at once with via "aligned".
    if (!remaining) {
        performTransition(QStringLiteral("aligned"));
        return;
    }
    emit transitions(ToastEvent::DeferredLive);
    // Set before closePanel so the published state already asks for the live monitor. The flag is
    // cleared when the switch fires, through enterLive's cancelPendingGoLive.
    keepWarm();
    // Publishes the live-monitor demand for the coming switch.
    closePanel();
    // When this fires, finishGoLive goes live at once, without the clean-image wait that
    // startGoLive would add; keepWarm kept the camera running meanwhile.
    goLiveAfter(*remaining);
}

void CameraSwitch::instantToggle() {
    // From a loop, goLive publishes on its own and the panel is left as it is.
    if (mode_ == AppMode::Loop) {
        goLive();
        captureTransition(QStringLiteral("live"), QStringLiteral("instant"));
        return;
    }
    // The active clip is tried first, then the shelf's loop candidate (the pinned clip, else the
    // first listed). With neither, the key does nothing.
    auto clip = activeClip();
    if (!clip) {
        clip = clipShelf_.loopCandidate();
    }
    if (!clip) {
        return;
    }
    activateLoop(*clip);
    emit transitions(ToastEvent::Looping);
    captureTransition(QStringLiteral("loop"), QStringLiteral("instant"));
}

void CameraSwitch::leaveStudioForGoneClip() {
    // Only a loop target can go stale; a live target or another screen needs nothing.
    if (panel_.route() == MenuRoute::Studio && !transitionTarget_.isLive() &&
        !clipShelf_.clip(transitionTarget_.clip()->id)) {
        showClipDeleted();
    }
}

void CameraSwitch::showClipDeleted() {
    panel_.showHome(tr("This clip was deleted."));
}

void CameraSwitch::captureTransition(const QString& to, const QString& via) {
    // A null capture function turns the usage events off.
    if (capture_) {
        capture_(QStringLiteral("transition"),
                 {{QStringLiteral("to"), to}, {QStringLiteral("via"), via}});
    }
}

void CameraSwitch::setTransitionTarget(TransitionTarget target) {
    // Announced when what the screens read of it changes: live or not, and the clip's id.
    const bool wasLive = transitionTargetIsLive();
    const QString wasClipId = transitionTargetClipId();
    transitionTarget_ = std::move(target);
    if (transitionTargetIsLive() != wasLive || transitionTargetClipId() != wasClipId) {
        emit transitionTargetChanged();
    }
}

QString CameraSwitch::transitionTargetClipId() const {
    const auto& clip = transitionTarget_.clip();
    return clip ? QString::fromStdString(clip->id) : QString();
}

// MARK: - The switch itself

void CameraSwitch::activateLoop(const ClipMetadata& clip) {
    enterLoop(clip);
    publish();
}

void CameraSwitch::enterLoop(const ClipMetadata& clip) {
    // Pending switches to live are cancelled first, so a scheduled or warming switch cannot undo
    // this loop when it fires.
    cancelPendingGoLive();
    setMode(AppMode::Loop);
    setActiveClipId(clip.id);
    // Resetting the start anchors untilCycleEnd's cycle count to this loop.
    loopStartTime_ = mainQueue_.clock()->now();
    // Removes the clip from the shelf's set of new clips, which clears its isNew flag.
    clipShelf_.markSeen(clip.id);
}

void CameraSwitch::goLive() {
    startGoLive();
    publish();
}

void CameraSwitch::startGoLive() {
    cancelPendingGoLive();
    // Only a loop with an unclean feed waits. From live or idle, or with a clean feed, the switch
    // is immediate.
    if (mode_ == AppMode::Loop && !cameraSource_.feedIsClean()) {
        forceCameraWarm_ = true;
        emit transitions(ToastEvent::Warming);
        // Whichever comes first finishes the switch: a clean-feed change that reports a clean
        // image, or the fallback after kWarmupFallback. finishGoLive's enterLive then cancels the
        // other.
        warmupConnection_ =
            connect(&cameraSource_, &CameraSource::feedIsCleanChanged, this, [this] {
                if (cameraSource_.feedIsClean()) {
                    finishGoLive();
                }
            });
        goLiveAfter(kWarmupFallback);
        // Mode stays Loop while warming. The caller publishes the warm demand now, and
        // finishGoLive publishes again once live.
        return;
    }
    enterLive();
}

void CameraSwitch::enterLive() {
    cancelPendingGoLive();
    setMode(AppMode::Live);
    setActiveClipId(std::nullopt);
    emit transitions(ToastEvent::Live);
}

void CameraSwitch::finishGoLive() {
    enterLive();
    publish();
}

void CameraSwitch::reloadActiveClip() {
    // A bumped revision with the same clip id tells readers of the state to reload. The cycle
    // restarts so that an aligned switch counts from the new start.
    ++activeClipRevision_;
    loopStartTime_ = mainQueue_.clock()->now();
    publish();
}

void CameraSwitch::clipRestyled(const std::string& clipId) {
    // Restyles of other clips, or of this clip while live, need no reload.
    if (activeClipId_ == clipId && mode_ == AppMode::Loop) {
        reloadActiveClip();
    }
}

std::optional<ClipMetadata> CameraSwitch::activeClip() const {
    return activeClipId_ ? clipShelf_.clip(*activeClipId_) : std::nullopt;
}

std::optional<double> CameraSwitch::activeLoopDuration() const {
    const auto clip = activeClip();
    if (!clip) {
        return std::nullopt;
    }
    // A clip without its own loop duration loops over its full duration.
    return clip->loopDurationSeconds.value_or(clip->durationSeconds);
}

std::optional<platform::Nanos> CameraSwitch::untilCycleEnd(double duration) const {
    // !(duration > 0) also rejects NaN, which a plain duration <= 0 test would let through.
    if (mode_ != AppMode::Loop || !loopStartTime_ || !(duration > 0)) {
        return std::nullopt;
    }
    const double elapsed =
        std::chrono::duration<double>(mainQueue_.clock()->now() - *loopStartTime_).count();
    // A loop longer than the clock can count (its length comes from the movie) is waited for a
    // century, which is as good as never, instead of overflowing the wait.
    constexpr double kLongestWaitSeconds = 100 * 365.25 * 24 * 3600;
    // fmod gives the position within the current cycle. At an exact cycle boundary it is 0, so a
    // full cycle is returned rather than zero.
    const double remaining = std::min(duration - std::fmod(elapsed, duration), kLongestWaitSeconds);
    return std::chrono::duration_cast<platform::Nanos>(std::chrono::duration<double>(remaining));
}

void CameraSwitch::cancelPendingGoLive() {
    for (const auto& item : pendingGoLive_) {
        item->cancel();
    }
    pendingGoLive_.clear();
    // Disconnecting an empty connection does nothing, so this also runs when no warm-up is in
    // progress.
    disconnect(warmupConnection_);
    warmupConnection_ = {};
    // The warm demand is cleared here but not published; the caller's later publish carries it.
    forceCameraWarm_ = false;
}

QString CameraSwitch::activeClipIdText() const {
    return QString::fromStdString(activeClipId_.value_or(""));
}

bool CameraSwitch::goLivePending() const {
    // A live connection means the warm-up is still waiting for a clean image.
    return !pendingGoLive_.empty() || static_cast<bool>(warmupConnection_);
}

void CameraSwitch::goLiveAfter(platform::Nanos delay) {
    // The QPointer copy turns null when the switch is destroyed, so an item that outlives it does
    // nothing.
    auto item = std::make_shared<platform::WorkItem>([self = self_] {
        if (self) {
            self->finishGoLive();
        }
    });
    // Kept so cancelPendingGoLive can cancel it. Entries are not removed when they fire; the
    // firing finishGoLive clears the whole list.
    pendingGoLive_.push_back(item);
    mainQueue_.asyncAfter(delay, std::move(item));
}

void CameraSwitch::setMode(AppMode mode) {
    if (mode_ == mode) {
        return;
    }
    mode_ = mode;
    emit modeChanged();
}

void CameraSwitch::setActiveClipId(std::optional<std::string> id) {
    if (activeClipId_ == id) {
        return;
    }
    activeClipId_ = std::move(id);
    // The shelf is told before activeClipIdChanged, so its rows' active flags are already updated
    // for listeners of the signal.
    clipShelf_.setActiveClipId(activeClipId_);
    emit activeClipIdChanged();
}

}  // namespace velmora
