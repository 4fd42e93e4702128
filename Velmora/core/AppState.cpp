/*
 * Holds the program's model: the stored settings and services it is given, the fields the panel
 * shows, and the shared state the camera daemon reads. Every setter goes through assign, which
 * emits the field's own signal and changed only on a real change. publish writes SharedState,
 * posts the change notification when the write succeeded, and reapplies the camera demand and the
 * mirror rule. Service signals are followed on a later main-queue turn through later(), guarded by
 * self_.
 */
#include "Velmora/core/AppState.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

#include "Velmora/core/LoopRenderer.h"
#include "Velmora/core/MainQueue.h"
#include "VelmoraShared/AppAliveLock.h"
#include "VelmoraShared/ClipLibrary.h"
#include "VelmoraShared/DarwinNotifier.h"
#include "VelmoraShared/LiveFXEffect.h"
#include "VelmoraShared/SharedState.h"
#include "VelmoraShared/StorageError.h"
#include "platform/Log.h"

namespace velmora {

// Either defaults store may be null: pipHidden_ then starts false, pinnedClipId_ starts empty, and
// LiveFXConfig::load is given a null pointer.
AppState::AppState(MainQueue& mainQueue, Services services, QObject* parent)
    : QObject(parent),
      mainQueue_(mainQueue),
      userDefaults_(std::move(services.userDefaults)),
      appGroupDefaults_(std::move(services.appGroupDefaults)),
      cameraSource_(std::move(services.cameraSource)),
      viewerMirror_(std::move(services.viewerMirror)),
      extension_(std::move(services.extension)),
      hotkeys_(std::make_unique<HotkeyStore>(userDefaults_)),
      recorder_(std::move(services.recorder)),
      liveFX_(LiveFXConfig::load(appGroupDefaults_.get())),
      pipHidden_(userDefaults_ && userDefaults_->boolValue(kPipHiddenKey)),
      pinnedClipId_(userDefaults_ ? userDefaults_->stringValue(kPinnedClipIdKey) : std::nullopt) {
    // The services are checked after they have been moved in. A null one throws before the lock is
    // taken or anything subscribes.
    if (!cameraSource_ || !viewerMirror_ || !extension_ || !recorder_) {
        throw std::invalid_argument(
            "AppState needs a recorder, a camera source, a viewers mirror and the extension");
    }
    // Ends with the process, which is how the camera daemon learns that the program is gone.
    AppAliveLock::acquire();
    // Both come before subscribe, so any change they cause is not yet forwarded as an
    // announcement.
    recorder_->setLoopStyle(storedLoopStyle());
    sanitizeLiveFXEffect();
    subscribe();
}

AppState::~AppState() {
    // The services die before the QObject base would cut these connections; nothing they say
    // while going may reach a half-destroyed model.
    for (QObject* service : std::initializer_list<QObject*>{
             recorder_.get(), cameraSource_.get(), viewerMirror_.get(), extension_.get()}) {
        // Cuts every connection from this service to the model, including the forwarded notify
        // signals.
        service->disconnect(this);
    }
}

// MARK: - Start-up and publishing

void AppState::bootstrap() {
    // Not awaited: the first publish may carry no source camera yet.
    recorder_->refreshCameras();
    // No clip is active yet, so the list alone is all a reload has to do here.
    setClips(ClipLibrary::all());
    extension_->refreshStatus();

    const SharedState stored = SharedState::read();
    // A missing revision counts as 0.
    activeClipRevision_ = stored.activeClipRevision.value_or(0);
    // A stored loop comes back only when its clip is still in the library: a Loop state whose clip
    // was deleted starts live with no clip.
    const bool restoresLoop = stored.mode == SharedState::Mode::Loop && stored.activeClipId &&
                              ClipLibrary::clip(*stored.activeClipId).has_value();
    if (restoresLoop) {
        setMode(AppMode::Loop);
        setActiveClipId(stored.activeClipId);
        // The loop's start time is taken from the main queue's clock now, not from the stored
        // state.
        loopStartTime_ = mainQueue_.clock()->now();
    } else {
        setMode(AppMode::Live);
        setActiveClipId(std::nullopt);
    }
    // The restored mode is written back at once, so a loop that could not be restored is published
    // as Passthrough.
    publish();
    extension_->evaluate(false);
}

void AppState::publish() {
    const bool looping = mode_ == AppMode::Loop;
    // Live maps to Passthrough, and the clip id and revision go out only while looping. The live
    // monitor is wanted while the panel is open or the camera is kept warm.
    const SharedState state{
        .mode = looping ? SharedState::Mode::Loop : SharedState::Mode::Passthrough,
        .activeClipId = looping ? activeClipId_ : std::nullopt,
        .sourceCameraUID = recorder_->selectedCameraUID(),
        .appWantsLiveMonitor = menuOpen_ || forceCameraWarm_,
        .activeClipRevision = looping ? std::optional(activeClipRevision_) : std::nullopt,
    };
    // A StorageError is logged and publishing goes on; other exceptions propagate.
    bool written = false;
    try {
        state.write();
        written = true;
    } catch (const StorageError& error) {
        platform::Log::defaultLog(std::string("Velmora: failed to publish SharedState: ") +
                                  error.what());
    }
    // Readers are told of a change only after it was written.
    if (written) {
        DarwinNotifier::post(DarwinNotifier::stateChangedNotification());
    }
    // Both rules run even when the write failed.
    applyCameraDemand();
    updateMirror();
}

void AppState::applyCameraDemand() {
    const bool recording = recorder_->state().kind == RecordingEngine::State::Case::Recording;
    // The camera runs while the panel is open, while it is kept warm, or while a recording runs,
    // on the recorder's selected camera.
    cameraSource_->setActive(menuOpen_ || forceCameraWarm_ || recording,
                             recorder_->selectedCameraUID());
}

void AppState::updateMirror() {
    // The mirror runs only while all five conditions hold at once.
    viewerMirror_->setActive(menuOpen_ && route_ == MenuRoute::Home && !pipHidden_ &&
                             extension_->installed() && extension_->healthy());
}

// MARK: - Stored settings

LoopStyle AppState::storedLoopStyle() const {
    // Missing defaults, a missing value, or a value styleFromStored does not know all give
    // Pingpong.
    const auto stored = userDefaults_ ? userDefaults_->stringValue(kLoopStyleKey) : std::nullopt;
    if (!stored) {
        return LoopStyle::Pingpong;
    }
    return LoopRenderer::styleFromStored(*stored).value_or(LoopStyle::Pingpong);
}

void AppState::sanitizeLiveFXEffect() {
    if (!appGroupDefaults_) {
        return;
    }
    const auto stored = appGroupDefaults_->object(LiveFXConfig::Key::effect);
    // Only a string that names no known effect is removed. A missing value, a non-string value or
    // a known effect leaves the stored settings as they are.
    if (!stored || !stored->is_string() ||
        liveFXEffectFromRaw(stored->get<std::string>()).has_value()) {
        return;
    }
    appGroupDefaults_->remove(LiveFXConfig::Key::effect);
    // The config is reloaded from the cleaned defaults, and the notification tells the readers of
    // those defaults.
    setLiveFX(LiveFXConfig::load(appGroupDefaults_.get()));
    DarwinNotifier::post(DarwinNotifier::liveFXChangedNotification());
}

// MARK: - Subscriptions

void AppState::subscribe() {
    forwardAnnouncements(*recorder_);
    // The provider holds the camera source weakly: the recorder does not keep the source alive and
    // gets null pictures once it is gone.
    recorder_->setFrameProvider([camera = std::weak_ptr<CameraSource>(cameraSource_)]()
                                    -> std::shared_ptr<const platform::PixelBuffer> {
        const auto source = camera.lock();
        return source ? source->latest() : nullptr;
    });
    forwardAnnouncements(*cameraSource_);
    // The extension is followed through its own announced signal, not through its properties'
    // notify signals.
    connect(extension_.get(), &ExtensionServices::announced, this, &AppState::serviceAnnounced);
    forwardAnnouncements(*viewerMirror_);

    connect(this, &AppState::routeChanged, this, [this] { later([this] { updateMirror(); }); });
    connect(extension_.get(), &ExtensionServices::lifecycleStateChanged, this,
            [this] { later([this] { updateMirror(); }); });
    connect(recorder_.get(), &RecordingEngine::stateChanged, this,
            [this] { later([this] { applyCameraDemand(); }); });
    // Each of the three also takes the current value once, shortly after creation.
    later([this] { updateMirror(); });
    later([this] { updateMirror(); });
    later([this] { applyCameraDemand(); });
}

// Connects the notify signal of each property of the service to serviceAnnounced, which is looked
// up by its signature in this class's meta-object. Properties without a notify signal are skipped.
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
    // changed() is deferred, so listeners hear of a service's announcement only after the
    // service's own call has returned.
    later([this] { emit changed(); });
}

void AppState::later(std::function<void()> fn) {
    // self is checked when the work runs, not when it is queued: work queued by a model destroyed
    // in the meantime does nothing.
    mainQueue_.async([self = self_, fn = std::move(fn)] {
        if (self) {
            fn();
        }
    });
}

// MARK: - Published fields

template <typename T>
void AppState::assign(T& field, T value, void (AppState::*fieldChanged)()) {
    // Equal values return early with no signals: calling setRoute(Home) while the route is already
    // Home is silent.
    if (field == value) {
        return;
    }
    field = std::move(value);
    // The field's own signal goes first, then the general changed().
    emit(this->*fieldChanged)();
    emit changed();
}

void AppState::setMode(AppMode mode) {
    assign(mode_, mode, &AppState::modeChanged);
}

void AppState::setActiveClipId(std::optional<std::string> id) {
    assign(activeClipId_, std::move(id), &AppState::activeClipIdChanged);
}

void AppState::setClips(std::vector<ClipMetadata> clips) {
    assign(clips_, std::move(clips), &AppState::clipsChanged);
}

void AppState::setNewClipIds(std::set<std::string> ids) {
    assign(newClipIds_, std::move(ids), &AppState::newClipIdsChanged);
}

void AppState::setLiveFX(LiveFXConfig config) {
    assign(liveFX_, config, &AppState::liveFXChanged);
}

void AppState::setPipHidden(bool hidden) {
    assign(pipHidden_, hidden, &AppState::pipHiddenChanged);
    // The value is stored and the mirror rule applied even when assign found no change. The mirror
    // learns of the switch at once, not on a later turn.
    if (userDefaults_) {
        userDefaults_->set(kPipHiddenKey, hidden);
    }
    updateMirror();
}

void AppState::setRoute(MenuRoute route) {
    assign(route_, route, &AppState::routeChanged);
}

void AppState::setSettingsScrollTarget(std::optional<SettingsScrollTarget> target) {
    assign(settingsScrollTarget_, target, &AppState::settingsScrollTargetChanged);
}

void AppState::setTransitionTarget(TransitionTarget target) {
    assign(transitionTarget_, std::move(target), &AppState::transitionTargetChanged);
}

}  // namespace velmora
