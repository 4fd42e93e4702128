/*
 * Carries out the rules the header sets for the panel's state. setRoute is the base that showHome,
 * openMenu and closeMenu build on. It drops an armed start and the notice, then assigns the route.
 * setMenuOpen and setPipHidden each assign one field.
 */
#include "Velmora/core/model/PanelState.h"

#include <utility>

#include "Velmora/core/model/AssignChanged.h"

namespace velmora {

// pipHidden_ is declared after userDefaults_, so it reads the member already moved in, not the
// moved-from parameter; null defaults give false.
PanelState::PanelState(std::shared_ptr<platform::Defaults> userDefaults, QObject* parent)
    : QObject(parent),
      userDefaults_(std::move(userDefaults)),
      pipHidden_(userDefaults_ && userDefaults_->boolValue(kPipHiddenKey)) {}

void PanelState::setRoute(MenuRoute route) {
    // An armed start belongs to the record screen: it goes when the screen does.
    if (route != MenuRoute::Record) {
        // Sent also when the route was already not Record, for example Home to Home, so listeners
        // must accept repeats.
        emit armedStartDropped();
    }
    if (route != route_) {
        // The notice is cleared before the route is assigned, so noticeChanged comes before
        // routeChanged.
        clearNotice();
    }
    assignChanged(this, route_, route, &PanelState::routeChanged);
}

void PanelState::showHome(const QString& notice) {
    setRoute(MenuRoute::Home);
    // Set after setRoute, so a route change clearing the notice cannot wipe the new one.
    assignChanged(this, notice_, notice, &PanelState::noticeChanged);
}

void PanelState::clearNotice() {
    assignChanged(this, notice_, QString(), &PanelState::noticeChanged);
}

void PanelState::setSettingsScrollTarget(SettingsScrollTarget target) {
    assignChanged(this, settingsScrollTarget_, target, &PanelState::settingsScrollTargetChanged);
}

void PanelState::setMenuOpen(bool open) {
    if (!open) {
        emit armedStartDropped();
    }
    assignChanged(this, menuOpen_, open, &PanelState::menuOpenChanged);
}

MenuRoute PanelState::startRoute() const {
    const bool onboarded = userDefaults_ && userDefaults_->boolValue(kDidCompleteOnboardingKey);
    return onboarded ? MenuRoute::Home : MenuRoute::Onboarding;
}

void PanelState::openMenu() {
    // The route first: the panel takes the size of the screen it opens on.
    setRoute(startRoute());
    // menuOpened is sent even when the panel was open already.
    setMenuOpen(true);
    emit menuOpened();
}

void PanelState::closeMenu() {
    setMenuOpen(false);
    // Needed because setRoute clears the notice only on a real route change, and the panel may
    // already be on the start route.
    clearNotice();
    // With Home as the start route, setRoute sends armedStartDropped again, so one close can
    // announce it twice.
    setRoute(startRoute());
}

void PanelState::toggleMenu() {
    menuOpen_ ? closeMenu() : openMenu();
}

void PanelState::setPipHidden(bool hidden) {
    if (userDefaults_) {
        // Stored before the change check, so an unchanged value is still written.
        userDefaults_->set(kPipHiddenKey, hidden);
    }
    assignChanged(this, pipHidden_, hidden, &PanelState::pipHiddenChanged);
}

}  // namespace velmora
