#include "Velmora/ui/RegisterModelTypes.h"

#include <QQmlContext>
#include <QQmlEngine>

#include "Velmora/core/capture/RecordingEngine.h"
#include "Velmora/core/loop/LoopStyle.h"
#include "Velmora/core/model/AppMode.h"
#include "Velmora/core/model/AppState.h"
#include "Velmora/core/model/LiveFXChoice.h"
#include "Velmora/core/model/MenuRoute.h"
#include "Velmora/core/model/SettingsScrollTarget.h"
#include "Velmora/extension/ExtensionInstaller.h"
#include "Velmora/extension/ExtensionLifecycle.h"
#include "Velmora/extension/Uninstaller.h"
#include "Velmora/extension/Updater.h"
#include "Velmora/core/model/ToastEvent.h"
#include "Velmora/ui/AppStateModel.h"
#include "Velmora/ui/FrameImageProvider.h"
#include "Velmora/ui/HotkeyRecorderModel.h"
#include "Velmora/ui/ThumbnailImageProvider.h"

namespace velmora::ui {

namespace {

constexpr const char* kUri = "Velmora.Model";

// The engine property that names an engine's instance of a concern singleton. The types are
// registered once per process, while each engine shows its own composition root's instances.
constexpr char kUpdaterKey[] = "velmoraUpdater";
constexpr char kLiveFXKey[] = "velmoraLiveFX";
constexpr char kRecordingKey[] = "velmoraRecording";
constexpr char kCameraSwitchKey[] = "velmoraCameraSwitch";
constexpr char kClipShelfKey[] = "velmoraClipShelf";
constexpr char kPanelKey[] = "velmoraPanel";

template <const char* key>
QObject* engineInstance(QQmlEngine* engine, QJSEngine*) {
    auto* instance = engine->property(key).value<QObject*>();
    // The composition root owns it; the engine must never delete it.
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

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
        qmlRegisterSingletonType<Updater>(kUri, 1, 0, "Updater", &engineInstance<kUpdaterKey>);
        qmlRegisterSingletonType<LiveFXSettings>(kUri, 1, 0, "LiveFX",
                                                 &engineInstance<kLiveFXKey>);
        qmlRegisterSingletonType<Recording>(kUri, 1, 0, "Recording",
                                            &engineInstance<kRecordingKey>);
        qmlRegisterSingletonType<CameraSwitch>(kUri, 1, 0, "CameraSwitch",
                                               &engineInstance<kCameraSwitchKey>);
        qmlRegisterSingletonType<ClipShelf>(kUri, 1, 0, "ClipShelf",
                                            &engineInstance<kClipShelfKey>);
        qmlRegisterSingletonType<PanelState>(kUri, 1, 0, "Panel", &engineInstance<kPanelKey>);
        return true;
    }();
    (void)registered;
}

}  // namespace

void registerModelTypes(QQmlEngine& engine, AppStateModel& model) {
    registerTypesOnce();
    engine.rootContext()->setContextProperty(QStringLiteral("appState"), &model);
    engine.setProperty(kUpdaterKey, QVariant::fromValue<QObject*>(&model.updater()));
    engine.setProperty(kLiveFXKey,
                       QVariant::fromValue<QObject*>(&model.state().liveFXSettings()));
    engine.setProperty(kRecordingKey, QVariant::fromValue<QObject*>(&model.state().recording()));
    engine.setProperty(kCameraSwitchKey,
                       QVariant::fromValue<QObject*>(&model.state().cameraSwitch()));
    engine.setProperty(kClipShelfKey, QVariant::fromValue<QObject*>(&model.state().clipShelf()));
    engine.setProperty(kPanelKey, QVariant::fromValue<QObject*>(&model.state().panel()));
    engine.addImageProvider(QStringLiteral("thumbnail"),
                            new ThumbnailImageProvider(model.state().clipShelf()));
    engine.addImageProvider(QStringLiteral("frame"),
                            new FrameImageProvider(model, model.state().recording()));
}

}  // namespace velmora::ui
