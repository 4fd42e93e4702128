#pragma once

#include <QString>

#include "Velmora/core/screens/EngineState.h"
#include "Velmora/core/screens/PaletteColor.h"

namespace velmora {

// The banner at the top of the home screen that speaks of the camera daemon's updates, chosen
// from the lifecycle's state, whether the camera is in use, and whether the user started the
// update from the home screen (`updateStarted`, the screen's own flag). A plain value.
struct EngineBanner {
    enum class Kind {
        None,           // no banner
        UpdateReady,    // a pending update while the camera is in use: opens its settings
        UpdateRow,      // a pending update while the camera is free: the row with "Update now"
        UpdateUrgent,   // an urgent update waits for the camera
        Updating,       // the update the user started runs
        RestartNeeded,  // a restart finishes the update
    };
    // What a tap on the banner does.
    enum class Action {
        None,              // nothing (no banner), or only the row's own button acts
        OpenEngineUpdate,  // the settings, scrolled to the engine update
        OpenSettings,      // the settings
    };

    Kind kind = Kind::None;
    QString text;  // in the current language; empty without a banner
    QString symbol;
    PaletteColor color = PaletteColor::TextSecondary;  // the symbol and the banner's wash
    Action action = Action::None;

    // The text's colour: one that reads on the banner's wash (a warning's bright yellow and the
    // secondary grey do not, in light).
    [[nodiscard]] PaletteColor ink() const;

    friend bool operator==(const EngineBanner&, const EngineBanner&) = default;

    [[nodiscard]] static EngineBanner forState(EngineState state, bool cameraOccupied,
                                               bool updateStarted);

    // The flag after the lifecycle moved to state: kept only while the engine is updating.
    [[nodiscard]] static bool updateStartedAfterChange(bool updateStarted, EngineState state);
    // The flag after "Update now" was pressed and the lifecycle answered with state: set only
    // when the press really started the update (it does nothing while the camera is in use).
    [[nodiscard]] static bool updateStartedAfterUpdateNow(EngineState state);
};

}  // namespace velmora
