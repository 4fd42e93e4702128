#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Velmora/core/model/AppMode.h"
#include "Velmora/core/model/ToastEvent.h"
#include "Velmora/core/model/TransitionTarget.h"
#include "Velmora/core/telemetry/Telemetry.h"
#include "VelmoraShared/ClipMetadata.h"
#include "platform/Clock.h"
#include "platform/SerialQueue.h"

namespace velmora {

class CameraSource;
class ClipShelf;
class ClipStore;
class MainQueue;
class PanelState;
class RecordingEngine;
class StatePublisher;
struct SharedState;

// What the virtual camera shows: the live camera or a looping clip. It is the only writer of the
// shared state file "state.json", which tells the camera daemon what to do. A switch is requested
// first (the transition target, confirmed on the studio screen) and then carried out; a switch
// from a loop to live first keeps the cameras warm until the camera gives a clean image, or
// kWarmupFallback has passed; a switch may also be scheduled for the end of the current loop
// cycle. Whichever pending switch fires first cancels the others. Every switch carried out sends
// the usage event "transition" with where it led ("to": live or loop) and how ("via").
//
// Changes of mode() and activeClipId() are announced by their own signal; the switch toasts
// through transitions(). It is also what the screens read and call: the QML singleton
// `CameraSwitch` of the import "Velmora.Model", with mode (AppMode), activeClipId (text, empty for
// none), the transition target as transitionTargetIsLive and transitionTargetClipId
// (text, empty for live; one transitionTargetChanged when either changes) and the operations
// requestTransitionToLive, requestTransitionToLoop(clipId), performTransition(via),
// alignedTransition, instantToggle and publish.
//
// The clips come from the clip shelf and the clip store; the switch tells the shelf the looping
// clip and follows its news (a looping clip gone, a clip rendered anew, the list changed). The
// panel is the PanelState: the switch shows the studio or the home screen there, and closes the
// panel after a switch by closing it there (the panel's window follows on its own). Whether the
// panel is open is part of what the switch publishes, so it publishes whenever that changes.
// Every operation writes "state.json" at most once. Each publish (written or not) is announced by
// published(), which the camera demand and the mirror rule follow.
//
// Main thread only (the thread of mainQueue). The queue, the publisher, the recorder, the camera
// source, the clip shelf, the clip store and the panel state must outlive it; scheduled work does
// nothing once it is gone.
class CameraSwitch final : public QObject {
    Q_OBJECT
    Q_PROPERTY(velmora::appmode::AppMode mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(QString activeClipId READ activeClipIdText NOTIFY activeClipIdChanged)
    Q_PROPERTY(
        bool transitionTargetIsLive READ transitionTargetIsLive NOTIFY transitionTargetChanged)
    Q_PROPERTY(
        QString transitionTargetClipId READ transitionTargetClipId NOTIFY transitionTargetChanged)

public:
    // How long a switch to live waits at most for a clean camera image.
    static constexpr platform::Nanos kWarmupFallback = std::chrono::milliseconds(3000);

    // Sends a usage event.
    using Capture = std::function<void(const QString& event, const TelemetryProperties&)>;

    // capture sends the "transition" usage events; null: none are sent.
    CameraSwitch(MainQueue& mainQueue, StatePublisher& statePublisher, RecordingEngine& recorder,
                 CameraSource& cameraSource, ClipShelf& clipShelf, ClipStore& clipStore,
                 PanelState& panel, Capture capture, QObject* parent = nullptr);

    [[nodiscard]] AppMode mode() const { return mode_; }
    [[nodiscard]] const std::optional<std::string>& activeClipId() const { return activeClipId_; }
    // The active clip's id as the screens read it; empty for none.
    [[nodiscard]] QString activeClipIdText() const;
    [[nodiscard]] std::int64_t activeClipRevision() const { return activeClipRevision_; }
    // When the current loop began playing, on the main queue's clock.
    [[nodiscard]] const std::optional<platform::Nanos>& loopStartTime() const {
        return loopStartTime_;
    }
    // True while the cameras are kept running for a coming switch to live.
    [[nodiscard]] bool forceCameraWarm() const { return forceCameraWarm_; }
    // True while a switch to live is scheduled or waits for a clean image.
    [[nodiscard]] bool goLivePending() const;

    // Restores mode, active clip and clip revision from stored; the loop only when clipStored
    // (its clip is still there). Publishes nothing.
    void restore(const SharedState& stored, bool clipStored);
    // Writes "state.json" and, only when that worked, posts the state notification; a failed
    // write is logged. Then announces published().
    Q_INVOKABLE void publish();
    // Nothing is written or posted from now on (the product is being removed).
    void stopPublishing() { publishingStopped_ = true; }

    // MARK: Requesting and carrying out a switch

    // Where a requested switch leads; live until one is requested.
    [[nodiscard]] const TransitionTarget& transitionTarget() const { return transitionTarget_; }
    // Announces transitionTargetChanged only when transitionTargetIsLive() or
    // transitionTargetClipId() changes.
    void setTransitionTarget(TransitionTarget target);
    [[nodiscard]] bool transitionTargetIsLive() const { return transitionTarget_.isLive(); }
    // The target's clip id; empty for live.
    [[nodiscard]] QString transitionTargetClipId() const;

    // Remembers target and shows the studio screen, where the user confirms it.
    void requestTransition(TransitionTarget target);
    Q_INVOKABLE void requestTransitionToLive();
    // A clipId that names no listed clip does nothing.
    Q_INVOKABLE void requestTransitionToLoop(const QString& clipId);
    // Carries a switch out, sends the "transition" event with via, then closes the panel; the
    // whole click publishes once. A loop whose clip is no longer listed is not started: the home
    // screen says the clip was deleted.
    void performTransition(const TransitionTarget& target, const QString& via);
    // Carries the transition target out.
    Q_INVOKABLE void performTransition(const QString& via);
    // Switches to live at the end of the current loop cycle, keeping the cameras warm until then
    // and closing the panel (one publish); when that cannot be worked out, carries the transition
    // target out at once.
    Q_INVOKABLE void alignedTransition();
    // The instant hot key: live from a loop, else loops the active clip or the loop candidate.
    Q_INVOKABLE void instantToggle();

    // Switches to looping clip at once, which is then no longer new, and publishes. Sends no
    // toast; callers do.
    void activateLoop(const ClipMetadata& clip);
    // Switches to live, from a loop after the warm-up, and publishes.
    void goLive();
    // The looping clip was rendered anew: a new revision makes the camera daemon reload it from
    // its start.
    void reloadActiveClip();
    // The clip with clipId was rendered anew: reloads it when it is the looping one.
    void clipRestyled(const std::string& clipId);
    // The listed clip that activeClipId() names.
    [[nodiscard]] std::optional<ClipMetadata> activeClip() const;
    // The active clip's loop length in seconds (its loop duration, else its duration).
    [[nodiscard]] std::optional<double> activeLoopDuration() const;
    // The time left in the current loop cycle of a loop of duration seconds; none when nothing
    // loops, the loop's start is unknown or duration is not positive. At most a century.
    [[nodiscard]] std::optional<platform::Nanos> untilCycleEnd(double duration) const;
    // Keeps the cameras warm for a scheduled switch (nothing is published).
    void keepWarm() { forceCameraWarm_ = true; }
    // Schedules the switch to live at now + delay next to the switches already pending.
    void goLiveAfter(platform::Nanos delay);
    // Drops every scheduled switch to live and the wait for a clean image; the cameras are no
    // longer kept warm for it (nothing is published).
    void cancelPendingGoLive();
    // Closes the panel (PanelState::closeMenu) and publishes once, also when it was closed.
    void closePanel();

signals:
    void modeChanged();
    void activeClipIdChanged();
    void transitionTargetChanged();
    void transitions(velmora::toastevent::ToastEvent event);
    // A publish ran (written or not).
    void published();

private:
    void setMode(AppMode mode);
    void setActiveClipId(std::optional<std::string> id);
    void captureTransition(const QString& to, const QString& via);
    // The studio waits to loop a clip that is no longer listed: back home, saying so.
    void leaveStudioForGoneClip();
    void showClipDeleted();
    // The steps below change the state without publishing; the operations above publish once
    // when they are done.
    // Loops clip at once; it is then no longer new.
    void enterLoop(const ClipMetadata& clip);
    // Live at once, or from a loop without a clean camera image the warm-up.
    void startGoLive();
    // Live at once: the last step of every way to live.
    void enterLive();
    // A pending switch to live fires.
    void finishGoLive();

    MainQueue& mainQueue_;
    StatePublisher& statePublisher_;
    RecordingEngine& recorder_;
    CameraSource& cameraSource_;
    ClipShelf& clipShelf_;
    ClipStore& clipStore_;
    PanelState& panel_;
    const Capture capture_;

    AppMode mode_ = AppMode::Idle;
    std::optional<std::string> activeClipId_;
    std::int64_t activeClipRevision_ = 0;
    std::optional<platform::Nanos> loopStartTime_;
    TransitionTarget transitionTarget_ = TransitionTarget::live();
    bool forceCameraWarm_ = false;
    bool publishingStopped_ = false;
    // Every scheduled switch to live: the warm-up's fallback and an aligned end-of-cycle item
    // may both be in force; whichever fires first cancels the others.
    std::vector<std::shared_ptr<platform::WorkItem>> pendingGoLive_;
    // The warm-up's wait for the first clean camera image.
    QMetaObject::Connection warmupConnection_;

    // Copied into main-queue work, which does nothing once the switch is gone.
    const QPointer<CameraSwitch> self_{this};
};

}  // namespace velmora
