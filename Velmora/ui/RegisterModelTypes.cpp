#include "Velmora/ui/RegisterModelTypes.h"

#include <QQmlEngine>

#include <functional>
#include <type_traits>

#include "Velmora/core/model/AppState.h"
#include "Velmora/ui/FrameImageProvider.h"
#include "Velmora/ui/ModelTypes.h"
#include "Velmora/ui/ScreenModels.h"
#include "Velmora/ui/ThumbnailImageProvider.h"

// Written by the build from ModelTypes.h: registers the types of "Velmora.Model" 1.0.
void qml_register_types_Velmora_Model();

namespace velmora::ui {

namespace {

// The composition root's instance that get gives: a concern of the model or a screen object.
template <auto get>
auto& instanceIn(AppState& state, const ScreenModels& screens) {
    if constexpr (std::is_invocable_v<decltype(get), AppState&>) {
        return std::invoke(get, state);
    } else {
        return std::invoke(get, screens);
    }
}

// Puts the instance that get gives on an engine, for its singleton (declared in ModelTypes.h).
using ShowInstance = void (*)(QQmlEngine& engine, AppState& state, const ScreenModels& screens);

template <auto get>
constexpr ShowInstance singleton() {
    return [](QQmlEngine& engine, AppState& state, const ScreenModels& screens) {
        auto& instance = instanceIn<get>(state, screens);
        using T = std::remove_reference_t<decltype(instance)>;
        modeltypes::setEngineInstance(engine, T::staticMetaObject, instance);
    };
}

// The instance of every singleton of the module: the model's concerns and the screens' own
// objects (ScreenModels).
constexpr ShowInstance kSingletons[] = {
    singleton<&ScreenModels::updater>(),      singleton<&AppState::liveFXSettings>(),
    singleton<&AppState::recording>(),        singleton<&AppState::cameraSwitch>(),
    singleton<&AppState::clipShelf>(),        singleton<&AppState::panel>(),
    singleton<&ScreenModels::cameraSource>(), singleton<&ScreenModels::viewerMirror>(),
    singleton<&ScreenModels::installer>(),    singleton<&ScreenModels::lifecycle>(),
    singleton<&ScreenModels::hotkeys>(),      singleton<&ScreenModels::telemetry>(),
    singleton<&ScreenModels::importer>(),     singleton<&ScreenModels::library>(),
    singleton<&ScreenModels::settings>(),     singleton<&ScreenModels::uninstaller>(),
    singleton<&ScreenModels::onboarding>(),   singleton<&ScreenModels::preview>(),
};

void registerTypesOnce() {
    static const bool registered = [] {
        qml_register_types_Velmora_Model();
        return true;
    }();
    (void)registered;
}

}  // namespace

void registerModelTypes(QQmlEngine& engine, AppState& state, const ScreenModels& screens) {
    registerTypesOnce();
    for (const ShowInstance show : kSingletons) {
        show(engine, state, screens);
    }
    engine.addImageProvider(QStringLiteral("thumbnail"),
                            new ThumbnailImageProvider(state.clipShelf()));
    engine.addImageProvider(
        QStringLiteral("frame"),
        new FrameImageProvider(screens.cameraSource(), screens.viewerMirror(), state.recording()));
}

}  // namespace velmora::ui
