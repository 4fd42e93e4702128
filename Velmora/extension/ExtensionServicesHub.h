#pragma once

#include <memory>

#include "Velmora/core/model/ExtensionServices.h"
#include "Velmora/extension/ExtensionInstaller.h"
#include "Velmora/extension/ExtensionLifecycle.h"
#include "Velmora/extension/InstallLocation.h"
#include "Velmora/extension/Uninstaller.h"
#include "Velmora/extension/Updater.h"

namespace velmora {

class MainQueue;
class Telemetry;

namespace platform {
class SerialQueue;
}

// The model's view of the camera daemon's services. It owns the installer and the updater, and
// creates the lifecycle over the installer on first use and keeps it. It forwards the model's
// questions and requests, announces every change of a published field of the installer or of the
// lifecycle, and hands the services themselves to the screens.
//
// Main thread only. The main queue and the background queue (and, for the program's hub, the
// telemetry gate) must outlive the hub.
class ExtensionServicesHub final : public ExtensionServices {
    Q_OBJECT

public:
    // The running program's hub: the systemd-backed service, the PipeWire camera probe and the
    // running bundle's facts; `location` says how it moves and shows the program.
    [[nodiscard]] static std::unique_ptr<ExtensionServicesHub> forProgram(
        Telemetry& telemetry, MainQueue& mainQueue, platform::SerialQueue& background,
        InstallLocation::Options location, QObject* parent = nullptr);

    // Takes the installer and the updater; the lifecycle is made from `lifecycleConfig` (its empty
    // members filled with the real system's) when it is first needed. Throws
    // std::invalid_argument when the installer or the updater is missing.
    ExtensionServicesHub(std::unique_ptr<ExtensionInstaller> installer,
                         ExtensionLifecycle::Config lifecycleConfig,
                         std::unique_ptr<Updater> updater, MainQueue& mainQueue,
                         platform::SerialQueue& background, QObject* parent = nullptr);
    ~ExtensionServicesHub() override;

    [[nodiscard]] bool installed() const override;
    [[nodiscard]] bool healthy() const override;
    [[nodiscard]] bool restartNeeded() const override;
    [[nodiscard]] std::optional<std::string> activatedVersion() const override;
    void refreshStatus() override;
    void evaluate(bool isRecheck) override;

    [[nodiscard]] ExtensionInstaller& installer() const { return *installer_; }
    // Created on the first call (of this or of healthy() and evaluate()) and kept.
    [[nodiscard]] ExtensionLifecycle& lifecycle() const;
    [[nodiscard]] Updater& updater() const { return *updater_; }
    // The uninstaller over the installer; null until enableUninstaller().
    [[nodiscard]] Uninstaller* uninstaller() const { return uninstaller_.get(); }
    // Makes the uninstaller with `options` (the program's: Uninstaller::defaultOptions()).
    void enableUninstaller(Uninstaller::Options options);
    // Moving the program into the install root; null until enableInstallLocation().
    [[nodiscard]] InstallLocation* installLocation() const { return installLocation_.get(); }
    void enableInstallLocation(InstallLocation::Options options);

private:
    MainQueue& mainQueue_;
    platform::SerialQueue& background_;
    const ExtensionLifecycle::Config lifecycleConfig_;
    const std::unique_ptr<ExtensionInstaller> installer_;
    const std::unique_ptr<Updater> updater_;
    // After the installer: the lifecycle holds it and goes first.
    mutable std::unique_ptr<ExtensionLifecycle> lifecycle_;
    // Holds the installer: goes before it.
    std::unique_ptr<Uninstaller> uninstaller_;
    std::unique_ptr<InstallLocation> installLocation_;
};

}  // namespace velmora
