#pragma once

#include <QQmlEngine>

#include <memory>

#include "Velmora/app/LaunchParts.h"
#include "Velmora/extension/InstallLocation.h"

namespace velmora {

class AppRoot;
class QuitOnSignals;

// The real program's launch parts over the program's object graph (AppRoot): the running bundle,
// the desktop's tray and windows, the alerts as message boxes. The model is the root's; the one
// QML engine that the panel and the toast share is readied for the program's module and shows
// that model's singletons; the screens' Quit (Qt.quit()) ends the program as a quit signal
// does. It owns the engine, so the windows it makes must go first; the root and the quit must
// outlive it.
//
// Main thread only; needs a QApplication.
class ProgramParts final : public LaunchParts {
public:
    ProgramParts(AppRoot& root, QuitOnSignals& quit);
    ~ProgramParts() override;

    [[nodiscard]] bool runsFromInstallRoot() override;
    MoveChoice askToMove() override;
    bool relocateToApplications() override;
    void revealAppInFinder() override;
    void tellMoveFailed() override;
    void registerWithDesktop() override;
    void startTelemetry() override;
    AppState& makeModel() override;
    std::shared_ptr<MenuController> makeMenu(AppState& app) override;
    std::shared_ptr<void> makeHotkeys(AppState& app) override;
    std::unique_ptr<ToastPresenter> makeToasts(AppState& app,
                                               ToastPresenter::Anchor anchor) override;
    void capture(const QString& event) override;
    [[nodiscard]] bool didCompleteOnboarding() override;
    [[nodiscard]] bool quitRequested() override;

    [[nodiscard]] QQmlEngine& engine() { return engine_; }

private:
    AppRoot& root_;
    QuitOnSignals& quit_;
    InstallLocation installLocation_;
    QQmlEngine engine_;
};

}  // namespace velmora
