#pragma once

#include <QObject>

#include <optional>

#include "Velmora/core/capture/RecordingEngine.h"
#include "Velmora/core/loop/LoopStyle.h"
#include "Velmora/core/model/AppMode.h"
#include "Velmora/core/model/AppState.h"
#include "Velmora/core/model/MenuRoute.h"
#include "Velmora/core/model/ToastEvent.h"
#include "VelmoraShared/LiveFXEffect.h"

// The enumerations the screens compare and pass, as QML sees them: registered under the import
// "Velmora.Model", each under its own name, so that QML writes AppMode.Loop, MenuRoute.Home,
// ToastEvent.Looping and so on. The cases follow the model's own order; the conversions below
// are the only bridge between the two spellings.
namespace velmora::qml {

namespace AppMode {
Q_NAMESPACE
enum class Value { Idle, Live, Loop };
Q_ENUM_NS(Value)
}  // namespace AppMode

namespace MenuRoute {
Q_NAMESPACE
enum class Value { Home, Record, Studio, Library, Settings, Onboarding };
Q_ENUM_NS(Value)
}  // namespace MenuRoute

namespace ToastEvent {
Q_NAMESPACE
enum class Value { Looping, Live, DeferredLive, Warming, FxFrozen, FxOn, FxUnfrozen };
Q_ENUM_NS(Value)
}  // namespace ToastEvent

namespace LoopStyle {
Q_NAMESPACE
enum class Value { Pingpong, Smooth, SimulatedLag };
Q_ENUM_NS(Value)
}  // namespace LoopStyle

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

namespace SaveStage {
Q_NAMESPACE
enum class Value { None, Finishing, Smoothing };
Q_ENUM_NS(Value)
}  // namespace SaveStage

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

[[nodiscard]] AppMode::Value toQml(velmora::AppMode mode);
[[nodiscard]] MenuRoute::Value toQml(velmora::MenuRoute route);
[[nodiscard]] velmora::MenuRoute fromQml(MenuRoute::Value route);
[[nodiscard]] ToastEvent::Value toQml(velmora::ToastEvent event);
[[nodiscard]] LoopStyle::Value toQml(velmora::LoopStyle style);
[[nodiscard]] velmora::LoopStyle fromQml(LoopStyle::Value style);
[[nodiscard]] LiveFXEffect::Value toQml(std::optional<velmora::LiveFXEffect> effect);
[[nodiscard]] std::optional<velmora::LiveFXEffect> fromQml(LiveFXEffect::Value effect);
[[nodiscard]] SettingsScrollTarget::Value toQml(
    std::optional<velmora::AppState::SettingsScrollTarget> target);
[[nodiscard]] std::optional<velmora::AppState::SettingsScrollTarget> fromQml(
    SettingsScrollTarget::Value target);
[[nodiscard]] RecorderState::Value toQml(velmora::RecordingEngine::State::Case state);
[[nodiscard]] SaveStage::Value toQml(velmora::RecordingEngine::SaveStage stage);

}  // namespace velmora::qml
