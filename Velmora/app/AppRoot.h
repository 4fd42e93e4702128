#pragma once

#include <memory>

class QQmlEngine;

namespace velmora {
class AppState;
class ExtensionServicesHub;
class FrameInterpolator;
class LoopRenderer;
class LoopRestyle;
class MainQueue;
class TelemetryGate;
class ThumbnailProvider;
namespace platform {
class SerialQueue;
}
namespace ui {
class AppStateModel;
}

// The tray program's object graph, built once at launch: the main queue, the telemetry gate
// (started when the setting allows), the camera daemon's services, the loop renderer, the
// thumbnails, the central model with its services (holding the program's alive lock) and the
// model as the screens see it. The shell creates it after the QApplication and before the
// panel, the hot keys and the toasts, hands the model to them, then calls bootstrap().
//
// Main thread only. Destruction takes everything down in reverse order; QML engines that show
// the model must be gone first.
class AppRoot {
public:
    AppRoot();
    ~AppRoot();

    AppRoot(const AppRoot&) = delete;
    AppRoot& operator=(const AppRoot&) = delete;

    // The model's start-up restore (cameras, clips, installer status, "state.json", publish,
    // lifecycle evaluation), then the analytics event "app_launched". Once, after the shell
    // set the panel on the model.
    void bootstrap();
    // The program quits: the model publishes its last state.
    void willTerminate();

    // Sets "appState", the enums and the image providers on engine.
    void registerWith(QQmlEngine& engine);

    [[nodiscard]] MainQueue& mainQueue() const { return *mainQueue_; }
    [[nodiscard]] AppState& appState() const { return *appState_; }
    [[nodiscard]] ui::AppStateModel& model() const { return *model_; }
    [[nodiscard]] ExtensionServicesHub& extension() const { return *extension_; }
    [[nodiscard]] TelemetryGate& telemetry() const { return *telemetry_; }

private:
    std::unique_ptr<MainQueue> mainQueue_;
    std::unique_ptr<platform::SerialQueue> background_;
    std::shared_ptr<TelemetryGate> telemetry_;
    std::unique_ptr<FrameInterpolator> interpolator_;
    std::unique_ptr<LoopRenderer> renderer_;
    std::unique_ptr<LoopRestyle> restyle_;
    std::shared_ptr<ThumbnailProvider> thumbnails_;
    // Owned by the model.
    ExtensionServicesHub* extension_ = nullptr;
    std::unique_ptr<AppState> appState_;
    std::unique_ptr<ui::AppStateModel> model_;
};

}  // namespace velmora
