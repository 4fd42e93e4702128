#include "Velmora/ui/AppStateModel.h"

#include <QDateTime>

#include <algorithm>

#include "Velmora/core/capture/CameraSource.h"
#include "Velmora/core/clips/FormatDuration.h"
#include "Velmora/core/model/AppState.h"
#include "Velmora/core/model/AssignChanged.h"
#include "Velmora/extension/ExtensionServicesHub.h"
#include "Velmora/extension/Uninstaller.h"
#include "Velmora/runtime/CameraAccess.h"
#include "Velmora/ui/CameraSourceModel.h"
#include "Velmora/ui/HotkeysModel.h"
#include "Velmora/ui/ImporterModel.h"
#include "Velmora/ui/InstallerModel.h"
#include "Velmora/ui/LibraryModel.h"
#include "Velmora/ui/LifecycleModel.h"
#include "Velmora/ui/OnboardingModel.h"
#include "Velmora/ui/PreviewSettings.h"
#include "Velmora/ui/SettingsModel.h"
#include "Velmora/ui/TelemetryModel.h"
#include "Velmora/ui/UninstallerModel.h"
#include "Velmora/ui/ViewerMirrorModel.h"
#include "VelmoraShared/ExtHeartbeat.h"
#include "platform/Defaults.h"

namespace velmora::ui {

namespace {

QString text(const std::optional<std::string>& value) {
    return QString::fromStdString(value.value_or(""));
}

QStringList textList(const std::set<std::string>& ids) {
    QStringList list;
    for (const auto& id : ids) {
        list.push_back(QString::fromStdString(id));
    }
    return list;
}

}  // namespace

AppStateModel::AppStateModel(AppState& state, MainQueue& mainQueue, ExtensionServicesHub* hub,
                             CameraAccess::Config cameraAccess, QObject* parent)
    : QObject(parent),
      state_(state),
      hub_(hub),
      cameraSource_(std::make_unique<CameraSourceModel>(state.cameraSource())),
      viewerMirror_(std::make_unique<ViewerMirrorModel>(state.viewerMirror())),
      installer_(hub ? std::make_unique<InstallerModel>(hub->installer()) : nullptr),
      lifecycle_(hub ? std::make_unique<LifecycleModel>(hub->lifecycle()) : nullptr),
      updatesOff_(hub ? nullptr : std::make_unique<Updater>(mainQueue, Updater::Options{})),
      hotkeys_(std::make_unique<HotkeysModel>(state.hotkeys())),
      telemetry_(std::make_unique<TelemetryModel>(state.telemetry())),
      importer_(std::make_unique<ImporterModel>(state, mainQueue)),
      library_(std::make_unique<LibraryModel>(state, mainQueue, *importer_)),
      settings_(std::make_unique<SettingsModel>(state, mainQueue, hub)),
      preview_(std::make_unique<PreviewSettings>(state)),
      uninstaller_(hub && hub->uninstaller() ? std::make_unique<UninstallerModel>(*hub->uninstaller())
                                             : nullptr) {
    if (hub && hub->uninstaller()) {
        Uninstaller* uninstaller = hub->uninstaller();
        uninstaller->setWillRemoveData([&state] { state.stopPublishing(); });
        // A notice waits for its "OK": with the panel closed nobody would see it, and the
        // removal would never finish, so the panel opens to show it.
        connect(uninstaller, &Uninstaller::phaseChanged, this, [&state, uninstaller] {
            const auto menu = state.menu();
            if (uninstaller->phase() == Uninstaller::Phase::Notice && menu && !state.menuOpen()) {
                menu->open();
            }
        });
    }
    cameraAccess_ = std::make_unique<CameraAccess>(state.cameraSource().cameras(), mainQueue,
                                                   std::move(cameraAccess));
    if (hub) {
        onboarding_ = std::make_unique<OnboardingModel>(
            OnboardingModel::Parts{&state, &hub->installer(), cameraAccess_.get(),
                                   hub->installLocation()},
            mainQueue);
    }
    connect(&state_, &AppState::changed, this, &AppStateModel::refresh);
    connect(&state_, &AppState::transitions, this,
            [this](ToastEvent event) { emit transitions(event); });
    refresh();
}

AppStateModel::~AppStateModel() = default;

void AppStateModel::refresh() {
    assignChanged(this, route_, state_.route(), &AppStateModel::routeChanged);
    assignChanged(this, pinnedClipId_, text(state_.pinnedClipId()),
                  &AppStateModel::pinnedClipIdChanged);
    const auto candidate = state_.loopCandidate();
    assignChanged(this, loopCandidateId_,
                  candidate ? QString::fromStdString(candidate->id) : QString(),
                  &AppStateModel::loopCandidateIdChanged);
    assignChanged(this, newClipIds_, textList(state_.newClipIds()),
                  &AppStateModel::newClipIdsChanged);
    assignChanged(this, processingClipIds_, textList(state_.processingClipIds()),
                  &AppStateModel::processingClipIdsChanged);
    assignChanged(this, pipHidden_, state_.pipHidden(), &AppStateModel::pipHiddenChanged);
    const auto& target = state_.transitionTarget();
    const QString targetClip =
        target.clip() ? QString::fromStdString(target.clip()->id) : QString();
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

void AppStateModel::setRoute(MenuRoute route) {
    state_.setRoute(route);
}

QObject* AppStateModel::clips() const {
    return &state_.clipShelf();
}

void AppStateModel::setNewClipIds(const QStringList& ids) {
    std::set<std::string> set;
    for (const auto& id : ids) {
        set.insert(id.toStdString());
    }
    state_.setNewClipIds(std::move(set));
}

void AppStateModel::setPipHidden(bool hidden) {
    state_.setPipHidden(hidden);
}

void AppStateModel::setSettingsScrollTarget(SettingsScrollTarget target) {
    state_.setSettingsScrollTarget(target);
}

QObject* AppStateModel::cameraSource() const {
    return cameraSource_.get();
}
QObject* AppStateModel::viewerMirror() const {
    return viewerMirror_.get();
}
QObject* AppStateModel::installer() const {
    return installer_.get();
}
QObject* AppStateModel::lifecycle() const {
    return lifecycle_.get();
}
Updater& AppStateModel::updater() const {
    return hub_ ? hub_->updater() : *updatesOff_;
}
QObject* AppStateModel::hotkeys() const {
    return hotkeys_.get();
}
QObject* AppStateModel::telemetry() const {
    return telemetry_.get();
}
QObject* AppStateModel::importer() const {
    return importer_.get();
}
QObject* AppStateModel::preview() const {
    return preview_.get();
}

QObject* AppStateModel::library() const {
    return library_.get();
}

QObject* AppStateModel::settings() const {
    return settings_.get();
}

QObject* AppStateModel::uninstaller() const {
    return uninstaller_.get();
}

QObject* AppStateModel::onboarding() const {
    return onboarding_.get();
}

std::optional<ClipMetadata> AppStateModel::listedClip(const QString& clipId) const {
    const auto& clips = state_.clips();
    const auto found = std::ranges::find(clips, clipId.toStdString(), &ClipMetadata::id);
    return found == clips.end() ? std::nullopt : std::optional(*found);
}

void AppStateModel::requestTransitionToLive() {
    state_.requestTransition(TransitionTarget::live());
}

void AppStateModel::requestTransitionToLoop(const QString& clipId) {
    if (auto clip = listedClip(clipId)) {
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

void AppStateModel::publish() {
    state_.publish();
    refresh();
}

void AppStateModel::reloadClips() {
    state_.reloadClips();
}

void AppStateModel::togglePin(const QString& clipId) {
    if (const auto clip = listedClip(clipId)) {
        state_.togglePin(*clip);
    }
}

void AppStateModel::renameClip(const QString& clipId, const QString& name) {
    if (const auto clip = listedClip(clipId)) {
        state_.renameClip(*clip, name);
    }
}

void AppStateModel::restyleClip(const QString& clipId, LoopStyle style) {
    if (const auto clip = listedClip(clipId)) {
        state_.restyleClip(*clip, style);
    }
}

void AppStateModel::deleteClip(const QString& clipId) {
    if (const auto clip = listedClip(clipId)) {
        state_.deleteClip(*clip);
    }
}

QString AppStateModel::restyleStageLabel(const QString& clipId) const {
    return state_.restyleStageLabel(clipId.toStdString());
}

QString AppStateModel::formatDuration(double seconds) {
    return QString::fromStdString(velmora::formatDuration(seconds));
}

QVariantMap AppStateModel::extensionHeartbeat() const {
    const auto beat = ExtHeartbeat::lastBeat(state_.appGroupDefaults().get());
    if (!beat) {
        return {};
    }
    return {
        {QStringLiteral("version"), QString::fromStdString(beat->version)},
        {QStringLiteral("at"),
         QDateTime::fromSecsSinceEpoch(ExtHeartbeat::wholeSeconds(beat->at), Qt::UTC)},
    };
}

}  // namespace velmora::ui
