#include "Velmora/ui/RegisterModelTypes.h"

#include <QQmlEngine>

#include <functional>
#include <type_traits>
#include <utility>

#include "Velmora/core/capture/RecordingEngine.h"
#include "Velmora/core/hotkeys/HotkeyAction.h"
#include "Velmora/core/loop/LoopStyle.h"
#include "Velmora/core/model/AppMode.h"
#include "Velmora/core/model/AppState.h"
#include "Velmora/core/model/LiveFXChoice.h"
#include "Velmora/core/model/MenuRoute.h"
#include "Velmora/core/model/SettingsScrollTarget.h"
#include "Velmora/core/model/ToastEvent.h"
#include "Velmora/extension/ExtensionInstaller.h"
#include "Velmora/extension/ExtensionLifecycle.h"
#include "Velmora/extension/Uninstaller.h"
#include "Velmora/extension/Updater.h"
#include "Velmora/ui/CameraSourceModel.h"
#include "Velmora/ui/FrameImageProvider.h"
#include "Velmora/ui/HotkeyRecorderModel.h"
#include "Velmora/ui/HotkeysModel.h"
#include "Velmora/ui/ImporterModel.h"
#include "Velmora/ui/InstallerModel.h"
#include "Velmora/ui/LibraryModel.h"
#include "Velmora/ui/LifecycleModel.h"
#include "Velmora/ui/OnboardingModel.h"
#include "Velmora/ui/PreviewSettings.h"
#include "Velmora/ui/ScreenModels.h"
#include "Velmora/ui/SettingsModel.h"
#include "Velmora/ui/TelemetryModel.h"
#include "Velmora/ui/ThumbnailImageProvider.h"
#include "Velmora/ui/UninstallerModel.h"
#include "Velmora/ui/ViewerMirrorModel.h"

namespace velmora::ui {

namespace {

constexpr const char* kUri = "Velmora.Model";

// The composition root's instance that get gives: a concern of the model or a screen object.
template <auto get>
auto& instanceIn(AppState& state, const ScreenModels& screens) {
    if constexpr (std::is_invocable_v<decltype(get), AppState&>) {
        return std::invoke(get, state);
    } else {
        return std::invoke(get, screens);
    }
}

// A singleton's QML name: its C++ class's name, without the namespace.
QByteArray qmlNameOf(const QMetaObject& type) {
    const QByteArray className(type.className());
    return className.mid(className.lastIndexOf(':') + 1);
}

// The engine property that holds an engine's instance of a singleton type. The types are
// registered once per process, while each engine shows its own composition root's instances.
QByteArray engineKeyOf(const QMetaObject& type) {
    return "velmora.singleton." + qmlNameOf(type);
}

// One singleton of the module: registers its type, and puts the instance it shows on an engine.
struct Singleton {
    void (*registerType)();
    void (*showInstance)(QQmlEngine& engine, AppState& state, const ScreenModels& screens);
};

// The singleton of the instance that get gives, named after its class.
template <auto get>
constexpr Singleton singleton() {
    using T = std::remove_reference_t<decltype(instanceIn<get>(
        std::declval<AppState&>(), std::declval<const ScreenModels&>()))>;
    return {
        [] {
            static const QByteArray name = qmlNameOf(T::staticMetaObject);
            qmlRegisterSingletonType<T>(
                kUri, 1, 0, name.constData(), [](QQmlEngine* engine, QJSEngine*) -> QObject* {
                    auto* instance = engine->property(engineKeyOf(T::staticMetaObject))
                                         .template value<QObject*>();
                    // The composition root owns it; the engine must never delete it.
                    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
                    return instance;
                });
        },
        [](QQmlEngine& engine, AppState& state, const ScreenModels& screens) {
            QObject* instance = &instanceIn<get>(state, screens);
            engine.setProperty(engineKeyOf(T::staticMetaObject), QVariant::fromValue(instance));
        },
    };
}

// Every singleton of the module: the model's concerns and the screens' own objects (ScreenModels).
constexpr Singleton kSingletons[] = {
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
        const struct {
            const QMetaObject& meta;
            const char* name;
        } enums[] = {
            {appmode::staticMetaObject, "AppMode"},
            {menuroute::staticMetaObject, "MenuRoute"},
            {toastevent::staticMetaObject, "ToastEvent"},
            {loopstyle::staticMetaObject, "LoopStyle"},
            // The chosen effect or none, by the effect's name.
            {livefxchoice::staticMetaObject, "LiveFXEffect"},
            {settingsscrolltarget::staticMetaObject, "SettingsScrollTarget"},
            // The global shortcuts by name, each worth its hot-key id.
            {hotkeyaction::staticMetaObject, "HotkeyAction"},
            {recorderstate::staticMetaObject, "RecorderState"},
            {RecordingEngine::staticMetaObject, "SaveStage"},
            {installerstatus::staticMetaObject, "InstallerStatus"},
            {lifecyclestate::staticMetaObject, "LifecycleState"},
            {updaterstate::staticMetaObject, "UpdaterState"},
            {uninstallphase::staticMetaObject, "UninstallPhase"},
        };
        for (const auto& each : enums) {
            qmlRegisterUncreatableMetaObject(each.meta, kUri, 1, 0, each.name,
                                             QStringLiteral("an enumeration"));
        }
        qmlRegisterType<HotkeyRecorderModel>(kUri, 1, 0, "HotkeyRecorderModel");
        for (const Singleton& each : kSingletons) {
            each.registerType();
        }
        return true;
    }();
    (void)registered;
}

}  // namespace

void registerModelTypes(QQmlEngine& engine, AppState& state, const ScreenModels& screens) {
    registerTypesOnce();
    for (const Singleton& each : kSingletons) {
        each.showInstance(engine, state, screens);
    }
    engine.addImageProvider(QStringLiteral("thumbnail"),
                            new ThumbnailImageProvider(state.clipShelf()));
    engine.addImageProvider(
        QStringLiteral("frame"),
        new FrameImageProvider(screens.cameraSource(), screens.viewerMirror(), state.recording()));
}

}  // namespace velmora::ui
