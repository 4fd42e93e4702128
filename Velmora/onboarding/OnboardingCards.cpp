/*
 * Builds each onboarding step's card (title, body, symbol, tint, actions) and its footer button
 * from the step number, the camera access status and the installer status. Step 0 welcomes, step 1
 * covers camera access, step 2 covers installing the camera, and every other step shows the final
 * card. All texts are translated in the "Onboarding" context.
 */
#include "Velmora/onboarding/OnboardingCards.h"

#include <QCoreApplication>

namespace velmora::OnboardingCards {

namespace {

using Kind = ExtensionInstaller::Status::Kind;
using ActionKind = Action::Kind;

// Labels are passed in as untranslated literals and translated here, so that every card shares one
// translation context.
QString tr(const char* text) {
    return QCoreApplication::translate("Onboarding", text);
}

// Buttons and links differ only in the third field (true for a button) and the width: 240 by
// default for a button, 0 for a link.
Action button(ActionKind kind, const char* label, int width = 240) {
    return Action{kind, tr(label), true, width};
}

Action link(ActionKind kind, const char* label) {
    return Action{kind, tr(label), false, 0};
}

// denied and restricted share a branch. An authorized camera gets the success tint and no action;
// the unsandboxed case explains PipeWire and offers no action.
Card cameraCard(CameraAccess::Status camera, const CameraHelp& help) {
    Card c;
    c.title = tr("Allow camera access");
    switch (camera) {
        case CameraAccess::Status::authorized:
            c.symbol = QStringLiteral("checkmark.circle.fill");
            c.tint = PaletteColor::Success;
            c.body = tr("Camera access granted. You're set.");
            break;
        case CameraAccess::Status::denied:
        case CameraAccess::Status::restricted:
            c.symbol = QStringLiteral("camera.fill");
            if (!help.sandboxed) {
                // Outside a sandbox nobody grants access: PipeWire answers or it does not.
                c.body =
                    tr("Velmora can't reach your cameras: PipeWire isn't answering. Make sure "
                       "PipeWire is running, then come back here.");
                break;
            }
            c.body =
                tr("Camera access is off. Allow Velmora to use the camera in your desktop's "
                   "privacy settings, then come back here.");
            // Without a known privacy panel, the card shows only its text.
            if (help.privacyPanelKnown) {
                c.actions = {button(ActionKind::openCameraSettings, "Open Settings to allow")};
            }
            break;
        case CameraAccess::Status::notDetermined:
            c.symbol = QStringLiteral("camera.fill");
            c.body = tr("Velmora needs your camera to record clips and pass live video through.");
            // A narrower button than the default 240.
            c.actions = {button(ActionKind::allowCamera, "Allow camera…", 220)};
            break;
    }
    return c;
}

// Idle and Uninstalled both offer the install. Requesting shows progress with no action, and a
// pending reboot has no action either; the footer also hides Continue for a pending reboot.
Card installCard(const ExtensionInstaller::Status& status) {
    Card c;
    c.title = tr("Install the camera");
    c.symbol = QStringLiteral("puzzlepiece.extension.fill");
    switch (status.kind()) {
        case Kind::Idle:
        case Kind::Uninstalled:
            // The camera runs as a user service: nothing asks for an approval.
            c.body =
                tr("This adds a Velmora virtual camera that Zoom, Meet, Slack, and Teams can "
                   "use.");
            c.actions = {button(ActionKind::install, "Install camera extension")};
            break;
        case Kind::Requesting:
            c.body =
                tr("Waiting for the system to publish the camera. On a first install this "
                   "can take up to a minute.");
            c.progress = true;
            break;
        case Kind::NeedsApproval:
            // Every current system shows its approval in the settings page the guide draws.
            c.symbol.clear();
            c.body = tr("Approve Velmora in Settings. Here's where it lives:");
            c.approvalGuide = true;
            c.actions = {button(ActionKind::approvalButton, "Open Settings to allow")};
            break;
        case Kind::WillCompleteAfterReboot:
            c.symbol = QStringLiteral("arrow.clockwise.circle.fill");
            c.tint = PaletteColor::Warning;
            c.body =
                tr("The system needs a restart to finish installing the camera. Restart your "
                   "computer, then open Velmora again to continue.");
            break;
        case Kind::BlockedByPolicy:
            c.symbol = QStringLiteral("lock.shield.fill");
            c.tint = PaletteColor::Danger;
            c.body =
                tr("Your computer's management profile doesn't allow camera extensions. Ask "
                   "your IT team to allow Corvane (team K8D2MX5RQW), then try again.");
            c.actions = {button(ActionKind::retry, "Try again")};
            break;
        case Kind::NeedsRelocation:
            c.symbol = QStringLiteral("folder.fill");
            c.tint = PaletteColor::Danger;
            c.body =
                tr("Velmora is running from outside your Applications folder, and the system "
                   "only installs a camera extension from there. Move Velmora to "
                   "Applications and it will reopen from the right place.");
            c.actions = {button(ActionKind::moveToApplications, "Move to Applications"),
                         link(ActionKind::revealLink, "Reveal in Files")};
            break;
        case Kind::Installed:
            c.symbol = QStringLiteral("checkmark.circle.fill");
            c.tint = PaletteColor::Success;
            c.body = tr("The Velmora virtual camera is installed and ready.");
            break;
        case Kind::Failed:
            c.symbol = QStringLiteral("xmark.octagon.fill");
            c.tint = PaletteColor::Danger;
            // The message is the system's own words: shown as it stands, never translated.
            c.body = tr("Install failed: ") + QString::fromStdString(status.reason());
            c.actions = {button(ActionKind::retry, "Try again")};
            break;
    }
    return c;
}

}  // namespace

// Any step other than 0, 1 or 2, including a negative one, falls through to the final card.
Card card(int step, CameraAccess::Status camera, const CameraHelp& help,
          const ExtensionInstaller::Status& installer) {
    switch (step) {
        case 0: {
            Card c;
            c.symbol = QStringLiteral("repeat.circle.fill");
            c.title = tr("Welcome to Velmora");
            c.body =
                tr("Record a short clip of yourself, then loop it through a virtual camera. "
                   "Step away from a meeting while you look present. Your audio keeps "
                   "passing through, untouched.");
            return c;
        }
        case 1:
            return cameraCard(camera, help);
        case 2:
            return installCard(installer);
        default: {
            Card c;
            c.symbol = QStringLiteral("video.fill");
            c.tint = PaletteColor::Mint;
            c.title = tr("Pick Velmora in your call app");
            c.body =
                tr("In Zoom, Meet, Slack, or Teams, open video settings and choose “Velmora” "
                   "as your camera. Then record a clip here and hit loop to step away.");
            return c;
        }
    }
}

// Steps from kLastStep on show "Get started". Step 2 hides Continue while a reboot is pending and
// disables it during Requesting unless allowSkipDuringSetup is set: with Requesting and no skip,
// Continue is visible but disabled.
Footer footer(int step, const ExtensionInstaller::Status& installer, bool allowSkipDuringSetup) {
    if (step >= kLastStep) {
        return Footer{tr("Get started"), true, true};
    }
    Footer f{tr("Continue"), true, true};
    if (step == 2) {
        f.visible = installer.kind() != Kind::WillCompleteAfterReboot;
        f.enabled = installer.kind() != Kind::Requesting || allowSkipDuringSetup;
    }
    return f;
}

// Only the text; the caller decides when to show it.
QString slowHint() {
    return tr(
        "Still waiting on the system. This is normal on a first install, and it keeps going "
        "if you continue.");
}

}  // namespace velmora::OnboardingCards
