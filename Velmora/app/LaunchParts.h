#pragma once

#include <QString>

#include <memory>

#include "Velmora/shell/ToastPresenter.h"

namespace velmora {

class AppState;
class MenuController;

// What the launch sequence makes and asks, one step each, so that the sequence itself can be
// driven by tests. ProgramParts is the real program's.
//
// Main thread only.
class LaunchParts {
public:
    // The user's answer to the offer to move the program into an install root.
    enum class MoveChoice { Move, Reveal, Other };

    virtual ~LaunchParts() = default;

    // Whether the program runs from an install root ($HOME/Applications/ or /opt/), links
    // resolved.
    [[nodiscard]] virtual bool runsFromInstallRoot() = 0;
    // The alert "Move Velmora to Applications" with its two buttons.
    virtual MoveChoice askToMove() = 0;
    // Copies the program into the install root and starts the copy; true when this process is
    // quitting for it.
    virtual bool relocateToApplications() = 0;
    // Shows the running program in the file manager.
    virtual void revealAppInFinder() = 0;
    // The alert "Couldn’t move Velmora automatically".
    virtual void tellMoveFailed() = 0;

    // Registers the running program with the desktop when it runs from an install root, so that
    // the camera daemon finds it wherever it was installed there.
    virtual void registerWithDesktop() = 0;
    // Starts the crash reporter and the analytics client, when telemetry is on and they are not
    // started yet.
    virtual void startTelemetry() = 0;
    // The program's one model, built here; the parts keep it and the screens' engine shows it.
    virtual AppState& makeModel() = 0;
    virtual std::shared_ptr<MenuController> makeMenu(AppState& app) = 0;
    // The global hot keys, started: their handler installed and the shortcuts registered. Null
    // while the program has none.
    virtual std::shared_ptr<void> makeHotkeys(AppState& app) = 0;
    virtual std::unique_ptr<ToastPresenter> makeToasts(AppState& app,
                                                       ToastPresenter::Anchor anchor) = 0;
    // Sends a usage event through the telemetry gate (nothing while telemetry is off).
    virtual void capture(const QString& event) = 0;
    // The standard default "didCompleteOnboarding" (absent reads false).
    [[nodiscard]] virtual bool didCompleteOnboarding() = 0;
    // Whether the program is quitting already (a quit signal came while an alert of the launch
    // showed): the launch then stops.
    [[nodiscard]] virtual bool quitRequested() = 0;
};

}  // namespace velmora
