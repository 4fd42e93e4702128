#pragma once

#include <memory>

#include "Velmora/app/LaunchParts.h"
#include "Velmora/core/model/AppState.h"
#include "Velmora/shell/MenuController.h"
#include "Velmora/shell/ToastPresenter.h"

namespace velmora {

// Builds the program at launch, in a fixed order, and publishes its state when it quits. The
// launch first offers to move a program running outside an install root and stops there when the
// moved copy takes over; then it registers the program with the desktop, starts telemetry and makes
// the model, the panel with its tray icon, the hot keys and the toasts, restores the model's state,
// sends "app_launched" and, until the onboarding has been completed, opens the panel as soon as the
// tray icon has a place. On a desktop where no tray has come within MenuController::kTrayWait it
// says so in the log and opens the panel in the screen's corner, whatever the onboarding. A quit
// while the offer to move shows ends the launch there. Nothing starts the camera here; it runs only
// when a publish asks for it.
//
// Main thread only. The parts, which own the model, must outlive the delegate.
class AppDelegate {
public:
    explicit AppDelegate(LaunchParts& parts);
    ~AppDelegate();

    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    void applicationDidFinishLaunching();
    // Drops a pending switch to live, marks the panel closed and publishes; the mode stays, so a
    // running loop stays in the virtual camera.
    void applicationWillTerminate();
    // True when the launch must stop because a moved copy has been started.
    bool offerMoveToApplications();

    [[nodiscard]] AppState* appState() const { return appState_; }
    [[nodiscard]] MenuController* menu() const { return menu_.get(); }
    [[nodiscard]] ToastPresenter* toasts() const { return toasts_.get(); }

private:
    LaunchParts& parts_;
    // Owned by the parts, so it outlives the others, which hold it.
    AppState* appState_ = nullptr;
    std::shared_ptr<MenuController> menu_;
    std::shared_ptr<void> hotkeys_;
    std::unique_ptr<ToastPresenter> toasts_;
};

}  // namespace velmora
