/*
 * Drives the onboarding screen. An OnboardingFlow owned here tracks the step, and refresh turns
 * that step, the camera's access status and the installer's status into one card and footer,
 * cached in fields and announced by a single cardChanged. The flow, installer and camera each
 * trigger refresh when they change. The screen calls start and stop, presses the footer with the
 * step it shows, and runs an action by handing its kind name back to perform.
 */
#include "Velmora/ui/OnboardingModel.h"

#include <QVariantMap>

#include "Velmora/core/model/AppState.h"
#include "Velmora/extension/InstallLocation.h"
#include "Velmora/onboarding/OnboardingCards.h"
#include "Velmora/onboarding/OnboardingFlow.h"
#include "Velmora/runtime/CameraAccess.h"
#include "platform/Log.h"

namespace velmora::ui {

namespace {

using ActionKind = OnboardingCards::Action::Kind;

// Gives each action kind the name put in the card's action maps; perform matches the same strings,
// so renaming a case means changing both.
const char* kindName(ActionKind kind) {
    switch (kind) {
        case ActionKind::install:
            return "install";
        case ActionKind::approvalButton:
            return "approvalButton";
        case ActionKind::retry:
            return "retry";
        case ActionKind::moveToApplications:
            return "moveToApplications";
        case ActionKind::revealLink:
            return "revealLink";
        case ActionKind::allowCamera:
            return "allowCamera";
        case ActionKind::openCameraSettings:
            return "openCameraSettings";
    }
    // Reached only for a value that none of the cases list.
    return "";
}

}  // namespace

OnboardingModel::OnboardingModel(Parts parts, MainQueue& mainQueue, QObject* parent)
    : QObject(parent), parts_(parts) {
    AppState* state = parts_.state;
    // The callback handed to the flow sets the panel's route to Home; it holds the state pointer,
    // so the state must outlive the flow.
    flow_ = std::make_unique<OnboardingFlow>(*parts_.installer, mainQueue, state->userDefaults(),
                                             [state] { state->panel().setRoute(MenuRoute::Home); });
    // stepChanged goes out before the card is rebuilt, so a listener reading the card at that
    // moment still sees the previous step's card.
    connect(flow_.get(), &OnboardingFlow::stepChanged, this, [this] {
        emit stepChanged();
        refresh();
    });
    connect(flow_.get(), &OnboardingFlow::hintsChanged, this, &OnboardingModel::refresh);
    connect(parts_.installer, &ExtensionInstaller::statusChanged, this, &OnboardingModel::refresh);
    connect(parts_.camera, &CameraAccess::statusChanged, this, &OnboardingModel::refresh);
    refresh();
}

OnboardingModel::~OnboardingModel() = default;

int OnboardingModel::step() const {
    return flow_->step();
}

int OnboardingModel::lastStep() {
    return OnboardingCards::kLastStep;
}

bool OnboardingModel::showSlowHint() const {
    return slowHintShown_;
}

QString OnboardingModel::slowHint() {
    return OnboardingCards::slowHint();
}

void OnboardingModel::refresh() {
    const auto& status = parts_.installer->status();
    const auto card = OnboardingCards::card(
        flow_->step(), parts_.camera->status(),
        {parts_.camera->sandboxed(), parts_.camera->privacyPanelKnown()}, status);
    const auto footer =
        OnboardingCards::footer(flow_->step(), status, flow_->allowSkipDuringSetup());
    QVariantList actions;
    for (const auto& action : card.actions) {
        actions.push_back(
            QVariantMap{{QStringLiteral("kind"), QString::fromLatin1(kindName(action.kind))},
                        {QStringLiteral("label"), action.label},
                        {QStringLiteral("prominent"), action.prominent},
                        {QStringLiteral("width"), action.width}});
    }
    // Compares every cached field with the new card so that cardChanged fires once per real
    // change, not for each installer or camera signal that leaves the card as it was.
    const bool changed = symbol_ != card.symbol || tint_ != int(card.tint) ||
                         title_ != card.title || body_ != card.body || actions_ != actions ||
                         progress_ != card.progress || approvalGuide_ != card.approvalGuide ||
                         slowHintShown_ != flow_->showSlowHint() || footerLabel_ != footer.label ||
                         footerVisible_ != footer.visible || footerEnabled_ != footer.enabled;
    if (!changed) {
        return;
    }
    symbol_ = card.symbol;
    tint_ = int(card.tint);
    title_ = card.title;
    body_ = card.body;
    actions_ = actions;
    progress_ = card.progress;
    approvalGuide_ = card.approvalGuide;
    slowHintShown_ = flow_->showSlowHint();
    footerLabel_ = footer.label;
    footerVisible_ = footer.visible;
    footerEnabled_ = footer.enabled;
    emit cardChanged();
}

// The camera is refreshed before the flow starts, and the card is rebuilt at the end even if
// neither emitted a change.
void OnboardingModel::start() {
    parts_.camera->refresh();
    flow_->start();
    refresh();
}

void OnboardingModel::stop() {
    flow_->stop();
}

void OnboardingModel::pressFooter(int fromStep) {
    // At or past the last step the press completes the flow whatever the footer shows; before it,
    // a hidden or disabled footer ignores the press.
    if (fromStep >= OnboardingCards::kLastStep) {
        flow_->complete();
        return;
    }
    if (!footerEnabled_ || !footerVisible_) {
        return;
    }
    flow_->advance(fromStep);
}

void OnboardingModel::perform(const QString& kind) {
    // install and retry both call activate with false; a kind matching none of these names does
    // nothing.
    if (kind == QLatin1String("install") || kind == QLatin1String("retry")) {
        parts_.installer->activate(false);
    } else if (kind == QLatin1String("approvalButton")) {
        parts_.installer->openApprovalSettings();
    } else if (kind == QLatin1String("moveToApplications")) {
        // A move that worked quits this copy; one that failed shows the program to move by hand.
        if (parts_.location && !parts_.location->relocateToApplications()) {
            parts_.location->revealAppInFinder();
        }
    } else if (kind == QLatin1String("revealLink")) {
        // Without an install location, revealLink and moveToApplications do nothing.
        if (parts_.location) {
            parts_.location->revealAppInFinder();
        }
    } else if (kind == QLatin1String("allowCamera")) {
        parts_.camera->request();
    } else if (kind == QLatin1String("openCameraSettings")) {
        parts_.camera->openPrivacySettings();
    }
}

void OnboardingModel::refreshCamera() {
    parts_.camera->refresh();
}

}  // namespace velmora::ui
