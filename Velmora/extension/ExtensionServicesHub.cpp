/*
 * Builds the hub the model talks to, over an extension installer, an updater and a lifecycle that
 * is made on first use. forProgram wires the real installer (systemd-backed service, translocation
 * and virtual-camera checks) into a hub, then adds the uninstaller and install location; the plain
 * constructor leaves both null. Installer status and record changes are re-emitted as announced().
 * So are the lifecycle's state and camera-occupied changes once it exists, so the model can
 * re-read installed(), healthy() and the other answers after any of them moves.
 */
#include "Velmora/extension/ExtensionServicesHub.h"

#include <stdexcept>
#include <utility>

#include "Velmora/extension/InstallLocation.h"
#include "Velmora/extension/SystemdExtensionService.h"
#include "Velmora/extension/VirtualCameraProbe.h"

namespace velmora {

std::unique_ptr<ExtensionServicesHub> ExtensionServicesHub::forProgram(
    Telemetry& telemetry, MainQueue& mainQueue, platform::SerialQueue& background,
    InstallLocation::Options location, QObject* parent) {
    ExtensionInstaller::Config config;
    // The bundle root is read once, when the lambda is made, and every later translocation check
    // tests that captured path.
    config.isTranslocated = [root = config.bundle.root()] {
        return InstallLocation::isTranslocated(root);
    };
    config.isVirtualCameraPublished = [] { return VirtualCameraProbe::isVirtualCameraPublished(); };
    auto installer = std::make_unique<ExtensionInstaller>(
        std::make_shared<SystemdExtensionService>(), telemetry, mainQueue, background,
        ExtensionInstaller::withSystemDefaults(std::move(config)));
    auto hub = std::make_unique<ExtensionServicesHub>(
        std::move(installer), ExtensionLifecycle::Config{}, std::make_unique<Updater>(mainQueue),
        mainQueue, background, parent);
    // These two are enabled only here, so a hub made by the constructor alone answers null for
    // uninstaller() and installLocation().
    hub->enableUninstaller(Uninstaller::defaultOptions());
    hub->enableInstallLocation(std::move(location));
    return hub;
}

ExtensionServicesHub::ExtensionServicesHub(std::unique_ptr<ExtensionInstaller> installer,
                                           ExtensionLifecycle::Config lifecycleConfig,
                                           std::unique_ptr<Updater> updater, MainQueue& mainQueue,
                                           platform::SerialQueue& background, QObject* parent)
    : ExtensionServices(parent),
      mainQueue_(mainQueue),
      background_(background),
      lifecycleConfig_(ExtensionLifecycle::withSystemDefaults(std::move(lifecycleConfig))),
      installer_(std::move(installer)),
      updater_(std::move(updater)) {
    // Checked before the connects below, which use the installer; lifecycle() and
    // enableUninstaller() also dereference installer_ with no check of their own.
    if (!installer_ || !updater_) {
        throw std::invalid_argument("ExtensionServicesHub needs an installer and an updater");
    }
    connect(installer_.get(), &ExtensionInstaller::statusChanged, this,
            &ExtensionServices::announced);
    connect(installer_.get(), &ExtensionInstaller::recordsChanged, this,
            &ExtensionServices::announced);
}

ExtensionServicesHub::~ExtensionServicesHub() = default;

void ExtensionServicesHub::enableInstallLocation(InstallLocation::Options options) {
    installLocation_ = std::make_unique<InstallLocation>(mainQueue_, std::move(options));
}

void ExtensionServicesHub::enableUninstaller(Uninstaller::Options options) {
    uninstaller_ =
        std::make_unique<Uninstaller>(*installer_, mainQueue_, background_, std::move(options));
}

ExtensionLifecycle& ExtensionServicesHub::lifecycle() const {
    // The first caller builds the lifecycle from the stored config, and later calls return the
    // same object. Because this method is const, the hub pointer is cast back to non-const so it
    // can receive the new connections.
    if (!lifecycle_) {
        lifecycle_ = std::make_unique<ExtensionLifecycle>(*installer_, mainQueue_, background_,
                                                          lifecycleConfig_);
        auto* self = const_cast<ExtensionServicesHub*>(this);
        connect(lifecycle_.get(), &ExtensionLifecycle::stateChanged, self, [self] {
            emit self->announced();
            emit self->lifecycleStateChanged();
        });
        connect(lifecycle_.get(), &ExtensionLifecycle::cameraOccupiedChanged, self,
                &ExtensionServices::announced);
    }
    return *lifecycle_;
}

bool ExtensionServicesHub::installed() const {
    // Answers from the installer's status alone and never creates the lifecycle.
    return installer_->status().kind() == ExtensionInstaller::Status::Kind::Installed;
}

bool ExtensionServicesHub::healthy() const {
    // Creates the lifecycle and its connections if they do not exist yet, so asking this question
    // has that side effect.
    return lifecycle().state().kind() == ExtensionLifecycle::State::Kind::Healthy;
}

bool ExtensionServicesHub::restartNeeded() const {
    return lifecycle().state().kind() == ExtensionLifecycle::State::Kind::RestartNeeded;
}

std::optional<std::string> ExtensionServicesHub::activatedVersion() const {
    return installer_->records().activatedVersion;
}

void ExtensionServicesHub::refreshStatus() {
    installer_->refreshStatus();
}

void ExtensionServicesHub::evaluate(bool isRecheck) {
    lifecycle().evaluate(isRecheck);
}

}  // namespace velmora
