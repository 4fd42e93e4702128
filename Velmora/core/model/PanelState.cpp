#include "Velmora/core/model/PanelState.h"

#include <stdexcept>
#include <utility>

#include "Velmora/core/model/AssignChanged.h"

namespace velmora {

PanelState::PanelState(std::shared_ptr<platform::Defaults> userDefaults,
                       std::function<void()> dropArmedStart, QObject* parent)
    : QObject(parent),
      userDefaults_(std::move(userDefaults)),
      dropArmedStart_(std::move(dropArmedStart)),
      pipHidden_(userDefaults_ && userDefaults_->boolValue(kPipHiddenKey)) {
    if (!dropArmedStart_) {
        throw std::invalid_argument("PanelState needs a way to drop an armed recording start");
    }
}

void PanelState::setRoute(MenuRoute route) {
    // An armed start belongs to the record screen: it goes when the screen does.
    if (route != MenuRoute::Record) {
        dropArmedStart_();
    }
    if (route != route_) {
        clearNotice();
    }
    assignChanged(this, route_, route, &PanelState::routeChanged);
}

void PanelState::showHome(const QString& notice) {
    setRoute(MenuRoute::Home);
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
        dropArmedStart_();
    }
    assignChanged(this, menuOpen_, open, &PanelState::menuOpenChanged);
}

void PanelState::setPipHidden(bool hidden) {
    if (userDefaults_) {
        userDefaults_->set(kPipHiddenKey, hidden);
    }
    assignChanged(this, pipHidden_, hidden, &PanelState::pipHiddenChanged);
}

}  // namespace velmora
