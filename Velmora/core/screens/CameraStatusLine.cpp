#include "Velmora/core/screens/CameraStatusLine.h"

#include <QCoreApplication>

namespace velmora {

CameraStatusLine CameraStatusLine::forState(EngineState state, bool installed) {
    auto text = [](const char* source) {
        return QCoreApplication::translate("velmora::CameraStatusLine", source);
    };
    if (state == EngineState::RestartNeeded) {
        return {Kind::RestartNeeded, text("Restart needed"),
                QStringLiteral("arrow.clockwise.circle.fill"), PaletteColor::WarningInk};
    }
    // While the engine updates the installer may be busy requesting: the camera counts as ready.
    if (state == EngineState::Updating || installed) {
        return {Kind::Ready, text("Camera ready"), QStringLiteral("checkmark.circle.fill"),
                PaletteColor::SuccessInk};
    }
    return {Kind::SetUp, text("Set up camera"), QStringLiteral("exclamationmark.circle"),
            PaletteColor::WarningInk};
}

}  // namespace velmora
