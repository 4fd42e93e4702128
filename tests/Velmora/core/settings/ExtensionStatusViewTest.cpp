/*
 * Checks how ExtensionStatusView::of maps a status, an error message and a pending-restart flag to
 * what the settings screen shows. That is a symbol name, a palette tint, a title, a detail text,
 * the buttons offered and whether a spinner runs. It also checks the static label for each action.
 * A pending restart overrides any status, and a failure's detail is its message unchanged.
 */
#include "Velmora/core/settings/ExtensionStatusView.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Status = ExtensionStatusView::Status;
using Action = ExtensionStatusView::Action;

// Walks every status with no restart pending. Idle and Uninstalled give the same view, Requesting
// is the only busy one, and Requesting and WillCompleteAfterReboot offer no buttons.
TEST(ExtensionStatusView, EachStatusHasItsBadgeTextsAndActions) {
    const struct {
        Status status;
        const char* symbol;
        PaletteColor tint;
        const char* title;
        std::vector<Action> actions;
        bool busy;
    } cases[] = {
        {Status::Idle,
         "puzzlepiece.extension.fill",
         PaletteColor::Coral,
         "Not installed yet",
         {Action::Install},
         false},
        {Status::Uninstalled,
         "puzzlepiece.extension.fill",
         PaletteColor::Coral,
         "Not installed yet",
         {Action::Install},
         false},
        {Status::Requesting,
         "arrow.triangle.2.circlepath",
         PaletteColor::TextSecondary,
         "Setting up…",
         {},
         true},
        {Status::NeedsApproval,
         "exclamationmark.triangle.fill",
         PaletteColor::Warning,
         "Waiting for your approval",
         {Action::OpenSettings},
         false},
        {Status::WillCompleteAfterReboot,
         "arrow.clockwise.circle.fill",
         PaletteColor::Warning,
         "Restart to finish",
         {},
         false},
        {Status::BlockedByPolicy,
         "lock.shield.fill",
         PaletteColor::Danger,
         "Blocked by your computer's management profile",
         {Action::TryAgain},
         false},
        {Status::NeedsRelocation,
         "folder.fill",
         PaletteColor::Danger,
         "Velmora must be in your Applications folder",
         {Action::MoveToApplications, Action::RevealInFiles},
         false},
        {Status::Installed,
         "checkmark.circle.fill",
         PaletteColor::Success,
         "Virtual camera ready",
         {Action::Remove},
         false},
        {Status::Failed,
         "xmark.octagon.fill",
         PaletteColor::Danger,
         "Install failed",
         {Action::TryAgain},
         false},
    };
    for (const auto& c : cases) {
        // Every status gets the same markup-bearing message. Only Failed's detail is compared with
        // it below, so other statuses must carry their own detail text.
        const auto view = ExtensionStatusView::of(c.status, QStringLiteral("<b>boom</b>"), false);
        // The loop alone gives no hint of which status failed, so each failure is tagged with the
        // case's title.
        SCOPED_TRACE(c.title);
        EXPECT_EQ(view.symbol, QString::fromUtf8(c.symbol));
        EXPECT_EQ(view.tint, c.tint);
        EXPECT_EQ(view.title, QString::fromUtf8(c.title));
        EXPECT_EQ(view.actions, c.actions);
        EXPECT_EQ(view.busy, c.busy);
        // Every status carries some detail text, and none of the details contains either of the
        // two strings ruled out below.
        EXPECT_FALSE(view.detail.isEmpty());
        EXPECT_FALSE(view.detail.contains(QStringLiteral("Mac")));
        EXPECT_FALSE(view.detail.contains(QStringLiteral("macOS")));
    }
    // A failure explains itself with its own message, as it stands.
    EXPECT_EQ(ExtensionStatusView::of(Status::Failed, QStringLiteral("<b>boom</b>"), false).detail,
              QStringLiteral("<b>boom</b>"));
}

TEST(ExtensionStatusView, APendingRestartWinsOverEveryStatus) {
    // A ready, a busy and a failed status all give way to the same restart view, with no buttons
    // and no spinner.
    for (const Status status : {Status::Installed, Status::Requesting, Status::Failed}) {
        const auto view = ExtensionStatusView::of(status, QStringLiteral("x"), true);
        EXPECT_EQ(view.title, QStringLiteral("Restart to finish"));
        EXPECT_EQ(view.detail, QStringLiteral("The camera engine update is staged. Restart your "
                                              "computer, then open Velmora again."));
        EXPECT_TRUE(view.actions.empty());
        EXPECT_FALSE(view.busy);
    }
}

// label takes only the action, so a button reads the same whichever status offered it.
TEST(ExtensionStatusView, ButtonLabelsNameLinuxPlaces) {
    EXPECT_EQ(ExtensionStatusView::label(Action::Install), QStringLiteral("Install…"));
    EXPECT_EQ(ExtensionStatusView::label(Action::OpenSettings), QStringLiteral("Open Settings"));
    EXPECT_EQ(ExtensionStatusView::label(Action::RevealInFiles), QStringLiteral("Reveal in Files"));
    EXPECT_EQ(ExtensionStatusView::label(Action::Remove),
              QStringLiteral("Remove camera extension"));
}

}  // namespace
}  // namespace velmora
