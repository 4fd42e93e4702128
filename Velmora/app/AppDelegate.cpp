#include "Velmora/app/AppDelegate.h"

namespace velmora {

AppDelegate::AppDelegate(LaunchParts& parts) : parts_(parts) {}

AppDelegate::~AppDelegate() {
    // The toasts and the hot keys first, then the panel; the model they all hold stays with the
    // parts.
    toasts_.reset();
    hotkeys_.reset();
    if (appState_) {
        appState_->setMenu({});
    }
    menu_.reset();
}

void AppDelegate::applicationDidFinishLaunching() {
    if (offerMoveToApplications()) {
        return;
    }
    parts_.registerWithDesktop();
    parts_.startTelemetry();
    AppState& appState = parts_.makeModel();
    auto menu = parts_.makeMenu(appState);
    appState.setMenu(menu);
    auto hotkeys = parts_.makeHotkeys(appState);
    auto toasts = parts_.makeToasts(
        appState, [weak = std::weak_ptr<MenuController>(menu)]() -> std::optional<QRectF> {
            const auto controller = weak.lock();
            return controller ? controller->statusButtonScreenRect() : std::nullopt;
        });
    appState_ = &appState;
    menu_ = std::move(menu);
    hotkeys_ = std::move(hotkeys);
    toasts_ = std::move(toasts);

    appState_->bootstrap();
    parts_.capture(QStringLiteral("app_launched"));
    if (!parts_.didCompleteOnboarding()) {
        menu_->openWhenAnchored(0);
    }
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
