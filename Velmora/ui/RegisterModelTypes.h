#pragma once

class QQmlEngine;

namespace velmora {
class AppState;
}  // namespace velmora

namespace velmora::ui {

class ScreenModels;

// Makes the model reachable from QML on engine: registers the enums under the import
// "Velmora.Model" 1.0 (AppMode, MenuRoute, ToastEvent, LoopStyle, LiveFXEffect,
// SettingsScrollTarget, RecorderState, SaveStage, InstallerStatus, LifecycleState, UpdaterState
// and UninstallPhase, each declared once in its own feature's header), the shortcut recorder
// field's HotkeyRecorderModel, the concern singletons Updater, LiveFX, Recording, CameraSwitch,
// ClipShelf and Panel and the screens' objects as the singletons CameraFeed, ViewerMirror,
// Installer, Lifecycle, Hotkeys, Telemetry, Importer, Library, Settings, Uninstaller, Onboarding
// and Preview (each engine shows the instances it was given: the composition root's), and adds the
// image providers "thumbnail" and "frame". The type registration is process-wide and done once.
// Main thread; the model and the screens' objects must outlive the engine.
void registerModelTypes(QQmlEngine& engine, AppState& state, const ScreenModels& screens);

}  // namespace velmora::ui
