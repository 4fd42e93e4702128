#include "Velmora/ui/AppStateModel.h"

#include <QDateTime>

#include "Velmora/core/capture/CameraSource.h"
#include "Velmora/core/clips/FormatDuration.h"
#include "Velmora/core/model/AppState.h"
#include "Velmora/extension/ExtensionServicesHub.h"
#include "Velmora/extension/Uninstaller.h"
#include "Velmora/runtime/CameraAccess.h"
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
#include "VelmoraShared/ExtHeartbeat.h"
#include "platform/Defaults.h"

namespace velmora::ui {

AppStateModel::AppStateModel(AppState& state, MainQueue& mainQueue, ExtensionServicesHub* hub,
                             CameraAccess::Config cameraAccess, QObject* parent)
    : QObject(parent),
      state_(state),
      hub_(hub),
      cameraSource_(std::make_unique<CameraSourceModel>(state.cameraSource())),
      viewerMirror_(std::make_unique<ViewerMirrorModel>(state.viewerMirror())),
      installer_(hub ? std::make_unique<InstallerModel>(hub->installer()) : nullptr),
      lifecycle_(hub ? std::make_unique<LifecycleModel>(hub->lifecycle()) : nullptr),
      updatesOff_(hub ? nullptr : std::make_unique<Updater>(mainQueue, Updater::Options{})),
      hotkeys_(std::make_unique<HotkeysModel>(state.hotkeys())),
      telemetry_(std::make_unique<TelemetryModel>(state.telemetry())),
      importer_(std::make_unique<ImporterModel>(state.clipShelf(), mainQueue)),
      library_(std::make_unique<LibraryModel>(state.clipShelf(), state.clipStore(), mainQueue,
                                              *importer_)),
      settings_(std::make_unique<SettingsModel>(state, mainQueue, hub)),
      preview_(std::make_unique<PreviewSettings>(state)),
      uninstaller_(hub && hub->uninstaller()
                       ? std::make_unique<UninstallerModel>(*hub->uninstaller())
                       : nullptr) {
    if (hub && hub->uninstaller()) {
        Uninstaller* uninstaller = hub->uninstaller();
        uninstaller->setWillRemoveData([&state] { state.stopPublishing(); });
        // A notice waits for its "OK": with the panel closed nobody would see it, and the
        // removal would never finish, so the panel opens to show it.
        connect(uninstaller, &Uninstaller::phaseChanged, this, [&state, uninstaller] {
            const auto menu = state.panel().menu();
            if (uninstaller->phase() == Uninstaller::Phase::Notice && menu &&
                !state.panel().menuOpen()) {
                menu->open();
            }
        });
    }
    cameraAccess_ = std::make_unique<CameraAccess>(state.cameraSource().cameras(), mainQueue,
                                                   std::move(cameraAccess));
    if (hub) {
        onboarding_ = std::make_unique<OnboardingModel>(
            OnboardingModel::Parts{&state, &hub->installer(), cameraAccess_.get(),
                                   hub->installLocation()},
            mainQueue);
    }
    connect(&state_, &AppState::transitions, this,
            [this](ToastEvent event) { emit transitions(event); });
}

AppStateModel::~AppStateModel() = default;

QObject* AppStateModel::cameraSource() const {
    return cameraSource_.get();
}
QObject* AppStateModel::viewerMirror() const {
    return viewerMirror_.get();
}
QObject* AppStateModel::installer() const {
    return installer_.get();
}
QObject* AppStateModel::lifecycle() const {
    return lifecycle_.get();
}
Updater& AppStateModel::updater() const {
    return hub_ ? hub_->updater() : *updatesOff_;
}
QObject* AppStateModel::hotkeys() const {
    return hotkeys_.get();
}
QObject* AppStateModel::telemetry() const {
    return telemetry_.get();
}
QObject* AppStateModel::importer() const {
    return importer_.get();
}
QObject* AppStateModel::preview() const {
    return preview_.get();
}

QObject* AppStateModel::library() const {
    return library_.get();
}

QObject* AppStateModel::settings() const {
    return settings_.get();
}

QObject* AppStateModel::uninstaller() const {
    return uninstaller_.get();
}

QObject* AppStateModel::onboarding() const {
    return onboarding_.get();
}

QString AppStateModel::formatDuration(double seconds) {
    return QString::fromStdString(velmora::formatDuration(seconds));
}

QVariantMap AppStateModel::extensionHeartbeat() const {
    const auto beat = ExtHeartbeat::lastBeat(state_.appGroupDefaults().get());
    if (!beat) {
        return {};
    }
    return {
        {QStringLiteral("version"), QString::fromStdString(beat->version)},
        {QStringLiteral("at"),
         QDateTime::fromSecsSinceEpoch(ExtHeartbeat::wholeSeconds(beat->at), Qt::UTC)},
    };
}

}  // namespace velmora::ui
