/*
 * Builds the tray program's object graph in two stages. The constructor makes the main and
 * background queues, the user defaults and a telemetry gate that reads them, and hooks both
 * defaults stores to the default log. buildModel() later makes the loop-render chain, thumbnails,
 * wake observer, recorder and extension hub, hands the services to a new AppState, then builds the
 * coordinator and the screen models over that model. registerWith() works only after a completed
 * build, because it needs the screen models. The destructor resets members in a fixed order, so
 * whatever holds a reference goes before what it refers to.
 */
#include "Velmora/app/AppRoot.h"

#include "Velmora/app/coordinator/Coordinator.h"
#include "Velmora/core/capture/CameraSource.h"
#include "Velmora/core/capture/RecordingEngine.h"
#include "Velmora/core/capture/ViewerMirror.h"
#include "Velmora/core/clips/ThumbnailProvider.h"
#include "Velmora/core/hotkeys/HotkeyStore.h"
#include "Velmora/core/loop/FrameInterpolator.h"
#include "Velmora/core/loop/LoopRenderer.h"
#include "Velmora/core/loop/LoopRestyle.h"
#include "Velmora/core/model/AppState.h"
#include "Velmora/core/telemetry/TelemetryGate.h"
#include "Velmora/extension/ExtensionServicesHub.h"
#include "Velmora/runtime/LoginWakeObserver.h"
#include "Velmora/runtime/MainQueue.h"
#include "Velmora/ui/DesktopInstallLocation.h"
#include "Velmora/ui/RegisterModelTypes.h"
#include "Velmora/ui/ScreenModels.h"
#include "Velmora/ui/look/QmlHost.h"
#include "VelmoraShared/AppAliveLock.h"
#include "VelmoraShared/AppGroup.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"
#include "platform/pipewire/PipeWireCameraSystem.h"
#include "platform/pipewire/VirtualCameraSystem.h"

#include <stdexcept>
#include <utility>

namespace velmora {

// Delegates to the other constructor with the process's system bus, the bus the wake observer is
// later built on.
AppRoot::AppRoot() : AppRoot(QDBusConnection::systemBus()) {}

// Members initialize in declaration order, so mainQueue_ and userDefaults_ already exist when the
// telemetry gate is made from them.
AppRoot::AppRoot(QDBusConnection systemBus)
    : mainQueue_(std::make_unique<MainQueue>()),
      background_(std::make_unique<platform::SerialQueue>("com.qelvarn.velmora.background")),
      userDefaults_(HotkeyStore::standardDefaults()),
      telemetry_(std::make_shared<TelemetryGate>(
          *mainQueue_, TelemetryGate::withSystemDefaults({.userDefaults = userDefaults_}))),
      systemBus_(std::move(systemBus)) {
    // The stores never log. A defaults file that cannot be read reads as empty (the setup guide
    // then shows again), so the program says which one and why.
    const auto report = [](const std::string& line) {
        platform::Log::defaultLog("Velmora: " + line);
    };
    // The program's own defaults and the app group's defaults get the same reporter; a null store
    // in either place is skipped.
    for (const auto& defaults : {userDefaults_, AppGroup::defaults()}) {
        if (defaults) {
            defaults->onUnreadable(report);
        }
    }
}

// Screens and coordinator hold the model, and the model owns the services that use the wake
// observer, thumbnails and restyle, so each goes before what it uses; the remaining members then
// fall in reverse declaration order.
AppRoot::~AppRoot() {
    // The screens' objects first, then the model (which owns the services), then what
    // they use.
    screens_.reset();
    coordinator_.reset();
    appState_.reset();
    wake_.reset();
    thumbnails_.reset();
    restyle_.reset();
}

void AppRoot::startTelemetry() {
    telemetry_->start();
}

// Idempotent: a second call returns the existing model without tidying the container or building
// anything again.
AppState& AppRoot::buildModel() {
    if (appState_) {
        return *appState_;
    }
    // Before anything writes there: what a killed program left half-written goes first.
    for (const std::string& line : AppGroup::tidyContainer()) {
        platform::Log::defaultLog("Velmora: " + line);
    }
    // The renderer takes *interpolator_ and the restyle takes *renderer_, so they are built in
    // this order and must be torn down in reverse.
    interpolator_ = std::make_unique<FrameInterpolator>(platform::Bundle::main());
    renderer_ = std::make_unique<LoopRenderer>(*interpolator_);
    restyle_ = std::make_unique<LoopRestyle>(*renderer_, *mainQueue_);
    thumbnails_ = std::make_shared<ThumbnailProvider>(*mainQueue_);
    wake_ = std::make_shared<LoginWakeObserver>(systemBus_);
    // The adapter the model's clip restyling calls; it captures the raw LoopRestyle pointer, valid
    // while restyle_ lives, and names no lane, unlike the recorder's hook below.
    const auto restyle = [restyle = restyle_.get()](const ClipMetadata& clip, LoopStyle style,
                                                    ClipShelf::RestyleDone done) {
        restyle->applyLoopStyle(clip, style, std::move(done));
    };

    // The recorder and the camera source each get their own PipeWire camera system, under
    // different names.
    auto recorder = std::make_unique<RecordingEngine>(
        *mainQueue_, std::make_shared<platform::PipeWireCameraSystem>("Velmora recorder"));
    // The recorder's render has its own lane, so a restyle of another clip never holds its save.
    recorder->setLoopRestyle([restyle = restyle_.get()](const ClipMetadata& clip, LoopStyle style,
                                                        RecordingEngine::RestyleDone done) {
        restyle->applyLoopStyle(clip, style, std::move(done), LoopRenderer::Lane::Recording);
    });
    // The hub moves into the model's services, so extension_ keeps only the non-owning pointer
    // taken before the move.
    auto hub = ExtensionServicesHub::forProgram(*telemetry_, *mainQueue_, *background_,
                                                ui::desktopInstallLocation());
    extension_ = hub.get();
    // The alive lock is passed as a callable, so it is taken only when the model calls it, not
    // while the services are assembled.
    appState_ = std::make_unique<AppState>(
        *mainQueue_, AppState::Services{
                         .recorder = std::move(recorder),
                         .cameraSource = std::make_shared<CameraSource>(
                             std::make_shared<platform::PipeWireCameraSystem>("Velmora camera"),
                             *mainQueue_, wake_),
                         .viewerMirror = std::make_unique<ViewerMirror>(
                             std::make_shared<platform::VirtualCameraSystem>("Velmora viewers"),
                             platform::VirtualCameraSystem::monitorID(), *mainQueue_),
                         .extension = std::move(hub),
                         .userDefaults = userDefaults_,
                         .appGroupDefaults = AppGroup::defaults(),
                         .telemetry = telemetry_,
                         .thumbnails = thumbnails_,
                         .restyle = restyle,
                         .clipStore = ClipStore::library(),
                         .statePublisher = StatePublisher::container(),
                         .holdAliveLock = [] { AppAliveLock::acquire(); },
                     });
    // The coordinator and the screen models need the finished model, so they come last; the
    // screens get the hub through the saved pointer.
    coordinator_ = std::make_unique<Coordinator>(*appState_, *mainQueue_);
    screens_ = std::make_unique<ui::ScreenModels>(*appState_, *mainQueue_, *extension_);
    return *appState_;
}

void AppRoot::registerWith(QQmlEngine& engine) {
    // screens_ is set only as the last step of a completed build, so its presence guarantees that
    // appState_ exists too.
    if (!screens_) {
        throw std::logic_error("the model is registered with an engine before it is built");
    }
    // The engine is readied for the QML module before the model's types, enums and singletons are
    // put on it.
    prepareQmlEngine(engine);
    ui::registerModelTypes(engine, *appState_, *screens_);
}

}  // namespace velmora
