#include "Velmora/core/model/AppState.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "Velmora/runtime/MainQueue.h"
#include "VelmoraShared/SharedState.h"

namespace velmora {

AppState::AppState(MainQueue& mainQueue, Services services, QObject* parent)
    : QObject(parent),
      mainQueue_(mainQueue),
      userDefaults_(std::move(services.userDefaults)),
      appGroupDefaults_(std::move(services.appGroupDefaults)),
      telemetry_(std::move(services.telemetry)),
      thumbnails_(std::move(services.thumbnails)),
      clipStore_(services.clipStore ? std::move(services.clipStore) : ClipStore::library()),
      statePublisher_(services.statePublisher ? std::move(services.statePublisher)
                                              : StatePublisher::container()),
      cameraSource_(std::move(services.cameraSource)),
      viewerMirror_(std::move(services.viewerMirror)),
      extension_(std::move(services.extension)),
      hotkeys_(std::make_unique<HotkeyStore>(userDefaults_)),
      recorder_(std::move(services.recorder)) {
    if (!cameraSource_ || !viewerMirror_ || !extension_ || !recorder_) {
        throw std::invalid_argument(
            "AppState needs a recorder, a camera source, a viewers mirror and the extension");
    }
    // Ends with the process, which is how the camera daemon learns that the program is gone.
    if (services.holdAliveLock) {
        services.holdAliveLock();
    }
    panel_ = std::make_unique<PanelState>(userDefaults_);
    liveFXSettings_ = std::make_unique<LiveFXSettings>(
        userDefaults_, appGroupDefaults_, *statePublisher_, *recorder_, *extension_,
        [this](const QString& event, const TelemetryProperties& properties) {
            capture(event, properties);
        });
    connect(liveFXSettings_.get(), &LiveFXSettings::transitions, this, &AppState::transitions);
    recording_ = std::make_unique<Recording>(*recorder_, *cameraSource_, [this] { publish(); });
    connect(panel_.get(), &PanelState::armedStartDropped, recording_.get(), &Recording::disarm);
    connect(recording_.get(), &Recording::cancelled, panel_.get(),
            [this] { panel_->setRoute(MenuRoute::Home); });
    clipShelf_ = std::make_unique<ClipShelf>(
        mainQueue_, *clipStore_, *recorder_, userDefaults_, thumbnails_,
        std::move(services.restyle),
        [this](const QString& event, const TelemetryProperties& properties) {
            capture(event, properties);
        });
    // A new recording shows the home screen, where it is listed; one its camera cut short stays
    // on the record screen, which says so.
    connect(clipShelf_.get(), &ClipShelf::clipRecorded, panel_.get(), [this] {
        if (recorder_->state().kind != RecorderState::Failed) {
            panel_->setRoute(MenuRoute::Home);
        }
    });
    cameraSwitch_ = std::make_unique<CameraSwitch>(
        mainQueue_, *statePublisher_, *recorder_, *cameraSource_, *clipShelf_, *clipStore_, *panel_,
        [this](const QString& event, const TelemetryProperties& properties) {
            capture(event, properties);
        });
    connect(cameraSwitch_.get(), &CameraSwitch::transitions, this, &AppState::transitions);
    connect(cameraSwitch_.get(), &CameraSwitch::published, this, &AppState::published);
    subscribe();
}

AppState::~AppState() = default;

// MARK: - Start-up and publishing

void AppState::bootstrap() {
    // Not awaited: the first publish may carry no source camera yet.
    recorder_->refreshCameras();
    clipShelf_->reload();
    extension_->refreshStatus();

    const SharedState stored = statePublisher_->read();
    cameraSwitch_->restore(stored, stored.activeClipId && clipStore_->clip(*stored.activeClipId));
    publish();
    extension_->evaluate(false);
}

void AppState::publish() {
    cameraSwitch_->publish();
}

void AppState::stopPublishing() {
    cameraSwitch_->stopPublishing();
}

void AppState::willTerminate() {
    cameraSwitch_->cancelPendingGoLive();
    if (panel_->menuOpen()) {
        // The switch publishes the closed panel.
        panel_->setMenuOpen(false);
    } else {
        publish();
    }
}

// MARK: - Telemetry

void AppState::capture(const QString& event, const TelemetryProperties& properties) {
    if (telemetry_) {
        telemetry_->capture(event, properties);
    }
}

// MARK: - Subscriptions

void AppState::subscribe() {
    // Every frame of the camera reaches the recorder as it arrives; it keeps those of a recording.
    cameraSource_->setRecordedFrameHandler(recorder_->frameInput());
}

}  // namespace velmora
