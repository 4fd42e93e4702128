#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

#include "Velmora/core/model/AppMode.h"
#include "Velmora/core/model/ToastEvent.h"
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

// The central model as the screens see it: the context property "appState" of the QML engine.
// Every published field of AppState is a property of a QML type (text, empty for none; Booleans;
// numbers; the enums of the import "Velmora.Model"), each with its own change
// signal emitted only when its value changes. The operations take clip ids and enum values. The
// services are objects of their own: cameraSource, viewerMirror, installer, lifecycle,
// hotkeys, telemetry, importer, library, settings, uninstaller, onboarding and preview
// (the stored preview settings; installer, lifecycle and onboarding are null without
// the camera daemon's services, the uninstaller also when they have none).
// transitions(event) is the toast's event stream. The LiveFX settings, recording, the clips, the
// camera switch (mode, active clip, the requested switch and the operations that carry a switch
// out) and the panel (route, notice, scroll target, open flag and picture-in-picture switch) are
// not here: the screens read and call them on the QML singletons LiveFX, Recording, ClipShelf,
// CameraSwitch and Panel.
//
// Main thread only; the model and the hub must outlive this object.
class AppStateModel final : public QObject {
    Q_OBJECT

    Q_PROPERTY(QObject* cameraSource READ cameraSource CONSTANT)
    Q_PROPERTY(QObject* viewerMirror READ viewerMirror CONSTANT)
    Q_PROPERTY(QObject* installer READ installer CONSTANT)
    Q_PROPERTY(QObject* lifecycle READ lifecycle CONSTANT)
    Q_PROPERTY(QObject* hotkeys READ hotkeys CONSTANT)
    Q_PROPERTY(QObject* telemetry READ telemetry CONSTANT)
    Q_PROPERTY(QObject* importer READ importer CONSTANT)
    Q_PROPERTY(QObject* library READ library CONSTANT)
    Q_PROPERTY(QObject* settings READ settings CONSTANT)
    Q_PROPERTY(QObject* uninstaller READ uninstaller CONSTANT)
    Q_PROPERTY(QObject* onboarding READ onboarding CONSTANT)
    Q_PROPERTY(QObject* preview READ preview CONSTANT)

public:
    // hub: the camera daemon's installer, lifecycle and updater; null in runs without them.
    // cameraAccess: how the setup guide learns and asks for camera access.
    AppStateModel(AppState& state, MainQueue& mainQueue, ExtensionServicesHub* hub,
                  CameraAccess::Config cameraAccess = {}, QObject* parent = nullptr);
    ~AppStateModel() override;

    [[nodiscard]] AppState& state() const { return state_; }


    [[nodiscard]] QObject* cameraSource() const;
    [[nodiscard]] QObject* viewerMirror() const;
    [[nodiscard]] QObject* installer() const;
    [[nodiscard]] QObject* lifecycle() const;
    // The QML singleton Updater: the hub's, or without a hub one whose updates are off.
    [[nodiscard]] Updater& updater() const;
    [[nodiscard]] QObject* hotkeys() const;
    [[nodiscard]] QObject* telemetry() const;
    [[nodiscard]] QObject* importer() const;
    [[nodiscard]] QObject* library() const;
    [[nodiscard]] ImporterModel& importerModel() const { return *importer_; }
    [[nodiscard]] LibraryModel& libraryModel() const { return *library_; }
    [[nodiscard]] QObject* settings() const;
    [[nodiscard]] SettingsModel& settingsModel() const { return *settings_; }
    [[nodiscard]] QObject* uninstaller() const;
    [[nodiscard]] QObject* onboarding() const;
    [[nodiscard]] CameraAccess& cameraAccess() const { return *cameraAccess_; }
    [[nodiscard]] QObject* preview() const;
    [[nodiscard]] PreviewSettings& previewSettings() const { return *preview_; }
    [[nodiscard]] CameraSourceModel& cameraSourceModel() const { return *cameraSource_; }
    [[nodiscard]] ViewerMirrorModel& viewerMirrorModel() const { return *viewerMirror_; }

    // Seconds as "m:ss".
    Q_INVOKABLE static QString formatDuration(double seconds);

    // The camera daemon's last heartbeat: {"version": text, "at": date}; empty when none.
    Q_INVOKABLE QVariantMap extensionHeartbeat() const;

signals:
    void transitions(velmora::ToastEvent event);


private:

    AppState& state_;
    ExtensionServicesHub* const hub_;
    std::unique_ptr<CameraSourceModel> cameraSource_;
    std::unique_ptr<ViewerMirrorModel> viewerMirror_;
    std::unique_ptr<InstallerModel> installer_;
    std::unique_ptr<LifecycleModel> lifecycle_;
    std::unique_ptr<Updater> updatesOff_;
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
