#include "Velmora/core/model/AppState.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>

#include <initializer_list>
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
    // The recording is made below, before anything can change the route or close the panel.
    panel_ = std::make_unique<PanelState>(userDefaults_, [this] { recording_->disarm(); });
    cameraSwitch_ =
        std::make_unique<CameraSwitch>(mainQueue_, *statePublisher_, *recorder_, *cameraSource_,
                                       CameraSwitch::Host{
                                           .menuOpen = [this] { return panel_->menuOpen(); },
                                           .published = [this] { emit published(); },
                                       });
    connect(cameraSwitch_.get(), &CameraSwitch::changed, this, &AppState::changed);
    connect(cameraSwitch_.get(), &CameraSwitch::transitions, this, &AppState::transitions);
    liveFXSettings_ = std::make_unique<LiveFXSettings>(
        userDefaults_, appGroupDefaults_, *statePublisher_, *recorder_, *extension_,
        [this](const QString& event, const TelemetryProperties& properties) {
            capture(event, properties);
        });
    connect(liveFXSettings_.get(), &LiveFXSettings::transitions, this, &AppState::transitions);
    recording_ = std::make_unique<Recording>(*recorder_, *cameraSource_);
    connect(recording_.get(), &Recording::cancelled, panel_.get(),
            [this] { panel_->setRoute(MenuRoute::Home); });
    clipShelf_ = std::make_unique<ClipShelf>(
        mainQueue_, *clipStore_, *recorder_, userDefaults_, thumbnails_,
        std::move(services.restyle),
        [this](const QString& event, const TelemetryProperties& properties) {
            capture(event, properties);
        },
        ClipShelf::Switch{
            .activeClipId = [this] { return cameraSwitch_->activeClipId(); },
            .goLive = [this] { cameraSwitch_->goLive(); },
            .clipRestyled = [this](const std::string& clipId) { clipRestyled(clipId); },
            .showHome = [this] { panel_->setRoute(MenuRoute::Home); },
        });
    connect(clipShelf_.get(), &ClipShelf::clipsChanged, this, &AppState::leaveStudioForGoneClip);
    connect(cameraSwitch_.get(), &CameraSwitch::activeClipIdChanged, clipShelf_.get(),
            &ClipShelf::activeClipChanged);
    subscribe();
}

AppState::~AppState() {
    // The services die before the QObject base would cut these connections; nothing they say
    // while going may reach a half-destroyed model.
    for (QObject* service : std::initializer_list<QObject*>{
             recorder_.get(), cameraSource_.get(), viewerMirror_.get(), extension_.get()}) {
        service->disconnect(this);
    }
}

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
    panel_->setMenuOpen(false);
    publish();
}

// MARK: - Switching between live and loop

void AppState::activateLoop(const ClipMetadata& clip) {
    cameraSwitch_->activateLoop(clip.id);
    clipShelf_->markSeen(clip.id);
    publish();
}

void AppState::requestTransition(TransitionTarget target) {
    setTransitionTarget(std::move(target));
    panel_->setRoute(MenuRoute::Studio);
}

void AppState::performTransition(const TransitionTarget& target, const QString& via) {
    // The switch and the panel's close publish once, together.
    const CameraSwitch::Batch batch(*cameraSwitch_);
    if (target.isLive()) {
        cameraSwitch_->goLive();
    } else {
        // The clip as it is now: a request may have waited on the studio screen while the clip
        // was renamed, restyled or deleted, and a deleted clip is never sent to the camera.
        auto clip = clipShelf_->clip(target.clip()->id);
        if (clip && !clipStore_->clip(clip->id)) {
            // Its files went behind the list's back.
            clipShelf_->reload();
            clip.reset();
        }
        if (!clip) {
            showClipDeleted();
            return;
        }
        activateLoop(*clip);
        emit transitions(ToastEvent::Looping);
    }
    captureTransition(target.isLive() ? QStringLiteral("live") : QStringLiteral("loop"), via);
    if (const auto panel = panel_->menu()) {
        panel->close();
    }
}

void AppState::alignedTransition() {
    const auto duration = activeLoopDuration();
    const auto remaining = duration ? cameraSwitch_->untilCycleEnd(*duration) : std::nullopt;
    if (!remaining) {
        performTransition(transitionTarget_, QStringLiteral("aligned"));
        return;
    }
    emit transitions(ToastEvent::DeferredLive);
    cameraSwitch_->keepWarm();
    if (const auto panel = panel_->menu()) {
        panel->close();
    } else {
        // Without a panel no close publishes the live-monitor demand for the coming switch.
        publish();
    }
    cameraSwitch_->goLiveAfter(*remaining);
}

void AppState::instantToggle() {
    if (cameraSwitch_->mode() == AppMode::Loop) {
        cameraSwitch_->goLive();
        captureTransition(QStringLiteral("live"), QStringLiteral("instant"));
        return;
    }
    auto clip = activeClip();
    if (!clip) {
        clip = clipShelf_->loopCandidate();
    }
    if (!clip) {
        return;
    }
    activateLoop(*clip);
    emit transitions(ToastEvent::Looping);
    captureTransition(QStringLiteral("loop"), QStringLiteral("instant"));
}

void AppState::leaveStudioForGoneClip() {
    if (panel_->route() == MenuRoute::Studio && !transitionTarget_.isLive() &&
        !clipShelf_->clip(transitionTarget_.clip()->id)) {
        showClipDeleted();
    }
}

void AppState::showClipDeleted() {
    panel_->showHome(tr("This clip was deleted."));
}

void AppState::captureTransition(const QString& to, const QString& via) {
    capture(QStringLiteral("transition"),
            {{QStringLiteral("to"), to}, {QStringLiteral("via"), via}});
}

std::optional<ClipMetadata> AppState::activeClip() const {
    const auto& clipId = cameraSwitch_->activeClipId();
    return clipId ? clipShelf_->clip(*clipId) : std::nullopt;
}

std::optional<double> AppState::activeLoopDuration() const {
    const auto clip = activeClip();
    if (!clip) {
        return std::nullopt;
    }
    return clip->loopDurationSeconds.value_or(clip->durationSeconds);
}

// MARK: - Clips

void AppState::clipRestyled(const std::string& clipId) {
    if (cameraSwitch_->activeClipId() == clipId && cameraSwitch_->mode() == AppMode::Loop) {
        cameraSwitch_->reloadActiveClip();
    }
}

void AppState::capture(const QString& event, const TelemetryProperties& properties) {
    if (telemetry_) {
        telemetry_->capture(event, properties);
    }
}

// MARK: - Subscriptions

void AppState::subscribe() {
    recorder_->setFrameProvider([camera = std::weak_ptr<CameraSource>(cameraSource_)]()
                                    -> std::shared_ptr<const platform::PixelBuffer> {
        const auto source = camera.lock();
        return source ? source->latest() : nullptr;
    });
    forwardAnnouncements(*cameraSource_);
    connect(extension_.get(), &ExtensionServices::announced, this, &AppState::serviceAnnounced);
    forwardAnnouncements(*viewerMirror_);
}

void AppState::forwardAnnouncements(QObject& service) {
    const QMetaObject* meta = service.metaObject();
    const QMetaMethod slot =
        staticMetaObject.method(staticMetaObject.indexOfSlot("serviceAnnounced()"));
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.hasNotifySignal()) {
            connect(&service, property.notifySignal(), this, slot);
        }
    }
}

void AppState::serviceAnnounced() {
    later([this] { emit changed(); });
}

void AppState::later(std::function<void()> fn) {
    mainQueue_.async([self = self_, fn = std::move(fn)] {
        if (self) {
            fn();
        }
    });
}

// MARK: - Published fields

template <typename T>
void AppState::assign(T& field, T value, void (AppState::*fieldChanged)()) {
    if (field == value) {
        return;
    }
    field = std::move(value);
    emit(this->*fieldChanged)();
    emit changed();
}

void AppState::setTransitionTarget(TransitionTarget target) {
    assign(transitionTarget_, std::move(target), &AppState::transitionTargetChanged);
}

}  // namespace velmora
