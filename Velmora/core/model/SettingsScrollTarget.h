#pragma once

#include <QObject>

namespace velmora {

// The settings section a screen asks the settings screen to scroll to, or None when no screen
// asks. Declared once, in a namespace of its own, so that QML reads it by name
// (SettingsScrollTarget.…).
namespace settingsscrolltarget {
Q_NAMESPACE
enum class SettingsScrollTarget {
    None,          // no request
    EngineUpdate,  // the camera engine's update
};
Q_ENUM_NS(SettingsScrollTarget)
}  // namespace settingsscrolltarget
using settingsscrolltarget::SettingsScrollTarget;

}  // namespace velmora
