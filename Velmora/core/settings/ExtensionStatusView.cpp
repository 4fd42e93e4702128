/*
 * Turns the installer status and a pending-restart flag into the settings section's badge symbol,
 * tint, title, detail, action buttons and busy flag, and names each action's button. of() checks
 * the restart flag before the switch, so a staged update overrides any status. Failed, and any
 * status value outside the listed cases, share the final "Install failed" view, whose detail is
 * the caller's failure message.
 */
#include "Velmora/core/settings/ExtensionStatusView.h"

namespace velmora {

namespace {

using Action = ExtensionStatusView::Action;
using Status = ExtensionStatusView::Status;

// The restart view has no actions and no progress indicator. Only its detail differs between a
// staged update and WillCompleteAfterReboot.
ExtensionStatusView restartView(const QString& detail) {
    return {QStringLiteral("arrow.clockwise.circle.fill"),
            PaletteColor::Warning,
            QStringLiteral("Restart to finish"),
            detail,
            {},
            false};
}

}  // namespace

ExtensionStatusView ExtensionStatusView::of(Status status, const QString& failureMessage,
                                            bool restartNeeded) {
    // This is checked before the status, so a staged engine update shows the restart view even
    // when the installer reports Installed.
    if (restartNeeded) {
        return restartView(
            QStringLiteral("The camera engine update is staged. Restart your computer, then open "
                           "Velmora again."));
    }
    switch (status) {
        // Idle and Uninstalled read the same, and both offer Install.
        case Status::Idle:
        case Status::Uninstalled:
            return {
                QStringLiteral("puzzlepiece.extension.fill"),
                PaletteColor::Coral,
                QStringLiteral("Not installed yet"),
                QStringLiteral("Install the virtual camera so your meeting apps can use Velmora."),
                {Action::Install},
                false};
        // This is the only busy view, and it has no buttons.
        case Status::Requesting:
            return {QStringLiteral("arrow.triangle.2.circlepath"),
                    PaletteColor::TextSecondary,
                    QStringLiteral("Setting up…"),
                    QStringLiteral("Talking to the system…"),
                    {},
                    true};
        case Status::NeedsApproval:
            return {QStringLiteral("exclamationmark.triangle.fill"),
                    PaletteColor::Warning,
                    QStringLiteral("Waiting for your approval"),
                    QStringLiteral("In Settings, go to General → Login Items & Extensions, switch "
                                   "to By Category, open Camera Extensions, and turn on Velmora. "
                                   "We'll detect it and continue automatically."),
                    {Action::OpenSettings},
                    false};
        case Status::WillCompleteAfterReboot:
            return restartView(QStringLiteral("Restart your computer, then open Velmora again."));
        case Status::BlockedByPolicy:
            return {QStringLiteral("lock.shield.fill"),
                    PaletteColor::Danger,
                    QStringLiteral("Blocked by your computer's management profile"),
                    QStringLiteral("Ask your IT team to allow camera extensions from Corvane "
                                   "(team K8D2MX5RQW), then try again."),
                    {Action::TryAgain},
                    false};
        // This is the only status with two buttons: MoveToApplications, then RevealInFiles.
        case Status::NeedsRelocation:
            return {QStringLiteral("folder.fill"),
                    PaletteColor::Danger,
                    QStringLiteral("Velmora must be in your Applications folder"),
                    QStringLiteral("The system only installs a camera extension from "
                                   "/Applications. Velmora is running from somewhere else right "
                                   "now, so the virtual camera cannot be installed."),
                    {Action::MoveToApplications, Action::RevealInFiles},
                    false};
        case Status::Installed:
            return {
                QStringLiteral("checkmark.circle.fill"),
                PaletteColor::Success,
                QStringLiteral("Virtual camera ready"),
                QStringLiteral("Zoom, Meet, Slack and Teams can now pick “Velmora” as a camera."),
                {Action::Remove},
                false};
        // Failed leaves the switch, so it shares the fallback below with any out-of-range status
        // value.
        case Status::Failed:
            break;
    }
    // failureMessage is used only here; an empty message gives an empty detail.
    return {QStringLiteral("xmark.octagon.fill"),
            PaletteColor::Danger,
            QStringLiteral("Install failed"),
            failureMessage,
            {Action::TryAgain},
            false};
}

QString ExtensionStatusView::label(Action action) {
    switch (action) {
        case Action::Install:
            return QStringLiteral("Install…");
        case Action::OpenSettings:
            return QStringLiteral("Open Settings");
        case Action::TryAgain:
            return QStringLiteral("Try again");
        case Action::Remove:
            return QStringLiteral("Remove camera extension");
        case Action::MoveToApplications:
            return QStringLiteral("Move to Applications");
        // RevealInFiles breaks to the final return, which also labels any value outside the enum.
        case Action::RevealInFiles:
            break;
    }
    return QStringLiteral("Reveal in Files");
}

}  // namespace velmora
