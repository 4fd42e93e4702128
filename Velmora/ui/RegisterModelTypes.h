#pragma once

class QQmlEngine;

namespace velmora {
class AppState;
}  // namespace velmora

namespace velmora::ui {

class ScreenModels;

// Makes the model reachable from QML on engine: registers, once per process, the types of the
// import "Velmora.Model" 1.0 that ModelTypes.h declares (the enums, HotkeyAction among them, the
// shortcut recorder field's HotkeyRecorderModel and the singletons, each named after its C++ class:
// the model's concerns Updater, LiveFXSettings, Recording, CameraSwitch, ClipShelf and PanelState
// and the screens' objects of ScreenModels), puts on engine the instances its singletons show
// (those of the composition root it was given) and adds the image providers "thumbnail" and
// "frame". Main thread; the model and the screens' objects must outlive the engine.
void registerModelTypes(QQmlEngine& engine, AppState& state, const ScreenModels& screens);

}  // namespace velmora::ui
