/*
 * Tests the engine banner and the camera status line. EngineBanner::forState picks the banner's
 * kind, text, symbol, colour and action from the engine state, whether the camera is occupied and
 * whether the user's own update press started the update. Two flag helpers track that press across
 * state changes, and their result feeds back into forState. CameraStatusLine::forState picks a
 * one-line status from the engine state and whether the camera is installed.
 */
#include "Velmora/core/screens/EngineBanner.h"

#include <gtest/gtest.h>

#include "Velmora/core/screens/CameraStatusLine.h"

namespace velmora {
namespace {

using Kind = EngineBanner::Kind;
using Action = EngineBanner::Action;

// From the table: a pending update shows UpdateReady with OpenEngineUpdate while the camera is
// occupied, and a plain UpdateRow with no action otherwise. An urgent update warns whatever the
// flags are. Updating shows a banner only when the user's press started it. RestartNeeded warns
// and opens settings. Healthy shows nothing.
TEST(EngineBanner, TheLifecycleTheCameraAndTheUsersOwnUpdateChooseTheBanner) {
    struct Case {
        EngineState state;
        bool occupied;
        bool started;
        Kind kind;
        const char* text;
        const char* symbol;
        PaletteColor color;
        Action action;
    };
    // Both non-urgent pending rows share this symbol, whichever kind they take.
    const char* pending = "arrow.down.circle";
    const Case cases[] = {
        {EngineState::UpdatePending, true, false, Kind::UpdateReady, "Camera update ready", pending,
         PaletteColor::TextSecondary, Action::OpenEngineUpdate},
        {EngineState::UpdatePending, true, true, Kind::UpdateReady, "Camera update ready", pending,
         PaletteColor::TextSecondary, Action::OpenEngineUpdate},
        {EngineState::UpdatePending, false, false, Kind::UpdateRow, "Camera engine update ready",
         pending, PaletteColor::TextSecondary, Action::None},
        {EngineState::UpdatePendingUrgent, true, false, Kind::UpdateUrgent,
         "Camera engine update will install as soon as your camera is free",
         "arrow.down.circle.fill", PaletteColor::Warning, Action::OpenSettings},
        {EngineState::UpdatePendingUrgent, false, true, Kind::UpdateUrgent,
         "Camera engine update will install as soon as your camera is free",
         "arrow.down.circle.fill", PaletteColor::Warning, Action::OpenSettings},
        {EngineState::Updating, false, true, Kind::Updating, "Updating camera engine…",
         "arrow.triangle.2.circlepath", PaletteColor::TextSecondary, Action::OpenSettings},
        {EngineState::Updating, true, true, Kind::Updating, "Updating camera engine…",
         "arrow.triangle.2.circlepath", PaletteColor::TextSecondary, Action::OpenSettings},
        {EngineState::Updating, false, false, Kind::None, "", "", PaletteColor::TextSecondary,
         Action::None},
        {EngineState::RestartNeeded, false, false, Kind::RestartNeeded,
         "Restart your computer to finish the camera update", "arrow.clockwise.circle.fill",
         PaletteColor::Warning, Action::OpenSettings},
        {EngineState::Healthy, true, true, Kind::None, "", "", PaletteColor::TextSecondary,
         Action::None},
        {EngineState::Healthy, false, false, Kind::None, "", "", PaletteColor::TextSecondary,
         Action::None},
    };
    for (const Case& c : cases) {
        // The state is printed as its integer value, since the trace message has no names for the
        // enum.
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.state) << " occupied " << c.occupied
                                        << " started " << c.started);
        const auto banner = EngineBanner::forState(c.state, c.occupied, c.started);
        EXPECT_EQ(banner.kind, c.kind);
        EXPECT_EQ(banner.text, QString::fromUtf8(c.text));
        EXPECT_EQ(banner.symbol, QString::fromUtf8(c.symbol));
        EXPECT_EQ(banner.color, c.color);
        EXPECT_EQ(banner.action, c.action);
    }
}

// The flag is true only if the state is already Updating right after the press. While the state
// stays Updating the flag holds; once the state leaves Updating it clears. A later Updating state
// therefore shows no banner unless the user presses again.
TEST(EngineBanner, TheUpdatingBannerShowsOnlyForAnUpdateThePressStarted) {
    // "Update now" with the camera free: the lifecycle answers updating at once.
    bool started = EngineBanner::updateStartedAfterUpdateNow(EngineState::Updating);
    EXPECT_TRUE(started);
    started = EngineBanner::updateStartedAfterChange(started, EngineState::Updating);
    EXPECT_EQ(EngineBanner::forState(EngineState::Updating, false, started).kind, Kind::Updating);
    // Done: the flag goes with the banner, and a later update elsewhere shows none.
    started = EngineBanner::updateStartedAfterChange(started, EngineState::Healthy);
    EXPECT_FALSE(started);
    started = EngineBanner::updateStartedAfterChange(started, EngineState::Updating);
    EXPECT_EQ(EngineBanner::forState(EngineState::Updating, false, started).kind, Kind::None);

    // "Update now" while the camera turned busy does nothing: the state stays pending, and an
    // update the settings start later is not promised as the user's own.
    started = EngineBanner::updateStartedAfterUpdateNow(EngineState::UpdatePending);
    EXPECT_FALSE(started);
    started = EngineBanner::updateStartedAfterChange(started, EngineState::Updating);
    EXPECT_EQ(EngineBanner::forState(EngineState::Updating, false, started).kind, Kind::None);
}

// RestartNeeded comes first whether or not the camera is installed. Updating reads Ready even when
// the camera is not installed. Otherwise an installed camera is Ready and one that is not
// installed asks to be set up.
TEST(CameraStatusLine, RestartFirstThenReadyWhileUpdatingOrInstalledElseSetUp) {
    using Line = CameraStatusLine::Kind;
    struct Case {
        EngineState state;
        bool installed;
        Line kind;
        const char* text;
        const char* symbol;
        PaletteColor color;
    };
    const Case cases[] = {
        {EngineState::RestartNeeded, true, Line::RestartNeeded, "Restart needed",
         "arrow.clockwise.circle.fill", PaletteColor::WarningInk},
        {EngineState::RestartNeeded, false, Line::RestartNeeded, "Restart needed",
         "arrow.clockwise.circle.fill", PaletteColor::WarningInk},
        {EngineState::Updating, false, Line::Ready, "Camera ready", "checkmark.circle.fill",
         PaletteColor::SuccessInk},
        {EngineState::Healthy, true, Line::Ready, "Camera ready", "checkmark.circle.fill",
         PaletteColor::SuccessInk},
        {EngineState::UpdatePending, true, Line::Ready, "Camera ready", "checkmark.circle.fill",
         PaletteColor::SuccessInk},
        {EngineState::Healthy, false, Line::SetUp, "Set up camera", "exclamationmark.circle",
         PaletteColor::WarningInk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto line = CameraStatusLine::forState(c.state, c.installed);
        EXPECT_EQ(line.kind, c.kind);
        EXPECT_EQ(line.text, QString::fromUtf8(c.text));
        EXPECT_EQ(line.symbol, QString::fromUtf8(c.symbol));
        EXPECT_EQ(line.color, c.color);
    }
}

}  // namespace
}  // namespace velmora
