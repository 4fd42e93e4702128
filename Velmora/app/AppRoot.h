#pragma once

#include <memory>

#include <QDBusConnection>

class QQmlEngine;

namespace velmora {
class AppState;
class Coordinator;
class ExtensionServicesHub;
class FrameInterpolator;
class LoopRenderer;
class LoopRestyle;
class MainQueue;
class SystemWakeObserver;
class TelemetryGate;
class ThumbnailProvider;
namespace platform {
class Defaults;
class SerialQueue;
}  // namespace platform
namespace ui {
class ScreenModels;
}  // namespace ui

// The tray program's object graph, each piece built once. Made before the launch, it holds only
// what the launch's first steps need: the main queue, the background queue, the program's own
// defaults and the telemetry gate (not started). buildModel() then makes the rest when the launch
// comes to the model: the camera daemon's services, the loop renderer, the thumbnails, the
// system's wakes from sleep, the central model with its services (which takes the program's alive
// lock), the coordinator and the screens' own objects. A launch
// that stops before the model (the program moved itself) builds nothing more.
//
// Main thread only. Destruction takes everything down in reverse order; QML engines that show
// the model must be gone first.
class AppRoot {
public:
    AppRoot();
    // The system's wakes are heard on systemBus instead of the process's system bus.
    explicit AppRoot(QDBusConnection systemBus);
    ~AppRoot();

    AppRoot(const AppRoot&) = delete;
    AppRoot& operator=(const AppRoot&) = delete;

    // The crash reporter and the analytics client, when the setting allows and they have not
    // started yet.
    void startTelemetry();
    // Builds the model and everything it uses; once (later calls return the same model).
    AppState& buildModel();
    // Readies engine for the program's QML module and puts the model on it (the enums, the
    // singletons, the image providers). After buildModel(), before the engine's first
    // component.
    void registerWith(QQmlEngine& engine);

    [[nodiscard]] MainQueue& mainQueue() const { return *mainQueue_; }
    [[nodiscard]] const std::shared_ptr<platform::Defaults>& userDefaults() const {
        return userDefaults_;
    }
    [[nodiscard]] TelemetryGate& telemetry() const { return *telemetry_; }
    // Null until buildModel().
    [[nodiscard]] AppState* appState() const { return appState_.get(); }
    [[nodiscard]] ui::ScreenModels* screens() const { return screens_.get(); }
    // What no concern owns (camera demand, mirror rule, hot keys, the panel's opening and
    // closing). Only after buildModel().
    [[nodiscard]] Coordinator& coordinator() const { return *coordinator_; }
    [[nodiscard]] ExtensionServicesHub* extension() const { return extension_; }
    // The system's wakes from sleep (logind on the system bus), which the camera source recovers
    // on. Null until buildModel().
    [[nodiscard]] SystemWakeObserver* wakeObserver() const { return wake_.get(); }

private:
    std::unique_ptr<MainQueue> mainQueue_;
    std::unique_ptr<platform::SerialQueue> background_;
    std::shared_ptr<platform::Defaults> userDefaults_;
    std::shared_ptr<TelemetryGate> telemetry_;
    std::unique_ptr<FrameInterpolator> interpolator_;
    std::unique_ptr<LoopRenderer> renderer_;
    std::unique_ptr<LoopRestyle> restyle_;
    std::shared_ptr<ThumbnailProvider> thumbnails_;
    QDBusConnection systemBus_;
    std::shared_ptr<SystemWakeObserver> wake_;
    // Owned by the model.
    ExtensionServicesHub* extension_ = nullptr;
    std::unique_ptr<AppState> appState_;
    std::unique_ptr<Coordinator> coordinator_;
    std::unique_ptr<ui::ScreenModels> screens_;
};

}  // namespace velmora
