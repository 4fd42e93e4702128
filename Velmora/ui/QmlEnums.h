#pragma once

#include <QObject>

#include <optional>

#include "Velmora/core/capture/RecordingEngine.h"
#include "Velmora/core/model/AppState.h"
#include "VelmoraShared/LiveFXEffect.h"

// The enumerations QML sees in a spelling of their own, registered under the import
// "Velmora.Model" by name (LiveFXEffect.Lag, RecorderState.Ready and so on): those whose model
// has no value for "none", whose cases QML cannot read (lower-case names) or which a nested type
// declares. The conversions below are the only bridge between the two spellings. The other
// enumerations (AppMode, MenuRoute, ToastEvent, LoopStyle, the recorder's SaveStage) are
// declared once, in their own headers, and QML reads those as they are.
namespace velmora::qml {

// None stands for "no effect".
namespace LiveFXEffect {
Q_NAMESPACE
enum class Value { None, Lag, Freeze, Bitrate };
Q_ENUM_NS(Value)
}  // namespace LiveFXEffect

// None stands for "no target".
namespace SettingsScrollTarget {
Q_NAMESPACE
enum class Value { None, EngineUpdate };
Q_ENUM_NS(Value)
}  // namespace SettingsScrollTarget

namespace RecorderState {
Q_NAMESPACE
enum class Value { Failed, Idle, Ready, Recording, Saving };
Q_ENUM_NS(Value)
}  // namespace RecorderState

namespace InstallerStatus {
Q_NAMESPACE
enum class Value {
    Idle,
    Requesting,
    NeedsApproval,
    WillCompleteAfterReboot,
    BlockedByPolicy,
    NeedsRelocation,
    Installed,
    Uninstalled,
    Failed,
};
Q_ENUM_NS(Value)
}  // namespace InstallerStatus

namespace LifecycleState {
Q_NAMESPACE
enum class Value { UpdatePending, UpdatePendingUrgent, Healthy, RestartNeeded, Updating };
Q_ENUM_NS(Value)
}  // namespace LifecycleState

namespace UpdaterState {
Q_NAMESPACE
enum class Value { Off, Idle, Checking, UpToDate, UpdateAvailable, Failed };
Q_ENUM_NS(Value)
}  // namespace UpdaterState

// The uninstaller's steps: nothing yet, asking, removing, showing a notice, quitting.
namespace UninstallPhase {
Q_NAMESPACE
enum class Value { Idle, Confirming, Removing, Notice, Finished };
Q_ENUM_NS(Value)
}  // namespace UninstallPhase

[[nodiscard]] LiveFXEffect::Value toQml(std::optional<velmora::LiveFXEffect> effect);
[[nodiscard]] std::optional<velmora::LiveFXEffect> fromQml(LiveFXEffect::Value effect);
[[nodiscard]] SettingsScrollTarget::Value toQml(
    std::optional<velmora::AppState::SettingsScrollTarget> target);
[[nodiscard]] std::optional<velmora::AppState::SettingsScrollTarget> fromQml(
    SettingsScrollTarget::Value target);
[[nodiscard]] RecorderState::Value toQml(velmora::RecordingEngine::State::Case state);

}  // namespace velmora::qml
