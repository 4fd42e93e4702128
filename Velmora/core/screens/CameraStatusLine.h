#pragma once

#include <QString>

#include "Velmora/core/screens/EngineState.h"
#include "Velmora/core/screens/PaletteColor.h"

namespace velmora {

// The camera's state in the home screen's footer, first match: a restart is needed; the camera is
// ready while the engine updates or once the daemon is installed; else the camera is still to be
// set up (a button that opens the onboarding). A plain value.
struct CameraStatusLine {
    enum class Kind { RestartNeeded, Ready, SetUp };

    Kind kind = Kind::SetUp;
    QString text;  // in the current language
    QString symbol;
    PaletteColor color = PaletteColor::WarningInk;

    friend bool operator==(const CameraStatusLine&, const CameraStatusLine&) = default;

    [[nodiscard]] static CameraStatusLine forState(EngineState state, bool installed);
};

}  // namespace velmora
