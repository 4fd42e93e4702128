#pragma once

class QQmlEngine;

namespace velmora {
class AppState;
}  // namespace velmora

namespace velmora::ui {

class ScreenModels;

// Makes the model reachable from QML on engine: registers the enums under the import
// "Velmora.Model" 1.0 (AppMode, MenuRoute, ToastEvent, LoopStyle, LiveFXEffect,
// SettingsScrollTarget, HotkeyAction, RecorderState, SaveStage, InstallerStatus, LifecycleState,
// UpdaterState and UninstallPhase, each declared once in its own feature's header), the shortcut
// recorder field's HotkeyRecorderModel and, each under its C++ class's name, the singletons of the
// model's concerns (Updater, LiveFXSettings, Recording, CameraSwitch, ClipShelf, PanelState) and of
// the screens' objects (ScreenModels), and adds the image providers "thumbnail" and "frame". One
// table drives both the registration, which is process-wide and done once, and the instances each
// engine shows: those of the composition root it was given.
// Main thread; the model and the screens' objects must outlive the engine.
void registerModelTypes(QQmlEngine& engine, AppState& state, const ScreenModels& screens);

}  // namespace velmora::ui
