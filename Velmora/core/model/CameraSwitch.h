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
#include "platform/Clock.h"
#include "platform/SerialQueue.h"

namespace velmora {

class CameraSource;
class MainQueue;
class RecordingEngine;
class StatePublisher;
struct SharedState;

// What the virtual camera shows: the live camera or a looping clip. It is the only writer of the
// shared state file "state.json", which tells the camera daemon what to do. A switch from a loop
// to live first keeps the cameras warm until the camera gives a clean image, or kWarmupFallback
// has passed; a switch may also be scheduled for the end of the current loop cycle. Whichever
// pending switch fires first cancels the others.
//
// Changes of mode() and activeClipId() are announced by their own signal and then changed();
// the switch toasts through transitions(). It is also what the screens read: the QML singleton
// `CameraSwitch` of the import "Velmora.Model", with mode (AppMode) and activeClipId (text, empty
// for none).
//
// Main thread only (the thread of mainQueue). The queue, the publisher, the recorder and the
// camera source must outlive it; scheduled work does nothing once it is gone.
class CameraSwitch final : public QObject {
    Q_OBJECT
    Q_PROPERTY(velmora::AppMode mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(QString activeClipId READ activeClipIdText NOTIFY activeClipIdChanged)

public:
    // How long a switch to live waits at most for a clean camera image.
    static constexpr platform::Nanos kWarmupFallback = std::chrono::milliseconds(3000);

    // What the switch asks of the program around it.
    struct Host {
        // The panel is open: the program wants the live camera.
        std::function<bool()> menuOpen;
        // Runs after every publish (written or not): the camera demand and the mirror rule.
        std::function<void()> published;
    };

    // While a batch lives, publish() only notes that a publish is due; when the last batch ends,
    // the switch publishes once. One user action thus writes "state.json" once, however many
    // steps it takes.
    class Batch {
    public:
        explicit Batch(CameraSwitch& owner);
        ~Batch();

        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        CameraSwitch& owner_;
    };

    CameraSwitch(MainQueue& mainQueue, StatePublisher& statePublisher, RecordingEngine& recorder,
                 CameraSource& cameraSource, Host host, QObject* parent = nullptr);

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
    // write is logged. Then runs the host's published(). Within a batch, at its end.
    void publish();
    // Nothing is written or posted from now on (the product is being removed).
    void stopPublishing() { publishingStopped_ = true; }

    // Switches to looping the clip with clipId at once; publishes nothing.
    void activateLoop(const std::string& clipId);
    // Switches to live, from a loop after the warm-up.
    void goLive();
    // The looping clip was rendered anew: a new revision makes the camera daemon reload it from
    // its start.
    void reloadActiveClip();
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

signals:
    void modeChanged();
    void activeClipIdChanged();
    void changed();
    void transitions(velmora::ToastEvent event);

private:
    void setMode(AppMode mode);
    void setActiveClipId(std::optional<std::string> id);
    // The last steps of every way to live; each pending path ends here.
    void finishGoLive();

    MainQueue& mainQueue_;
    StatePublisher& statePublisher_;
    RecordingEngine& recorder_;
    CameraSource& cameraSource_;
    const Host host_;

    AppMode mode_ = AppMode::Idle;
    std::optional<std::string> activeClipId_;
    std::int64_t activeClipRevision_ = 0;
    std::optional<platform::Nanos> loopStartTime_;
    bool forceCameraWarm_ = false;
    bool publishingStopped_ = false;
    // The batches alive, and whether one of them was asked to publish.
    int batches_ = 0;
    bool publishDue_ = false;
    // Every scheduled switch to live: the warm-up's fallback and an aligned end-of-cycle item
    // may both be in force; whichever fires first cancels the others.
    std::vector<std::shared_ptr<platform::WorkItem>> pendingGoLive_;
    // The warm-up's wait for the first clean camera image.
    QMetaObject::Connection warmupConnection_;

    // Copied into main-queue work, which does nothing once the switch is gone.
    const QPointer<CameraSwitch> self_{this};
};

}  // namespace velmora
