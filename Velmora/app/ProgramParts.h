#pragma once

#include <QQmlEngine>

#include <memory>

#include "Velmora/app/LaunchParts.h"
#include "Velmora/core/loop/FrameInterpolator.h"
#include "Velmora/core/loop/LoopRenderer.h"
#include "Velmora/core/loop/LoopRestyle.h"
#include "Velmora/core/telemetry/TelemetryGate.h"
#include "Velmora/extension/InstallLocation.h"
#include "platform/SerialQueue.h"

namespace velmora {

class MainQueue;

// The real program's launch parts: the running bundle, the desktop's tray and windows, the
// systemd-backed camera daemon services, PipeWire cameras, telemetry over the network and the
// alerts as message boxes. It owns what the pieces it makes lean on (the QML engine, the
// background queue, the telemetry gate, the loop renderer), so it must outlive them.
//
// Main thread only; needs a QApplication.
class ProgramParts final : public LaunchParts {
public:
    // The panel's and the toast's root QML items, from the program's QML module.
    static const QUrl& panelRootUrl();
    static const QUrl& toastViewUrl();

    explicit ProgramParts(MainQueue& mainQueue);
    ~ProgramParts() override;

    [[nodiscard]] bool runsFromInstallRoot() override;
    MoveChoice askToMove() override;
    bool relocateToApplications() override;
    void revealAppInFinder() override;
    void tellMoveFailed() override;
    void registerWithDesktop() override;
    void startTelemetry() override;
    std::unique_ptr<AppState> makeModel() override;
    std::shared_ptr<MenuController> makeMenu(AppState& app) override;
    std::shared_ptr<void> makeHotkeys(AppState& app) override;
    std::unique_ptr<ToastPresenter> makeToasts(AppState& app,
                                               ToastPresenter::Anchor anchor) override;
    void capture(const QString& event) override;
    [[nodiscard]] bool didCompleteOnboarding() override;

    [[nodiscard]] QQmlEngine& engine() { return engine_; }

private:
    MainQueue& mainQueue_;
    const std::shared_ptr<platform::Defaults> userDefaults_;
    platform::SerialQueue background_{"velmora.background"};
    const std::shared_ptr<TelemetryGate> telemetry_;
    InstallLocation installLocation_;
    FrameInterpolator interpolator_;
    LoopRenderer renderer_{interpolator_};
    LoopRestyle restyle_;
    QQmlEngine engine_;
};

}  // namespace velmora
