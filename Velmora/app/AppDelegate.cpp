#include "Velmora/app/AppDelegate.h"

#include "platform/Log.h"

namespace velmora {

namespace {

const platform::Log& log() {
    static const platform::Log log("com.qelvarn.velmora", "AppDelegate");
    return log;
}

}  // namespace

AppDelegate::AppDelegate(LaunchParts& parts) : parts_(parts) {}

AppDelegate::~AppDelegate() {
    // The toasts and the hot keys first, then the panel; the model they all hold stays with the
    // parts.
    toasts_.reset();
    hotkeys_.reset();
    menu_.reset();
}

void AppDelegate::applicationDidFinishLaunching() {
    // A quit during the offer's alert ends the launch there, as a move does.
    if (offerMoveToApplications() || parts_.quitRequested()) {
        return;
    }
    parts_.registerWithDesktop();
    parts_.startTelemetry();
    AppState& appState = parts_.makeModel();
    auto menu = parts_.makeMenu(appState);
    auto hotkeys = parts_.makeHotkeys(appState);
    auto toasts = parts_.makeToasts(
        appState, [weak = std::weak_ptr<MenuController>(menu)]() -> std::optional<QRectF> {
            const auto controller = weak.lock();
            return controller ? controller->lastKnownAnchor() : std::nullopt;
        });
    if (toasts) {
        toasts->keepClearOf(menu);
    }
    appState_ = &appState;
    menu_ = std::move(menu);
    hotkeys_ = std::move(hotkeys);
    toasts_ = std::move(toasts);

    appState_->bootstrap();
    parts_.capture(QStringLiteral("app_launched"));
    // A bar that starts with the session may come a moment after the program: a tray that turns
    // up within the wait is a tray, and nothing opens by itself but the onboarding.
    const bool onboarded = parts_.didCompleteOnboarding();
    menu_->waitForTray([this, onboarded](bool found) {
        if (!found) {
            // Without a tray nothing would show that the program runs: the panel opens once, in
            // the screen's corner, where it says how it comes back. The icon shows once a tray
            // comes.
            log().notice(
                "No system tray (neither an XEmbed tray nor a StatusNotifierItem host): the panel "
                "opens in the screen's corner; the icon shows once a tray starts");
            menu_->open();
        } else if (!onboarded) {
            menu_->openWhenAnchored(0);
        }
    });
}

void AppDelegate::applicationWillTerminate() {
    if (appState_) {
        appState_->willTerminate();
    }
}

bool AppDelegate::offerMoveToApplications() {
    if (parts_.runsFromInstallRoot()) {
        return false;
    }
    switch (parts_.askToMove()) {
        case LaunchParts::MoveChoice::Reveal:
            parts_.revealAppInFinder();
            return false;
        case LaunchParts::MoveChoice::Move:
            if (parts_.relocateToApplications()) {
                return true;
            }
            parts_.revealAppInFinder();
            parts_.tellMoveFailed();
            return false;
        case LaunchParts::MoveChoice::Other:
            return false;
    }
    return false;
}

}  // namespace velmora
