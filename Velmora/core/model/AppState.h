#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Velmora/core/capture/CameraSource.h"
#include "Velmora/core/capture/RecordingEngine.h"
#include "Velmora/core/capture/ViewerMirror.h"
#include "Velmora/core/clips/ThumbnailProvider.h"
#include "Velmora/core/hotkeys/HotkeyStore.h"
#include "Velmora/core/loop/LoopStyle.h"
#include "Velmora/core/model/AppMode.h"
#include "Velmora/core/model/CameraSwitch.h"
#include "Velmora/core/model/ClipShelf.h"
#include "Velmora/core/model/ClipStore.h"
#include "Velmora/core/model/ExtensionServices.h"
#include "Velmora/core/model/LiveFXSettings.h"
#include "Velmora/core/model/MenuRoute.h"
#include "Velmora/core/model/PanelState.h"
#include "Velmora/core/model/Recording.h"
#include "Velmora/core/model/StatePublisher.h"
#include "Velmora/core/model/ToastEvent.h"
#include "Velmora/core/telemetry/Telemetry.h"
#include "VelmoraShared/ClipMetadata.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/SerialQueue.h"

namespace velmora {

class MainQueue;

// The tray program's central model. It owns the long-lived services and the models of the single
// concerns and hands those models out, so callers read them and follow their signals directly;
// each is also the screens' QML singleton of its class's name. CameraSwitch decides what the
// virtual camera shows (the live camera or a looping clip) and is the only writer of the shared
// state file "state.json", which tells the camera daemon what to do; ClipShelf lists the clips and
// works on them; LiveFXSettings keeps the effects and the stored settings; Recording drives the
// recorder and holds an armed recording start; PanelState keeps the panel's route, notice, open
// flag and the picture-in-picture switch. The models tell each other what happened by signals and
// call only down: the camera switch works on the clip shelf and the panel state, and no code above
// the model runs inside one of their operations. The camera demand, the viewers-mirror rule, the
// hot keys and what else an opening of the panel sets going are the coordinator's
// (Velmora/app/coordinator), which follows the models' signals. It holds the program's alive lock
// for the life of the process.
//
// Creation loads the published fields from the stores and subscribes to the services; it starts
// no camera and writes or posts nothing (except when it removes a stored LiveFX effect that is no
// effect). bootstrap() restores mode and active clip from "state.json" and publishes. publish()
// writes the whole state and posts the state notification after a successful write; then it
// announces published().
//
// Main thread only (the thread of mainQueue, which must outlive the model).
class AppState final : public QObject {
    Q_OBJECT

public:
    // The services the model owns. All but the defaults are required.
    struct Services {
        std::unique_ptr<RecordingEngine> recorder;
        std::shared_ptr<CameraSource> cameraSource;
        std::unique_ptr<ViewerMirror> viewerMirror;
        std::unique_ptr<ExtensionServices> extension;
        // The program's own defaults ("pipHidden", "pinnedClipId", "loopStyle", the custom
        // shortcuts; HotkeyStore::standardDefaults()); null: nothing is read or written there.
        std::shared_ptr<platform::Defaults> userDefaults;
        // The App Group suite (the LiveFX keys); null: the suite is unavailable.
        std::shared_ptr<platform::Defaults> appGroupDefaults;
        // The telemetry gate the usage events go through; null: no events are sent.
        std::shared_ptr<Telemetry> telemetry;
        // The clip pictures the screens show; a clip's picture is dropped when its movie changes
        // or goes. Null: there are none to drop.
        std::shared_ptr<ThumbnailProvider> thumbnails;
        // Gives a clip another loop style and renders its variant; done runs on the main queue
        // with the saved record, or none when it failed. Null: every restyle fails.
        ClipShelf::Restyle restyle;
        // The clip records; null: the App Group clips folder.
        std::shared_ptr<ClipStore> clipStore;
        // "state.json" and the notifications to the camera daemon; null: the App Group
        // container's.
        std::shared_ptr<StatePublisher> statePublisher;
        // Takes the program's alive lock, which ends with the process; null: no lock is taken
        // (tests and screenshot runs).
        std::function<void()> holdAliveLock;
    };

    // Takes the services and the alive lock (when given), loads the published fields and subscribes
    // to the services. Throws std::invalid_argument when a required service is missing.
    AppState(MainQueue& mainQueue, Services services, QObject* parent = nullptr);
    ~AppState() override;

    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // The start-up restore: refreshes the cameras, the clip list and the installer status,
    // restores mode, active clip and clip revision from "state.json", publishes and evaluates
    // the extension lifecycle. Called once, after the panel, hot keys and toast window exist.
    void bootstrap();

    // Writes "state.json" and, only when that worked, posts the state notification; a failed
    // write is logged. Then announces published().
    Q_INVOKABLE void publish();

    // The clips and the operations on them; also the screens' QML singleton ClipShelf.
    [[nodiscard]] ClipShelf& clipShelf() const { return *clipShelf_; }

    // The LiveFX effects, the camera name, the simulated lag and the loop style for new
    // recordings; also the screens' QML singleton LiveFXSettings.
    [[nodiscard]] LiveFXSettings& liveFXSettings() const { return *liveFXSettings_; }

    // The recorder as the record screen drives it, with the armed start; also the screens' QML
    // singleton Recording. Its cancel shows the home screen.
    [[nodiscard]] Recording& recording() const { return *recording_; }

    // The application is quitting: drops a pending switch to live, closes the live-monitor demand
    // and publishes. Mode and active clip stay as they are, so a loop keeps running.
    void willTerminate();
    // The product is being removed: from now on nothing is published, so that quitting does not
    // write "state.json" back into the removed container.
    void stopPublishing();

    // Services.
    [[nodiscard]] RecordingEngine& recorder() const { return *recorder_; }
    [[nodiscard]] CameraSource& cameraSource() const { return *cameraSource_; }
    [[nodiscard]] ViewerMirror& viewerMirror() const { return *viewerMirror_; }
    [[nodiscard]] ExtensionServices& extension() const { return *extension_; }
    // The user's custom global shortcuts, read from the program's own defaults at creation.
    [[nodiscard]] HotkeyStore& hotkeys() const { return *hotkeys_; }
    [[nodiscard]] ClipStore& clipStore() const { return *clipStore_; }
    // The program's own defaults and the App Group suite; null when absent.
    [[nodiscard]] const std::shared_ptr<platform::Defaults>& userDefaults() const {
        return userDefaults_;
    }
    [[nodiscard]] const std::shared_ptr<platform::Defaults>& appGroupDefaults() const {
        return appGroupDefaults_;
    }
    // The telemetry gate; null when there is none.
    [[nodiscard]] const std::shared_ptr<Telemetry>& telemetry() const { return telemetry_; }
    // The clip pictures; null when there are none.
    [[nodiscard]] const std::shared_ptr<ThumbnailProvider>& thumbnails() const {
        return thumbnails_;
    }

    // Mode, active clip, its revision, the loop's start, a pending switch to live, the requested
    // switch and the operations that carry a switch out, with their signals; also the screens'
    // QML singleton CameraSwitch.
    [[nodiscard]] CameraSwitch& cameraSwitch() const { return *cameraSwitch_; }

    // The panel's route, notice, scroll target, open flag and picture-in-picture switch, with their
    // signals; also the screens' QML singleton PanelState. Leaving the record screen or closing the
    // panel drops the recording's armed start.
    [[nodiscard]] PanelState& panel() const { return *panel_; }

signals:
    // A publish ran (written or not); the camera demand and the mirror rule follow it.
    void published();
    // The toasts, in the order sent.
    void transitions(velmora::ToastEvent event);

private:
    void capture(const QString& event, const TelemetryProperties& properties);

    void subscribe();

    MainQueue& mainQueue_;
    const std::shared_ptr<platform::Defaults> userDefaults_;
    const std::shared_ptr<platform::Defaults> appGroupDefaults_;
    const std::shared_ptr<Telemetry> telemetry_;
    const std::shared_ptr<ThumbnailProvider> thumbnails_;
    const std::shared_ptr<ClipStore> clipStore_;
    const std::shared_ptr<StatePublisher> statePublisher_;

    // Services. The recorder is declared last so that it dies first: its frame timer reads the
    // camera source.
    std::shared_ptr<CameraSource> cameraSource_;
    std::unique_ptr<ViewerMirror> viewerMirror_;
    std::unique_ptr<ExtensionServices> extension_;
    std::unique_ptr<HotkeyStore> hotkeys_;
    std::unique_ptr<RecordingEngine> recorder_;

    // The models of the single concerns; they hold the services above and die before them. The
    // camera switch holds the clip shelf and dies before it.
    std::unique_ptr<PanelState> panel_;
    std::unique_ptr<LiveFXSettings> liveFXSettings_;
    std::unique_ptr<ClipShelf> clipShelf_;
    std::unique_ptr<CameraSwitch> cameraSwitch_;
    std::unique_ptr<Recording> recording_;
};

}  // namespace velmora
