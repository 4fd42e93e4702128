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
        return true;
    }();
    (void)registered;
}

}  // namespace

void registerModelTypes(QQmlEngine& engine, AppStateModel& model) {
    registerTypesOnce();
    engine.rootContext()->setContextProperty(QStringLiteral("appState"), &model);
    engine.addImageProvider(QStringLiteral("thumbnail"), new ThumbnailImageProvider(model.state()));
    engine.addImageProvider(QStringLiteral("frame"), new FrameImageProvider(model));
}

}  // namespace velmora::ui
