/*
 * Checks the contract between the QML screens and the C++ models they use: an embedded QML object
 * reads each named item, calls each operation and records toasts, while C++ tests check that
 * signals fire only on real changes, that singletons map to the right objects per engine, and that
 * the models build with no home directory. The frame-to-image conversion and the asynchronous
 * thumbnail provider are tested last. ModelFixture supplies the shared state, engine, clip store,
 * publisher and warnings list. Each fixture test first seeds two clips in the constructor, then
 * calls make() to build the models, then usually bootstrap() and settleAll().
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <QQmlComponent>
#include <QQuickAsyncImageProvider>
#include <QQuickImageResponse>
#include <QQuickTextureFactory>
#include <QSignalSpy>
#include <QVariant>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "Velmora/core/model/LiveFXChoice.h"
#include "Velmora/extension/Updater.h"
#include "Velmora/ui/CameraSourceModel.h"
#include "Velmora/ui/FrameImage.h"
#include "Velmora/ui/HotkeysModel.h"
#include "Velmora/ui/ImporterModel.h"
#include "Velmora/ui/InstallerModel.h"
#include "Velmora/ui/LibraryModel.h"
#include "Velmora/ui/LifecycleModel.h"
#include "Velmora/ui/OnboardingModel.h"
#include "Velmora/ui/PreviewSettings.h"
#include "Velmora/ui/SettingsModel.h"
#include "Velmora/ui/TelemetryModel.h"
#include "Velmora/ui/ThumbnailImageProvider.h"
#include "Velmora/ui/UninstallerModel.h"
#include "Velmora/ui/ViewerMirrorModel.h"
#include "VelmoraShared/AppAliveLock.h"
#include "tests/Velmora/ui/ModelFixture.h"

namespace velmora::uitest {
namespace {

// Reads every item the screens rely on by name, calls every operation, and listens to the toasts.
// check() returns the failures as texts; an empty list is a pass.
constexpr const char* kContractQml = R"QML(
import QtQml
import Velmora.Model 1.0

QtObject {
    id: root
    property var events: []
    property var failures: []

    property Connections toasts: Connections {
        target: CameraSwitch
        function onTransitions(event) { root.events.push(event) }
    }

    function expect(ok, what) { if (!ok) failures.push(what) }
    function isText(value) { return typeof value === "string" }

    function check() {
        expect(CameraSwitch.mode === AppMode.Live, "mode is AppMode.Live: " + CameraSwitch.mode)
        expect(AppMode.Idle !== undefined && AppMode.Loop !== undefined, "AppMode names")
        expect(PanelState.route === MenuRoute.Home, "PanelState.route is MenuRoute.Home")
        expect(MenuRoute.Onboarding === 5, "MenuRoute order")
        expect(ClipShelf.count === 2, "two clips: " + ClipShelf.count)
        expect(ClipShelf.rowCount() === 2, "two rows")
        expect(isText(CameraSwitch.activeClipId) && CameraSwitch.activeClipId === "",
               "activeClipId empty")
        expect(ClipShelf.pinnedClipId === "", "pinnedClipId empty")
        expect(ClipShelf.loopCandidateId === "new",
               "loopCandidateId: " + ClipShelf.loopCandidateId)
        expect(ClipShelf.newClipIds.length === 0, "newClipIds empty")
        expect(ClipShelf.processingClipIds.length === 0, "processingClipIds empty")
        expect(LiveFXSettings.effect === LiveFXEffect.None, "LiveFXSettings.effect none")
        expect(typeof LiveFXSettings.intensity === "number", "LiveFXSettings.intensity number")
        expect(typeof LiveFXSettings.transitionCover === "boolean", "LiveFXSettings.transitionCover bool")
        expect(typeof LiveFXSettings.supported === "boolean", "LiveFXSettings.supported bool")
        expect(PanelState.pipHidden === false, "PanelState.pipHidden")
        expect(PanelState.notice === "", "PanelState.notice empty")
        expect(CameraSwitch.transitionTargetIsLive === true, "transition target live")
        expect(CameraSwitch.transitionTargetClipId === "", "transition target clip")
        expect(Recording.arming === false, "Recording.arming")
        expect(PanelState.settingsScrollTarget === SettingsScrollTarget.None, "settingsScrollTarget")
        expect(PanelState.menuOpen === false, "PanelState.menuOpen")
        expect(LiveFXSettings.loopStyle === LoopStyle.Pingpong, "loopStyle")
        expect(LiveFXSettings.cameraName === "Velmora" && LiveFXSettings.defaultCameraName === "Velmora",
               "camera name")
        expect(Math.abs(LiveFXSettings.lagIntensity - 0.4) < 1e-9 && LiveFXSettings.lagFreezes
               && LiveFXSettings.lagStutter && LiveFXSettings.lagCatchUp && !LiveFXSettings.lagPixelate, "lag defaults")

        expect(ClipShelf.get("old", "displayName") === "Old one", "displayName role")
        expect(ClipShelf.get("old", "durationText") === "1:02", "durationText role")
        expect(ClipShelf.get("old", "size").width === 1280, "size role")
        expect(ClipShelf.get("old", "loopStyle") === LoopStyle.SimulatedLag, "legacy freeze is lag")
        expect(ClipShelf.get("new", "loopStyle") === undefined, "no style")
        expect(ClipShelf.get("old", "isNew") === false, "isNew role")
        expect(ClipShelf.get("old", "processing") === false, "processing role")
        expect(ClipShelf.get("old", "stageLabel") === "", "stageLabel role")
        expect(ClipShelf.get("old", "pinned") === false, "pinned role")
        expect(ClipShelf.get("old", "active") === false, "active role")
        expect(String(ClipShelf.get("old", "playbackUrl")).endsWith("/old.mov"), "playbackUrl role")
        expect(ClipShelf.get("gone", "displayName") === undefined, "unknown clip")

        const r = Recording
        expect(r.state === RecorderState.Ready, "recorder state: " + r.state)
        expect(r.message === "", "recorder message")
        expect(r.saveStage === SaveStage.None, "save stage")
        expect(r.elapsed === 0 && r.elapsedText === "0:00", "elapsed")
        expect(r.cameras.count === 1, "cameras: " + r.cameras.count)
        expect(r.selectedCameraUID === "desk", "selected camera: " + r.selectedCameraUID)
        expect(r.hasFirstFrame === false, "first frame")
        expect(CameraSourceModel.isReceiving === false && CameraSourceModel.feedIsClean === false,
               "camera source")
        expect(ViewerMirrorModel.isReceiving === false && ViewerMirrorModel.mirrored === false,
               "viewers mirror")
        expect(InstallerModel.status === InstallerStatus.NeedsRelocation
               || InstallerModel.status === InstallerStatus.Idle, "installer status")
        expect(isText(InstallerModel.statusLabel) && InstallerModel.statusLabel.length > 0,
               "installer label")
        expect(InstallerModel.activatedVersion === "" && InstallerModel.awaitingVersion === "",
               "installer records")
        expect(LifecycleModel.state === LifecycleState.Healthy, "lifecycle state")
        expect(LifecycleModel.bundledVersion === "42", "bundled version")
        expect(LifecycleModel.cameraOccupied === false, "camera occupied")
        expect(Updater.state === UpdaterState.Off, "updater state: " + Updater.state)
        expect(HotkeysModel.actionIds.length === 7, "hot-key ids")
        expect(HotkeysModel.actionIds[0] === HotkeyAction.Instant
               && HotkeysModel.actionIds[3] === HotkeyAction.Menu, "hot-key ids by name")
        expect(HotkeysModel.displayText(HotkeyAction.Instant).length > 0, "hot-key text")
        expect(HotkeysModel.displayText(99) === "", "unknown hot key")
        expect(TelemetryModel.enabled === true, "telemetry")
        expect(ImporterModel.busy === false, "importer")
        return failures
    }

    function operate() {
        ClipShelf.togglePin("old")
        expect(ClipShelf.pinnedClipId === "old", "pinned")
        expect(ClipShelf.loopCandidateId === "old", "pinned clip is the candidate")
        expect(ClipShelf.get("old", "pinned") === true, "pinned role follows")
        ClipShelf.rename("old", "  Renamed  ")
        expect(ClipShelf.get("old", "displayName") === "Renamed", "renamed")
        CameraSwitch.requestTransitionToLoop("gone")
        expect(PanelState.route === MenuRoute.Home && CameraSwitch.transitionTargetIsLive,
               "an unknown clip is not requested")
        CameraSwitch.requestTransitionToLoop("old")
        expect(PanelState.route === MenuRoute.Studio, "studio route")
        expect(CameraSwitch.transitionTargetIsLive === false
               && CameraSwitch.transitionTargetClipId === "old", "loop target")
        CameraSwitch.requestTransitionToLive()
        expect(CameraSwitch.transitionTargetIsLive === true
               && CameraSwitch.transitionTargetClipId === "", "live target")
        PanelState.route = MenuRoute.Library
        expect(PanelState.route === MenuRoute.Library, "route assignment")
        PanelState.settingsScrollTarget = SettingsScrollTarget.EngineUpdate
        expect(PanelState.settingsScrollTarget === SettingsScrollTarget.EngineUpdate, "scroll target")
        PanelState.pipHidden = true
        expect(PanelState.pipHidden === true, "pipHidden assignment")
        LiveFXSettings.setEffect(LiveFXEffect.Freeze)
        expect(LiveFXSettings.effect === LiveFXEffect.Freeze, "effect")
        LiveFXSettings.intensity = 2
        expect(LiveFXSettings.intensity === 1, "intensity clamped")
        LiveFXSettings.transitionCover = true
        expect(LiveFXSettings.transitionCover === true, "cover")
        LiveFXSettings.setEffect(LiveFXEffect.None)
        expect(LiveFXSettings.effect === LiveFXEffect.None, "effect off")
        LiveFXSettings.cameraName = "  Desk cam  "
        expect(LiveFXSettings.cameraName === "Desk cam", "camera name: " + LiveFXSettings.cameraName)
        LiveFXSettings.loopStyle = LoopStyle.Smooth
        expect(LiveFXSettings.loopStyle === LoopStyle.Smooth, "loop style")
        LiveFXSettings.lagPixelate = true
        expect(LiveFXSettings.lagPixelate === true, "lag setting")
        Recording.prepare()
        Recording.refreshCameras()
        Recording.arm()
        Recording.disarm()
        Recording.stop()
        Recording.cancel()
        expect(PanelState.route === MenuRoute.Home, "cancel shows home")
        ClipShelf.restyle("new", LoopStyle.Smooth)
        ViewerMirrorModel.mirrored = true
        expect(ViewerMirrorModel.mirrored === true, "mirrored")
        HotkeysModel.recordingActionId = 2
        expect(HotkeysModel.recordingActionId === 2, "recording action")
        HotkeysModel.setBinding(2, 15, 256, "⌘R")
        expect(HotkeysModel.displayText(2) === "⌘R" && HotkeysModel.hasCustomBinding(2), "binding")
        HotkeysModel.resetBinding(2)
        expect(!HotkeysModel.hasCustomBinding(2), "binding reset")
        TelemetryModel.enabled = false
        InstallerModel.refreshStatus()
        LifecycleModel.evaluate(false)
        CameraSwitch.publish()
        CameraSwitch.instantToggle()
        expect(CameraSwitch.mode === AppMode.Loop && CameraSwitch.activeClipId === "old",
               "looping the pinned clip")
        expect(ClipShelf.get("old", "active") === true, "active role follows")
        CameraSwitch.performTransition("aligned")
        CameraSwitch.alignedTransition()
        ClipShelf.remove("new")
        expect(ClipShelf.count === 1, "deleted")
        ClipShelf.reload()
        expect(ClipShelf.restyleStageLabel("old").length > 0, "stage label")
        expect(root.events.indexOf(ToastEvent.Looping) >= 0, "the looping toast arrived")
        return failures
    }
}
)QML";

// Seeds the clip store with "old" and "new" before any test calls make(), so every model built
// from it starts with these two clips.
class ModelContractTest : public ModelFixture {
protected:
    ModelContractTest() {
        // The "freeze" style given here is what the contract later reads as
        // LoopStyle.SimulatedLag; "new" gets no style and reads as undefined.
        clips->save(clipRecord("old", 1'700'000'000, "freeze"));
        // Runs before the second save, while "old" is the only record, so front() is surely "old";
        // the contract expects its displayName to be "Old one".
        clips->clips.front().name = "Old one";
        clips->save(clipRecord("new", 1'700'000'100));
    }
};

// Runs the QML contract twice on one object: check() on the freshly settled state, then operate()
// on the changed state. Afterwards it checks the first toast heard and the fixture's warnings.
TEST_F(ModelContractTest, QmlReadsEveryItemCallsEveryOperationAndHearsTheToasts) {
    make();
    state->bootstrap();
    settleAll();
    // The engine from qml() is the one the Velmora.Model singletons are registered in, so the
    // component must be made with it.
    auto& engine = qml();
    QQmlComponent component(&engine);
    // The sandbox URL serves only as the component's base and name; its data comes from the
    // string, so no file needs to exist there.
    component.setData(
        kContractQml,
        QUrl::fromLocalFile(QString::fromStdString((test::sandbox() / "Contract.qml").string())));
    // A compile error in the QML, such as a misspelt enum or type, stops the test here, and
    // errorString() names it.
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    const std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();

    QVariant failures;
    // QML functions return var, so the failures list comes back as a QVariant holding a JavaScript
    // array.
    ASSERT_TRUE(QMetaObject::invokeMethod(root.get(), "check", Q_RETURN_ARG(QVariant, failures)));
    // Joining the texts with "; " makes one failed comparison print every failed expectation at
    // once; an empty join is the pass.
    EXPECT_EQ(failures.toStringList().join(QStringLiteral("; ")).toStdString(), "");

    // operate() pushes onto the same root.failures array that check() filled, so any failure from
    // check() appears here again.
    ASSERT_TRUE(QMetaObject::invokeMethod(root.get(), "operate", Q_RETURN_ARG(QVariant, failures)));
    // Lets work left pending by the operations finish before the toast list and the warnings are
    // read.
    settleAll();
    EXPECT_EQ(failures.toStringList().join(QStringLiteral("; ")).toStdString(), "");

    const auto events = root->property("events").toList();
    ASSERT_FALSE(events.isEmpty());
    // The first toast must be Looping: none of the earlier operations in operate(), such as
    // pinning, effect changes or the recording calls, may send a toast before instantToggle does.
    EXPECT_EQ(events.front().toInt(), static_cast<int>(ToastEvent::Looping));
    EXPECT_TRUE(warnings.empty()) << warnings.front();
}

// Setting a value to what it already is must not signal. Pinning must change one row without
// resetting the model, and removing a clip other than the pinned one must not disturb the pin or
// the candidate.
TEST_F(ModelContractTest, PropertiesSignalOnlyRealChanges) {
    make();
    state->bootstrap();
    settleAll();
    // The spies are made after bootstrap and settle, so they count only the signals from the calls
    // below.
    QSignalSpy route(&state->panel(), &PanelState::routeChanged);
    auto* list = &state->clipShelf();
    QSignalSpy rowChanged(list, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(list, &QAbstractItemModel::modelReset);
    QSignalSpy pinned(list, &ClipShelf::pinnedClipIdChanged);
    QSignalSpy candidate(list, &ClipShelf::loopCandidateIdChanged);
    QSignalSpy fresh(list, &ClipShelf::newClipIdsChanged);
    QSignalSpy processing(list, &ClipShelf::processingClipIdsChanged);

    // The route already starts at MenuRoute.Home, as the contract checks, so this assignment must
    // emit nothing.
    state->panel().setRoute(MenuRoute::Home);
    EXPECT_EQ(route.count(), 0);

    list->togglePin(QStringLiteral("old"));
    EXPECT_EQ(rowChanged.count(), 1) << "only the pinned row changes";
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(pinned.count(), 1);
    // Before the pin the candidate was "new"; pinning "old" makes "old" the candidate, so that
    // signal fires exactly once.
    EXPECT_EQ(candidate.count(), 1) << "the pinned clip became the candidate";
    list->remove(QStringLiteral("new"));
    // Removal is announced as one model reset, while the pin and the candidate, both "old", stay
    // unsignalled.
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(pinned.count(), 1);
    EXPECT_EQ(candidate.count(), 1) << "the candidate stayed the pinned clip";
    // The new-clip list is already empty, so setting it to empty emits nothing; the processing spy
    // shows that the call leaves the other list alone as well.
    list->setNewClipIds({});
    EXPECT_EQ(fresh.count(), 0);
    EXPECT_EQ(processing.count(), 0);
}

// The transition target's signal must fire only when isLive or clipId changes, because those are
// the fields the screens read. A change to the clip's other metadata, such as its name, must stay
// silent.
TEST_F(ModelContractTest, TheTransitionTargetSignalsOnlyWhatTheScreensReadOfItChanging) {
    make();
    state->bootstrap();
    settleAll();
    CameraSwitch& cameraSwitch = state->cameraSwitch();
    QSignalSpy target(&cameraSwitch, &CameraSwitch::transitionTargetChanged);
    // Dereferences without a check because the constructor guarantees "old" exists; the copy keeps
    // the same id so that only its name differs in the renamed target.
    const ClipMetadata old = *state->clipShelf().clip("old");
    ClipMetadata renamed = old;
    renamed.name = "Renamed";

    struct Step {
        const char* name;
        std::function<void()> act;
        int announced;  // transitionTargetChanged so far
        bool isLive;
        const char* clipId;
    };
    // The steps run in order and announced is cumulative. Live to live, and an unknown id, add
    // nothing; "old" adds one; "old" again and the renamed "old" add nothing; "new" and then live
    // each add one, reaching 3.
    const std::vector<Step> steps{
        {"live again", [&] { cameraSwitch.requestTransitionToLive(); }, 0, true, ""},
        {"an unknown clip", [&] { cameraSwitch.requestTransitionToLoop(QStringLiteral("gone")); },
         0, true, ""},
        {"a clip", [&] { cameraSwitch.requestTransitionToLoop(QStringLiteral("old")); }, 1, false,
         "old"},
        {"the same clip", [&] { cameraSwitch.requestTransitionToLoop(QStringLiteral("old")); }, 1,
         false, "old"},
        {"the same clip renamed",
         [&] { cameraSwitch.setTransitionTarget(TransitionTarget::loop(renamed)); }, 1, false,
         "old"},
        {"another clip", [&] { cameraSwitch.requestTransitionToLoop(QStringLiteral("new")); }, 2,
         false, "new"},
        {"live", [&] { cameraSwitch.requestTransitionToLive(); }, 3, true, ""},
    };
    for (const auto& step : steps) {
        // Labels any failure in this iteration with the step's name, so a wrong count points to
        // the step that caused it.
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(target.count(), step.announced);
        EXPECT_EQ(cameraSwitch.transitionTargetIsLive(), step.isLive);
        EXPECT_EQ(cameraSwitch.transitionTargetClipId(), QString::fromLatin1(step.clipId));
    }
    // After the last step the whole target must equal the live value, not just the two fields the
    // loop compared.
    EXPECT_EQ(cameraSwitch.transitionTarget(), TransitionTarget::live());
}

// Each singleton, by its class's name, with the object it must be.
struct Singleton {
    // The name as QML imports it from Velmora.Model, which must also be the unqualified C++ class
    // name.
    const char* name;
    // Given the fixture's state and a ScreenModels, returns the object that this name must resolve
    // to in the engine built from them.
    QObject* (*of)(AppState&, const ui::ScreenModels&);
};
// The order matters: singletonsIn() returns the objects in this order and the test compares them
// index by index. Entries taken from AppState are shared by every engine, while entries taken from
// ScreenModels belong to each engine's own root.
constexpr Singleton kSingletons[] = {
    {"Updater", [](AppState&, const ui::ScreenModels& s) -> QObject* { return &s.updater(); }},
    {"LiveFXSettings",
     [](AppState& a, const ui::ScreenModels&) -> QObject* { return &a.liveFXSettings(); }},
    {"Recording", [](AppState& a, const ui::ScreenModels&) -> QObject* { return &a.recording(); }},
    {"CameraSwitch",
     [](AppState& a, const ui::ScreenModels&) -> QObject* { return &a.cameraSwitch(); }},
    {"ClipShelf", [](AppState& a, const ui::ScreenModels&) -> QObject* { return &a.clipShelf(); }},
    {"PanelState", [](AppState& a, const ui::ScreenModels&) -> QObject* { return &a.panel(); }},
    {"CameraSourceModel",
     [](AppState&, const ui::ScreenModels& s) -> QObject* { return &s.cameraSource(); }},
    {"ViewerMirrorModel",
     [](AppState&, const ui::ScreenModels& s) -> QObject* { return &s.viewerMirror(); }},
    {"InstallerModel",
     [](AppState&, const ui::ScreenModels& s) -> QObject* { return &s.installer(); }},
    {"LifecycleModel",
     [](AppState&, const ui::ScreenModels& s) -> QObject* { return &s.lifecycle(); }},
    {"HotkeysModel", [](AppState&, const ui::ScreenModels& s) -> QObject* { return &s.hotkeys(); }},
    {"TelemetryModel",
     [](AppState&, const ui::ScreenModels& s) -> QObject* { return &s.telemetry(); }},
    {"ImporterModel",
     [](AppState&, const ui::ScreenModels& s) -> QObject* { return &s.importer(); }},
    {"LibraryModel", [](AppState&, const ui::ScreenModels& s) -> QObject* { return &s.library(); }},
    {"SettingsModel",
     [](AppState&, const ui::ScreenModels& s) -> QObject* { return &s.settings(); }},
    {"UninstallerModel",
     [](AppState&, const ui::ScreenModels& s) -> QObject* { return &s.uninstaller(); }},
    {"OnboardingModel",
     [](AppState&, const ui::ScreenModels& s) -> QObject* { return &s.onboarding(); }},
    {"PreviewSettings",
     [](AppState&, const ui::ScreenModels& s) -> QObject* { return &s.preview(); }},
};

// What the singletons of kSingletons are in engine, in the table's order.
QList<QObject*> singletonsIn(QQmlEngine& engine) {
    // Builds the array body as "Updater, LiveFXSettings, …, PreviewSettings, "; JavaScript ignores
    // a single trailing comma in an array literal, so the array has exactly one element per table
    // entry.
    QString names;
    for (const auto& each : kSingletons) {
        names += QString::fromLatin1(each.name) + QStringLiteral(", ");
    }
    QQmlComponent component(&engine);
    // The qrc URL only names the component; the QML text itself is built in memory.
    component.setData(QStringLiteral("import QtQml\nimport Velmora.Model\n"
                                     "QtObject { property var all: [%1] }")
                          .arg(names)
                          .toUtf8(),
                      QUrl(QStringLiteral("qrc:/tests/Singletons.qml")));
    const std::unique_ptr<QObject> root(component.create());
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value. On failure the empty list makes the caller's size assertion fail.
    EXPECT_NE(root, nullptr) << component.errorString().toStdString();
    QList<QObject*> found;
    // Each element becomes the singleton object, or null if an element could not be read as a
    // QObject.
    for (const QVariant& each : root ? root->property("all").toList() : QVariantList()) {
        found << each.value<QObject*>();
    }
    return found;
}

// A second engine is registered on the same AppState but with its own ScreenModels. Every name
// must resolve, in each engine, to the object of the root that engine was registered with, and the
// C++ class name must end in "::" plus the name.
TEST_F(ModelContractTest, EachSingletonIsNamedForItsClassAndEachEngineShowsItsOwnRootsObjects) {
    make();
    ui::ScreenModels otherScreens(*state, main, *hub);
    QQmlEngine other;
    // Registers the model types into the second engine only; the fixture's engine keeps the
    // fixture's screens.
    ui::registerModelTypes(other, *state, otherScreens);

    const QList<QObject*> first = singletonsIn(qml());
    const QList<QObject*> second = singletonsIn(other);
    ASSERT_EQ(first.size(), std::size(kSingletons));
    ASSERT_EQ(second.size(), std::size(kSingletons));
    for (std::size_t i = 0; i < std::size(kSingletons); ++i) {
        const Singleton& each = kSingletons[i];
        // For AppState entries both engines must give the same object; for ScreenModels entries,
        // each engine gives its own.
        EXPECT_EQ(first[i], each.of(*state, *screens)) << each.name;
        EXPECT_EQ(second[i], each.of(*state, otherScreens)) << each.name;
        const QByteArray className = first[i]->metaObject()->className();
        // For example, "Updater" passes only if the class name is some namespace followed by
        // "::Updater".
        EXPECT_TRUE(className.endsWith(QByteArray("::") + each.name)) << className.toStdString();
    }
    EXPECT_TRUE(warnings.empty()) << warnings.front();
}

// Clears the home variables while building and driving the models, then checks that no alive lock
// was taken and that the switch, the effect and the rename still took effect.
TEST_F(ModelContractTest, ModelsBuildWithoutContainerOrAliveLock) {
    // Any reach into the App Group container would stop the process without a home.
    const std::string home = std::getenv("HOME");
    const std::string data = std::getenv("XDG_DATA_HOME");
    ::setenv("HOME", "", 1);
    ::setenv("XDG_DATA_HOME", "", 1);
    make();
    state->bootstrap();
    settleAll();
    // Nothing is pinned in this test, so the toggle loops the default candidate, which the
    // contract expects to be "new".
    state->cameraSwitch().instantToggle();
    state->liveFXSettings().setEffect(LiveFXChoice::Freeze);
    state->clipShelf().rename(QStringLiteral("old"), QStringLiteral("x"));
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);

    // Building and using the models must not leave the app marked as running.
    EXPECT_FALSE(AppAliveLock::appIsRunning());
    ASSERT_FALSE(publisher->written.empty());
    // The last shared state the publisher wrote reflects the toggle: loop mode on "new".
    EXPECT_EQ(publisher->written.back().mode, SharedState::Mode::Loop);
    EXPECT_EQ(publisher->written.back().activeClipId, std::optional<std::string>("new"));
    EXPECT_FALSE(publisher->posted.empty());
    // The rename reached the clip store itself, not just the model.
    EXPECT_EQ(clips->clip("old")->name, std::optional<std::string>("x"));
}

// A 2 × 1 picture: one blue and one red pixel.
std::shared_ptr<const platform::PixelBuffer> twoPixels() {
    // create(2, 1) makes a two-pixel row; the eight bytes below fill it as two four-byte pixels
    // starting at data().
    auto frame = platform::PixelBuffer::create(2, 1);
    const std::uint8_t bgra[] = {255, 0, 0, 255, 0, 0, 255, 255};
    std::copy(std::begin(bgra), std::end(bgra), frame->data());
    return frame;
}

// Checks that each channel lands in the right place when a BGRA frame becomes a QImage, and that a
// null frame gives a null image.
TEST(FrameImageTest, KeepsTheColoursOfABgraFrame) {
    const QImage image = ui::frameImage(twoPixels());
    ASSERT_EQ(image.size(), QSize(2, 1));
    // A mistake in channel order would swap these two expectations.
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(1, 0), qRgb(255, 0, 0));
    EXPECT_TRUE(ui::frameImage(nullptr).isNull());
}

// Reuses the seeded clips and adds helpers that ask the engine's "thumbnail" provider directly and
// read the image out of its answer.
class ThumbnailRequestTest : public ModelContractTest {
protected:
    // Asks the engine's thumbnail provider for id, as an Image element would.
    std::unique_ptr<QQuickImageResponse> request(const QString& id) {
        // Assumes the provider registered as "thumbnail" is asynchronous, which the engine built
        // by qml() must ensure.
        auto* provider = static_cast<QQuickAsyncImageProvider*>(
            engine->imageProvider(QStringLiteral("thumbnail")));
        // Wrapping the response lets the test delete it once the test ends.
        return std::unique_ptr<QQuickImageResponse>(provider->requestImageResponse(id, {}));
    }

    static QImage picture(QQuickImageResponse& response) {
        // A response of any other type yields a null image rather than a failed cast.
        const auto* answer = dynamic_cast<ui::ThumbnailImageResponse*>(&response);
        return answer ? answer->image() : QImage();
    }
};

// Two requests for the same clip and one for an unknown id must each finish exactly once, with a
// single generation between them. A generation that fails must still finish, with an empty image.
TEST_F(ThumbnailRequestTest, EveryRequestIsAnsweredAlsoASecondOneForTheSameClip) {
    int generations = 0;
    bool fails = false;
    make(
        std::make_shared<ThumbnailProvider>(main, [&](const fs::path&) -> ThumbnailProvider::Image {
            ++generations;
            return fails ? nullptr : twoPixels();
        }));
    state->clipShelf().reload();
    // Called only to build the engine that request() reads; its return value is not needed.
    qml();
    const auto first = request(QStringLiteral("old"));
    const auto second = request(QStringLiteral("old"));
    const auto unknown = request(QStringLiteral("nobody"));
    QSignalSpy firstDone(first.get(), &QQuickImageResponse::finished);
    QSignalSpy secondDone(second.get(), &QQuickImageResponse::finished);
    QSignalSpy unknownDone(unknown.get(), &QQuickImageResponse::finished);
    // Pumps events and both settle steps for at most five rounds, stopping once the second "old"
    // request is answered, so a request that is never answered fails the counts below instead of
    // hanging.
    for (int i = 0; i < 5 && secondDone.isEmpty(); ++i) {
        QCoreApplication::processEvents();
        state->thumbnails()->settle();
        settle();
    }
    EXPECT_EQ(firstDone.count(), 1);
    EXPECT_EQ(secondDone.count(), 1);
    EXPECT_EQ(unknownDone.count(), 1);
    // A total of one shows that both "old" requests shared one generation and the unknown id
    // caused none.
    EXPECT_EQ(generations, 1);
    EXPECT_EQ(picture(*second).size(), QSize(2, 1));
    EXPECT_TRUE(picture(*unknown).isNull());

    // A picture that cannot be made is answered too, with an empty image.
    fails = true;
    const auto failing = request(QStringLiteral("new"));
    QSignalSpy failingDone(failing.get(), &QQuickImageResponse::finished);
    for (int i = 0; i < 5 && failingDone.isEmpty(); ++i) {
        QCoreApplication::processEvents();
        state->thumbnails()->settle();
        settle();
    }
    EXPECT_EQ(failingDone.count(), 1);
    EXPECT_TRUE(picture(*failing).isNull());
}

// The engine may go with requests still on their way to the provider's waiting list: each is
// answered all the same, and freed once answered.
TEST_F(ThumbnailRequestTest, ARequestStillOnItsWayWhenTheEngineGoesIsAnswered) {
    make(std::make_shared<ThumbnailProvider>(main));
    state->clipShelf().reload();
    qml();
    auto* provider =
        static_cast<QQuickAsyncImageProvider*>(engine->imageProvider(QStringLiteral("thumbnail")));
    // QPointer turns null when the response is deleted, which is how the last check sees it was
    // freed.
    QPointer<QQuickImageResponse> response =
        provider->requestImageResponse(QStringLiteral("old"), {});
    QSignalSpy done(response.data(), &QQuickImageResponse::finished);
    // Using the response as its own context means the deleteLater connection lasts exactly as long
    // as the response does.
    QObject::connect(response.data(), &QQuickImageResponse::finished, response.data(),
                     &QObject::deleteLater);
    // No event loop runs between these lines, so finished must be emitted while the engine is
    // being destroyed.
    engine.reset();
    EXPECT_EQ(done.count(), 1);
    // Without a running event loop, the pending deleteLater runs only when deferred deletes are
    // sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(response.isNull());
}

}  // namespace
}  // namespace velmora::uitest
