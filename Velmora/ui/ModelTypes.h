#pragma once

#include <QObject>
#include <QQmlEngine>

#include "Velmora/core/capture/RecordingEngine.h"
#include "Velmora/core/hotkeys/HotkeyAction.h"
#include "Velmora/core/loop/LoopStyle.h"
#include "Velmora/core/model/AppMode.h"
#include "Velmora/core/model/CameraListModel.h"
#include "Velmora/core/model/CameraSwitch.h"
#include "Velmora/core/model/ClipShelf.h"
#include "Velmora/core/model/InstallerStatus.h"
#include "Velmora/core/model/LiveFXChoice.h"
#include "Velmora/core/model/LiveFXSettings.h"
#include "Velmora/core/model/MenuRoute.h"
#include "Velmora/core/model/PanelState.h"
#include "Velmora/core/model/Recording.h"
#include "Velmora/core/model/SettingsScrollTarget.h"
#include "Velmora/core/model/ToastEvent.h"
#include "Velmora/core/pictures/FrameFeed.h"
#include "Velmora/extension/ExtensionLifecycle.h"
#include "Velmora/extension/Uninstaller.h"
#include "Velmora/extension/Updater.h"
#include "Velmora/ui/CameraSourceModel.h"
#include "Velmora/ui/HotkeyRecorderModel.h"
#include "Velmora/ui/HotkeysModel.h"
#include "Velmora/ui/ImporterModel.h"
#include "Velmora/ui/InstallerModel.h"
#include "Velmora/ui/LibraryModel.h"
#include "Velmora/ui/LifecycleModel.h"
#include "Velmora/ui/OnboardingModel.h"
#include "Velmora/ui/PreviewSettings.h"
#include "Velmora/ui/SettingsModel.h"
#include "Velmora/ui/TelemetryModel.h"
#include "Velmora/ui/UninstallerModel.h"
#include "Velmora/ui/ViewerMirrorModel.h"

// The QML module "Velmora.Model" 1.0 as Qt's QML tooling sees it: one declaration below per name
// QML reads, each QML_FOREIGN for a class or enum namespace of the model, which itself knows
// nothing of QML (velmora_core takes Qt Core alone). The build (qt_add_qml_module on velmora_ui,
// with the metatypes of velmora_core and velmora_extension) turns them into the module's qmltypes,
// which qmllint and qmlcachegen read, and into qml_register_types_Velmora_Model(), which
// registerModelTypes calls once per process.
//
// To give QML a new name:
// - an enumeration: declare it with Q_NAMESPACE/Q_ENUM_NS in a namespace of its own in its
//   feature's header (or Q_ENUM in a Q_OBJECT or Q_GADGET class), and add a namespace here as
//   HotkeyActionForeign below: QML then reads its values by name (HotkeyAction.Record);
// - a singleton, named after its class: a struct as those below, whose create() gives the
//   instance registerModelTypes put on the engine, plus a line in registerModelTypes' table that
//   says which of the composition root's objects it is.
// Qt 6.4's tooling knows a type only by its name as written: what QML reads spells its types in
// full (a property of type velmora::appmode::AppMode, not the alias velmora::AppMode; a base class
// with its namespace), and an object the model hands out is declared below as QML_ANONYMOUS.
// A misspelt name of the module in QML then fails the test QmlLint.
namespace velmora::ui::modeltypes {

// The instance of a singleton type that registerModelTypes put on engine (null if none); each
// engine shows the objects of the composition root it was given, which owns them.
QObject* engineInstance(QQmlEngine& engine, const QMetaObject& type);
void setEngineInstance(QQmlEngine& engine, const QMetaObject& type, QObject& instance);

template <typename T>
T* engineInstance(QQmlEngine* engine) {
    QObject* instance = engineInstance(*engine, T::staticMetaObject);
    if (instance != nullptr) {
        // The composition root owns it; the engine must never delete it.
        QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    }
    return static_cast<T*>(instance);
}

// The model's concerns.

struct LiveFXSettingsForeign {
    Q_GADGET
    QML_FOREIGN(velmora::LiveFXSettings)
    QML_NAMED_ELEMENT(LiveFXSettings)
    QML_SINGLETON
public:
    static LiveFXSettings* create(QQmlEngine* engine, QJSEngine*) {
        return engineInstance<LiveFXSettings>(engine);
    }
};

struct RecordingForeign {
    Q_GADGET
    QML_FOREIGN(velmora::Recording)
    QML_NAMED_ELEMENT(Recording)
    QML_SINGLETON
public:
    static Recording* create(QQmlEngine* engine, QJSEngine*) {
        return engineInstance<Recording>(engine);
    }
};

struct CameraSwitchForeign {
    Q_GADGET
    QML_FOREIGN(velmora::CameraSwitch)
    QML_NAMED_ELEMENT(CameraSwitch)
    QML_SINGLETON
public:
    static CameraSwitch* create(QQmlEngine* engine, QJSEngine*) {
        return engineInstance<CameraSwitch>(engine);
    }
};

struct ClipShelfForeign {
    Q_GADGET
    QML_FOREIGN(velmora::ClipShelf)
    QML_NAMED_ELEMENT(ClipShelf)
    QML_SINGLETON
public:
    static ClipShelf* create(QQmlEngine* engine, QJSEngine*) {
        return engineInstance<ClipShelf>(engine);
    }
};

struct PanelStateForeign {
    Q_GADGET
    QML_FOREIGN(velmora::PanelState)
    QML_NAMED_ELEMENT(PanelState)
    QML_SINGLETON
public:
    static PanelState* create(QQmlEngine* engine, QJSEngine*) {
        return engineInstance<PanelState>(engine);
    }
};

struct UpdaterForeign {
    Q_GADGET
    QML_FOREIGN(velmora::Updater)
    QML_NAMED_ELEMENT(Updater)
    QML_SINGLETON
public:
    static Updater* create(QQmlEngine* engine, QJSEngine*) {
        return engineInstance<Updater>(engine);
    }
};

// The screens' own objects (ScreenModels).

struct CameraSourceModelForeign {
    Q_GADGET
    QML_FOREIGN(velmora::ui::CameraSourceModel)
    QML_NAMED_ELEMENT(CameraSourceModel)
    QML_SINGLETON
public:
    static CameraSourceModel* create(QQmlEngine* engine, QJSEngine*) {
        return engineInstance<CameraSourceModel>(engine);
    }
};

struct ViewerMirrorModelForeign {
    Q_GADGET
    QML_FOREIGN(velmora::ui::ViewerMirrorModel)
    QML_NAMED_ELEMENT(ViewerMirrorModel)
    QML_SINGLETON
public:
    static ViewerMirrorModel* create(QQmlEngine* engine, QJSEngine*) {
        return engineInstance<ViewerMirrorModel>(engine);
    }
};

struct InstallerModelForeign {
    Q_GADGET
    QML_FOREIGN(velmora::ui::InstallerModel)
    QML_NAMED_ELEMENT(InstallerModel)
    QML_SINGLETON
public:
    static InstallerModel* create(QQmlEngine* engine, QJSEngine*) {
        return engineInstance<InstallerModel>(engine);
    }
};

struct LifecycleModelForeign {
    Q_GADGET
    QML_FOREIGN(velmora::ui::LifecycleModel)
    QML_NAMED_ELEMENT(LifecycleModel)
    QML_SINGLETON
public:
    static LifecycleModel* create(QQmlEngine* engine, QJSEngine*) {
        return engineInstance<LifecycleModel>(engine);
    }
};

struct HotkeysModelForeign {
    Q_GADGET
    QML_FOREIGN(velmora::ui::HotkeysModel)
    QML_NAMED_ELEMENT(HotkeysModel)
    QML_SINGLETON
public:
    static HotkeysModel* create(QQmlEngine* engine, QJSEngine*) {
        return engineInstance<HotkeysModel>(engine);
    }
};

struct TelemetryModelForeign {
    Q_GADGET
    QML_FOREIGN(velmora::ui::TelemetryModel)
    QML_NAMED_ELEMENT(TelemetryModel)
    QML_SINGLETON
public:
    static TelemetryModel* create(QQmlEngine* engine, QJSEngine*) {
        return engineInstance<TelemetryModel>(engine);
    }
};

struct ImporterModelForeign {
    Q_GADGET
    QML_FOREIGN(velmora::ui::ImporterModel)
    QML_NAMED_ELEMENT(ImporterModel)
    QML_SINGLETON
public:
    static ImporterModel* create(QQmlEngine* engine, QJSEngine*) {
        return engineInstance<ImporterModel>(engine);
    }
};

struct LibraryModelForeign {
    Q_GADGET
    QML_FOREIGN(velmora::ui::LibraryModel)
    QML_NAMED_ELEMENT(LibraryModel)
    QML_SINGLETON
public:
    static LibraryModel* create(QQmlEngine* engine, QJSEngine*) {
        return engineInstance<LibraryModel>(engine);
    }
};

struct SettingsModelForeign {
    Q_GADGET
    QML_FOREIGN(velmora::ui::SettingsModel)
    QML_NAMED_ELEMENT(SettingsModel)
    QML_SINGLETON
public:
    static SettingsModel* create(QQmlEngine* engine, QJSEngine*) {
        return engineInstance<SettingsModel>(engine);
    }
};

struct UninstallerModelForeign {
    Q_GADGET
    QML_FOREIGN(velmora::ui::UninstallerModel)
    QML_NAMED_ELEMENT(UninstallerModel)
    QML_SINGLETON
public:
    static UninstallerModel* create(QQmlEngine* engine, QJSEngine*) {
        return engineInstance<UninstallerModel>(engine);
    }
};

struct OnboardingModelForeign {
    Q_GADGET
    QML_FOREIGN(velmora::ui::OnboardingModel)
    QML_NAMED_ELEMENT(OnboardingModel)
    QML_SINGLETON
public:
    static OnboardingModel* create(QQmlEngine* engine, QJSEngine*) {
        return engineInstance<OnboardingModel>(engine);
    }
};

struct PreviewSettingsForeign {
    Q_GADGET
    QML_FOREIGN(velmora::ui::PreviewSettings)
    QML_NAMED_ELEMENT(PreviewSettings)
    QML_SINGLETON
public:
    static PreviewSettings* create(QQmlEngine* engine, QJSEngine*) {
        return engineInstance<PreviewSettings>(engine);
    }
};

// The shortcut recorder field's model, made by each field.
struct HotkeyRecorderModelForeign {
    Q_GADGET
    QML_FOREIGN(velmora::ui::HotkeyRecorderModel)
    QML_NAMED_ELEMENT(HotkeyRecorderModel)
};

// Objects the model hands out, which QML reads but never names. (Qt 6.4 registers a type that
// has a default constructor as one QML may make, whatever the declaration says: such a class
// cannot be final.)

struct FrameFeedForeign {
    Q_GADGET
    QML_FOREIGN(velmora::FrameFeed)
    QML_ANONYMOUS
};

struct CameraListModelForeign {
    Q_GADGET
    QML_FOREIGN(velmora::CameraListModel)
    QML_ANONYMOUS
};

// The enumerations, each declared once in its own feature's header.

namespace AppModeForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(velmora::appmode)
QML_NAMED_ELEMENT(AppMode)
}  // namespace AppModeForeign

// The global shortcuts by name, each worth its hot-key id.
namespace HotkeyActionForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(velmora::hotkeyaction)
QML_NAMED_ELEMENT(HotkeyAction)
}  // namespace HotkeyActionForeign

namespace MenuRouteForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(velmora::menuroute)
QML_NAMED_ELEMENT(MenuRoute)
}  // namespace MenuRouteForeign

namespace ToastEventForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(velmora::toastevent)
QML_NAMED_ELEMENT(ToastEvent)
}  // namespace ToastEventForeign

namespace LoopStyleForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(velmora::loopstyle)
QML_NAMED_ELEMENT(LoopStyle)
}  // namespace LoopStyleForeign

// The chosen effect or none, by the effect's name.
namespace LiveFXEffectForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(velmora::livefxchoice)
QML_NAMED_ELEMENT(LiveFXEffect)
}  // namespace LiveFXEffectForeign

namespace SettingsScrollTargetForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(velmora::settingsscrolltarget)
QML_NAMED_ELEMENT(SettingsScrollTarget)
}  // namespace SettingsScrollTargetForeign

namespace RecorderStateForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(velmora::recorderstate)
QML_NAMED_ELEMENT(RecorderState)
}  // namespace RecorderStateForeign

// The recording engine's enumerations (SaveStage.Saving), not the engine.
namespace SaveStageForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(velmora::RecordingEngine)
QML_NAMED_ELEMENT(SaveStage)
}  // namespace SaveStageForeign

namespace InstallerStatusForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(velmora::installerstatus)
QML_NAMED_ELEMENT(InstallerStatus)
}  // namespace InstallerStatusForeign

namespace LifecycleStateForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(velmora::lifecyclestate)
QML_NAMED_ELEMENT(LifecycleState)
}  // namespace LifecycleStateForeign

namespace UpdaterStateForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(velmora::updaterstate)
QML_NAMED_ELEMENT(UpdaterState)
}  // namespace UpdaterStateForeign

namespace UninstallPhaseForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(velmora::uninstallphase)
QML_NAMED_ELEMENT(UninstallPhase)
}  // namespace UninstallPhaseForeign

}  // namespace velmora::ui::modeltypes
