/*
 * Chooses the home screen's update banner from the daemon's lifecycle and keeps the screen's
 * updateStarted flag in step with it. forState picks the banner: camera occupancy decides between
 * the two pending forms, and the flag decides whether Updating shows a banner at all. ink() then
 * picks a text colour that reads on the chosen wash. The screen passes its flag through
 * updateStartedAfterUpdateNow after a press and updateStartedAfterChange on each lifecycle change.
 */
#include "Velmora/core/screens/EngineBanner.h"

#include <QCoreApplication>

namespace velmora {

namespace {

QString translated(const char* source) {
    return QCoreApplication::translate("velmora::EngineBanner", source);
}

}  // namespace

EngineBanner EngineBanner::forState(EngineState state, bool cameraOccupied, bool updateStarted) {
    const QString pendingSymbol = QStringLiteral("arrow.down.circle");
    switch (state) {
        case EngineState::UpdatePending:
            // An occupied camera cannot take the update, so the tap opens the engine update
            // settings instead of offering the row's own button.
            if (cameraOccupied) {
                return {Kind::UpdateReady, translated("Camera update ready"), pendingSymbol,
                        PaletteColor::TextSecondary, Action::OpenEngineUpdate};
            }
            return {Kind::UpdateRow, translated("Camera engine update ready"), pendingSymbol,
                    PaletteColor::TextSecondary, Action::None};
        case EngineState::UpdatePendingUrgent:
            return {Kind::UpdateUrgent,
                    translated("Camera engine update will install as soon as your camera is free"),
                    QStringLiteral("arrow.down.circle.fill"), PaletteColor::Warning,
                    Action::OpenSettings};
        case EngineState::Updating:
            // Without the flag, an update that was not started from this screen gets no banner.
            if (!updateStarted) {
                return {};
            }
            return {Kind::Updating, translated("Updating camera engine…"),
                    QStringLiteral("arrow.triangle.2.circlepath"), PaletteColor::TextSecondary,
                    Action::OpenSettings};
        case EngineState::RestartNeeded:
            return {Kind::RestartNeeded,
                    translated("Restart your computer to finish the camera update"),
                    QStringLiteral("arrow.clockwise.circle.fill"), PaletteColor::Warning,
                    Action::OpenSettings};
        case EngineState::Healthy:
            return {};
    }
    // Reached only for a value outside the enum's cases; it gives no banner.
    return {};
}

PaletteColor EngineBanner::ink() const {
    // forState only produces Warning and TextSecondary washes; any other colour is used as it is.
    switch (color) {
        case PaletteColor::Warning:
            return PaletteColor::WarningInk;
        case PaletteColor::TextSecondary:
            // Secondary text on its own wash reads at under 4.5:1 in light.
            return PaletteColor::TextPrimary;
        default:
            return color;
    }
}

// Once the lifecycle leaves Updating, the flag clears, so a later update started elsewhere shows
// no banner.
bool EngineBanner::updateStartedAfterChange(bool updateStarted, EngineState state) {
    return updateStarted && state == EngineState::Updating;
}

bool EngineBanner::updateStartedAfterUpdateNow(EngineState state) {
    return state == EngineState::Updating;
}

}  // namespace velmora
