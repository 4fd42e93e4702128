/*
 * Builds each screen object once, in member order, from the model, the main queue and the hub,
 * then ties the hub's uninstaller to the model. Later members take earlier ones: the library takes
 * the importer, and the onboarding model takes the camera access made just before it. Moving those
 * members earlier would hand them an object not yet built. The hub's uninstaller is checked before
 * any use, and its absence throws.
 */
#include "Velmora/ui/ScreenModels.h"

#include <stdexcept>

#include "Velmora/core/capture/CameraSource.h"
#include "Velmora/core/model/AppState.h"
#include "Velmora/extension/ExtensionServicesHub.h"
#include "Velmora/extension/Uninstaller.h"
#include "Velmora/ui/CameraSourceModel.h"
#include "Velmora/ui/HotkeysModel.h"
#include "Velmora/ui/ImporterModel.h"
#include "Velmora/ui/InstallerModel.h"
#include "Velmora/ui/LibraryModel.h"
#include "Velmora/ui/LifecycleModel.h"
#include "Velmora/ui/OnboardingModel.h"
#include "Velmora/ui/PreviewSettings.h"
#include "Velmora/ui/SettingsModel.h"
#include "Velmora/ui/TelemetryModel.h"
#include "Velmora/ui/UninstallerModel.h"
#include "Velmora/ui/ViewerMirrorModel.h"

namespace velmora::ui {

namespace {

// Throws std::invalid_argument when the hub has no uninstaller, so construction fails instead of
// holding a null reference. It is called in the initializer list and again in the body.
Uninstaller& uninstallerOf(const ExtensionServicesHub& hub) {
    if (hub.uninstaller() == nullptr) {
        throw std::invalid_argument("the screens need the hub's uninstaller");
    }
    return *hub.uninstaller();
}

}  // namespace

// The camera access config is moved into the CameraAccess made here. The hub's install location
// may be null, which the onboarding model takes as having no location.
ScreenModels::ScreenModels(AppState& state, MainQueue& mainQueue, ExtensionServicesHub& hub,
                           CameraAccess::Config cameraAccess)
    : hub_(hub),
      cameraSource_(std::make_unique<CameraSourceModel>(state.cameraSource())),
      viewerMirror_(std::make_unique<ViewerMirrorModel>(state.viewerMirror())),
      installer_(std::make_unique<InstallerModel>(hub.installer())),
      lifecycle_(std::make_unique<LifecycleModel>(hub.lifecycle())),
      hotkeys_(std::make_unique<HotkeysModel>(state.hotkeys())),
      telemetry_(std::make_unique<TelemetryModel>(state.telemetry(), state.userDefaults())),
      importer_(std::make_unique<ImporterModel>(state.clipShelf(), mainQueue)),
      library_(std::make_unique<LibraryModel>(state.clipShelf(), state.clipStore(), mainQueue,
                                              *importer_)),
      settings_(std::make_unique<SettingsModel>(state, mainQueue, &hub)),
      preview_(std::make_unique<PreviewSettings>(state)),
      uninstaller_(std::make_unique<UninstallerModel>(uninstallerOf(hub))),
      cameraAccess_(std::make_unique<CameraAccess>(state.cameraSource().cameras(), mainQueue,
                                                   std::move(cameraAccess))),
      onboarding_(std::make_unique<OnboardingModel>(
          OnboardingModel::Parts{&state, &hub.installer(), cameraAccess_.get(),
                                 hub.installLocation()},
          mainQueue)) {
    Uninstaller& uninstaller = uninstallerOf(hub);
    // The callback holds state by reference and runs only when the uninstaller calls it, so the
    // model has to exist at that point.
    uninstaller.setWillRemoveData([&state] { state.stopPublishing(); });
    // Connected with uninstaller_ as the context object, so Qt drops the connection once the
    // uninstaller model is destroyed.
    QObject::connect(
        &uninstaller, &Uninstaller::phaseChanged, uninstaller_.get(), [&state, &uninstaller] {
            // Only a move to the Notice phase with the menu closed opens it. Every other phase, or
            // a menu already open, leaves the panel as it is.
            if (uninstaller.phase() == Uninstaller::Phase::Notice && !state.panel().menuOpen()) {
                state.panel().openMenu();
            }
        });
}

ScreenModels::~ScreenModels() = default;

// Not held here; every call returns the hub's own updater.
Updater& ScreenModels::updater() const {
    return hub_.updater();
}

}  // namespace velmora::ui
