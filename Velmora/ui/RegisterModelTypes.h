#pragma once

class QQmlEngine;

namespace velmora::ui {

class AppStateModel;

// Makes the model reachable from QML on engine: registers the enums under the import
// "Velmora.Model" 1.0 (AppMode, MenuRoute, ToastEvent, LoopStyle, LiveFXEffect,
// SettingsScrollTarget, RecorderState, SaveStage, InstallerStatus, LifecycleState, UpdaterState
// and UninstallPhase, each declared once in its own feature's header), the shortcut recorder
// field's HotkeyRecorderModel, the concern singletons Updater, LiveFX, Recording, CameraSwitch and
// ClipShelf (the composition root's instances), sets the context property "appState" and adds the
// image providers "thumbnail" and "frame". The type registration is process-wide and done once.
// Main thread; the model must outlive the engine.
void registerModelTypes(QQmlEngine& engine, AppStateModel& model);

}  // namespace velmora::ui
