#include "Velmora/ui/RegisterModelTypes.h"

#include <QQmlEngine>

#include "Velmora/core/capture/RecordingEngine.h"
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

// The engine property that names an engine's instance of a concern singleton. The types are
// registered once per process, while each engine shows its own composition root's instances.
constexpr char kUpdaterKey[] = "velmoraUpdater";
constexpr char kLiveFXKey[] = "velmoraLiveFX";
constexpr char kRecordingKey[] = "velmoraRecording";
constexpr char kCameraSwitchKey[] = "velmoraCameraSwitch";
constexpr char kClipShelfKey[] = "velmoraClipShelf";
constexpr char kPanelKey[] = "velmoraPanel";
constexpr char kCameraFeedKey[] = "velmoraCameraFeed";
constexpr char kViewerMirrorKey[] = "velmoraViewerMirror";
constexpr char kInstallerKey[] = "velmoraInstaller";
constexpr char kLifecycleKey[] = "velmoraLifecycle";
constexpr char kHotkeysKey[] = "velmoraHotkeys";
constexpr char kTelemetryKey[] = "velmoraTelemetry";
constexpr char kImporterKey[] = "velmoraImporter";
constexpr char kLibraryKey[] = "velmoraLibrary";
constexpr char kSettingsKey[] = "velmoraSettings";
constexpr char kUninstallerKey[] = "velmoraUninstaller";
constexpr char kOnboardingKey[] = "velmoraOnboarding";
constexpr char kPreviewKey[] = "velmoraPreview";

template <const char* key>
QObject* engineInstance(QQmlEngine* engine, QJSEngine*) {
    auto* instance = engine->property(key).value<QObject*>();
    // The composition root owns it; the engine must never delete it.
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

// A singleton named `name` that shows the engine's instance under `key`.
template <typename T, const char* key>
void registerInstance(const char* name) {
    qmlRegisterSingletonType<T>(kUri, 1, 0, name, &engineInstance<key>);
}

// Every singleton of the module: the model's concerns and the screens' own objects (ScreenModels).
void registerSingletons() {
    registerInstance<Updater, kUpdaterKey>("Updater");
    registerInstance<LiveFXSettings, kLiveFXKey>("LiveFX");
    registerInstance<Recording, kRecordingKey>("Recording");
    registerInstance<CameraSwitch, kCameraSwitchKey>("CameraSwitch");
    registerInstance<ClipShelf, kClipShelfKey>("ClipShelf");
    registerInstance<PanelState, kPanelKey>("Panel");
    registerInstance<CameraSourceModel, kCameraFeedKey>("CameraFeed");
    registerInstance<ViewerMirrorModel, kViewerMirrorKey>("ViewerMirror");
    registerInstance<InstallerModel, kInstallerKey>("Installer");
    registerInstance<LifecycleModel, kLifecycleKey>("Lifecycle");
    registerInstance<HotkeysModel, kHotkeysKey>("Hotkeys");
    registerInstance<TelemetryModel, kTelemetryKey>("Telemetry");
    registerInstance<ImporterModel, kImporterKey>("Importer");
    registerInstance<LibraryModel, kLibraryKey>("Library");
    registerInstance<SettingsModel, kSettingsKey>("Settings");
    registerInstance<UninstallerModel, kUninstallerKey>("Uninstaller");
    registerInstance<OnboardingModel, kOnboardingKey>("Onboarding");
    registerInstance<PreviewSettings, kPreviewKey>("Preview");
}

// Puts the composition root's instances on engine, for its singletons.
void showInstances(QQmlEngine& engine, AppState& state, const ScreenModels& screens) {
    const struct {
        const char* key;
        QObject* instance;
    } instances[] = {
        {kUpdaterKey, &screens.updater()},         {kLiveFXKey, &state.liveFXSettings()},
        {kRecordingKey, &state.recording()},       {kCameraSwitchKey, &state.cameraSwitch()},
        {kClipShelfKey, &state.clipShelf()},       {kPanelKey, &state.panel()},
        {kCameraFeedKey, &screens.cameraSource()}, {kViewerMirrorKey, &screens.viewerMirror()},
        {kInstallerKey, &screens.installer()},     {kLifecycleKey, &screens.lifecycle()},
        {kHotkeysKey, &screens.hotkeys()},         {kTelemetryKey, &screens.telemetry()},
        {kImporterKey, &screens.importer()},       {kLibraryKey, &screens.library()},
        {kSettingsKey, &screens.settings()},       {kUninstallerKey, &screens.uninstaller()},
        {kOnboardingKey, &screens.onboarding()},   {kPreviewKey, &screens.preview()},
    };
    for (const auto& each : instances) {
        engine.setProperty(each.key, QVariant::fromValue(each.instance));
    }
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
        registerSingletons();
        return true;
    }();
    (void)registered;
}

}  // namespace

void registerModelTypes(QQmlEngine& engine, AppState& state, const ScreenModels& screens) {
    registerTypesOnce();
    showInstances(engine, state, screens);
    engine.addImageProvider(QStringLiteral("thumbnail"),
                            new ThumbnailImageProvider(state.clipShelf()));
    engine.addImageProvider(
        QStringLiteral("frame"),
        new FrameImageProvider(screens.cameraSource(), screens.viewerMirror(), state.recording()));
}

}  // namespace velmora::ui
