#include "Velmora/ui/RegisterModelTypes.h"

#include <QQmlContext>
#include <QQmlEngine>

#include "Velmora/core/capture/RecordingEngine.h"
#include "Velmora/core/loop/LoopStyle.h"
#include "Velmora/core/model/AppMode.h"
#include "Velmora/core/model/AppState.h"
#include "Velmora/core/model/MenuRoute.h"
#include "Velmora/core/model/ToastEvent.h"
#include "Velmora/ui/AppStateModel.h"
#include "Velmora/ui/ClipListModel.h"
#include "Velmora/ui/FrameImageProvider.h"
#include "Velmora/ui/HotkeyRecorderModel.h"
#include "Velmora/ui/QmlEnums.h"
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
            {qml::LiveFXEffect::staticMetaObject, "LiveFXEffect"},
            {qml::SettingsScrollTarget::staticMetaObject, "SettingsScrollTarget"},
            {qml::RecorderState::staticMetaObject, "RecorderState"},
            {RecordingEngine::staticMetaObject, "SaveStage"},
            {qml::InstallerStatus::staticMetaObject, "InstallerStatus"},
            {qml::LifecycleState::staticMetaObject, "LifecycleState"},
            {qml::UpdaterState::staticMetaObject, "UpdaterState"},
            {qml::UninstallPhase::staticMetaObject, "UninstallPhase"},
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
