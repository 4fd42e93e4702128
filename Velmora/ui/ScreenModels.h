#pragma once

#include <memory>

#include "Velmora/runtime/CameraAccess.h"

namespace velmora {
class AppState;
class ExtensionServicesHub;
class MainQueue;
class Updater;
}  // namespace velmora

namespace velmora::ui {

class CameraSourceModel;
class HotkeysModel;
class ImporterModel;
class InstallerModel;
class LibraryModel;
class LifecycleModel;
class OnboardingModel;
class PreviewSettings;
class SettingsModel;
class TelemetryModel;
class UninstallerModel;
class ViewerMirrorModel;

// The screens' own objects over the central model and the camera daemon's services, each made
// once: what the QML singletons of "Velmora.Model" show (registerModelTypes puts them on an
// engine), with the setup guide's camera access. Only the composition root and the test fixtures
// make one; the screens reach its objects through the singletons alone.
//
// The uninstaller stops the model's publishing before it removes the data, and opens the panel
// for a notice that waits for its "OK" (with the panel closed nobody would see it, and the
// removal would never finish).
//
// Main thread only. The model, the main queue and the hub must outlive it; the hub must have its
// uninstaller (std::invalid_argument otherwise).
class ScreenModels {
public:
    ScreenModels(AppState& state, MainQueue& mainQueue, ExtensionServicesHub& hub,
                 CameraAccess::Config cameraAccess = {});
    ~ScreenModels();

    ScreenModels(const ScreenModels&) = delete;
    ScreenModels& operator=(const ScreenModels&) = delete;

    [[nodiscard]] CameraSourceModel& cameraSource() const { return *cameraSource_; }
    [[nodiscard]] ViewerMirrorModel& viewerMirror() const { return *viewerMirror_; }
    [[nodiscard]] InstallerModel& installer() const { return *installer_; }
    [[nodiscard]] LifecycleModel& lifecycle() const { return *lifecycle_; }
    [[nodiscard]] Updater& updater() const;
    [[nodiscard]] HotkeysModel& hotkeys() const { return *hotkeys_; }
    [[nodiscard]] TelemetryModel& telemetry() const { return *telemetry_; }
    [[nodiscard]] ImporterModel& importer() const { return *importer_; }
    [[nodiscard]] LibraryModel& library() const { return *library_; }
    [[nodiscard]] SettingsModel& settings() const { return *settings_; }
    [[nodiscard]] PreviewSettings& preview() const { return *preview_; }
    [[nodiscard]] UninstallerModel& uninstaller() const { return *uninstaller_; }
    [[nodiscard]] CameraAccess& cameraAccess() const { return *cameraAccess_; }
    [[nodiscard]] OnboardingModel& onboarding() const { return *onboarding_; }

private:
    ExtensionServicesHub& hub_;
    std::unique_ptr<CameraSourceModel> cameraSource_;
    std::unique_ptr<ViewerMirrorModel> viewerMirror_;
    std::unique_ptr<InstallerModel> installer_;
    std::unique_ptr<LifecycleModel> lifecycle_;
    std::unique_ptr<HotkeysModel> hotkeys_;
    std::unique_ptr<TelemetryModel> telemetry_;
    std::unique_ptr<ImporterModel> importer_;
    std::unique_ptr<LibraryModel> library_;
    std::unique_ptr<SettingsModel> settings_;
    std::unique_ptr<PreviewSettings> preview_;
    std::unique_ptr<UninstallerModel> uninstaller_;
    std::unique_ptr<CameraAccess> cameraAccess_;
    std::unique_ptr<OnboardingModel> onboarding_;
};

}  // namespace velmora::ui
