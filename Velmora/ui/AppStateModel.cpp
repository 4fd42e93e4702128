/*
 * Mirrors AppState's published fields into cached properties for QML. On every changed signal,
 * refresh() reads them all and emits only the signals whose values moved. The operations forward
 * to AppState, and the transitions signal is passed through unchanged.
 */
#include "Velmora/ui/AppStateModel.h"

#include "Velmora/core/model/AppState.h"
#include "Velmora/core/model/AssignChanged.h"

namespace velmora::ui {

AppStateModel::AppStateModel(AppState& state, QObject* parent) : QObject(parent), state_(state) {
    connect(&state_, &AppState::changed, this, &AppStateModel::refresh);
    connect(&state_, &AppState::transitions, this,
            [this](ToastEvent event) { emit transitions(event); });
    // Fills the cache at once so QML's first reads see the state rather than the defaults.
    refresh();
}

AppStateModel::~AppStateModel() = default;

void AppStateModel::refresh() {
    assignChanged(this, route_, state_.route(), &AppStateModel::routeChanged);
    assignChanged(this, pipHidden_, state_.pipHidden(), &AppStateModel::pipHiddenChanged);
    const auto& target = state_.transitionTarget();
    const QString targetClip =
        target.clip() ? QString::fromStdString(target.clip()->id) : QString();
    // Both target fields share one signal, so they are compared together and the signal fires
    // once.
    if (transitionTargetIsLive_ != target.isLive() || transitionTargetClipId_ != targetClip) {
        transitionTargetIsLive_ = target.isLive();
        transitionTargetClipId_ = targetClip;
        emit transitionTargetChanged();
    }
    assignChanged(this, notice_, state_.notice(), &AppStateModel::noticeChanged);
    assignChanged(this, settingsScrollTarget_, state_.settingsScrollTarget(),
                  &AppStateModel::settingsScrollTargetChanged);
    assignChanged(this, menuOpen_, state_.menuOpen(), &AppStateModel::menuOpenChanged);
}

// The setters only forward; the property itself changes when refresh() next runs.
void AppStateModel::setRoute(MenuRoute route) {
    state_.setRoute(route);
}

void AppStateModel::setPipHidden(bool hidden) {
    state_.setPipHidden(hidden);
}

void AppStateModel::setSettingsScrollTarget(SettingsScrollTarget target) {
    state_.setSettingsScrollTarget(target);
}

void AppStateModel::requestTransitionToLive() {
    state_.requestTransition(TransitionTarget::live());
}

void AppStateModel::requestTransitionToLoop(const QString& clipId) {
    // An id not on the shelf requests nothing.
    if (auto clip = state_.clipShelf().clip(clipId.toStdString())) {
        state_.requestTransition(TransitionTarget::loop(std::move(*clip)));
    }
}

void AppStateModel::performTransition(const QString& via) {
    state_.performTransition(state_.transitionTarget(), via);
}

void AppStateModel::alignedTransition() {
    state_.alignedTransition();
}
void AppStateModel::instantToggle() {
    state_.instantToggle();
}

// Refreshes right away so the properties catch up without waiting for a changed signal.
void AppStateModel::publish() {
    state_.publish();
    refresh();
}

}  // namespace velmora::ui
