/*
 * Tests the Coordinator on the model with fake services and a virtual clock, where settle() runs
 * due work. It covers when the camera runs, when the viewer mirror runs, and how hot key ids are
 * dispatched. CoordinatorTest makes and bootstraps the model itself. CoordinatorKeysTest gets a
 * started model with a menu, a coordinator and a list of the toasts shown. Several tests remove
 * the state file and then expect stateBytes() to be empty: this proves a change took effect
 * without a publish.
 */
#include "Velmora/app/coordinator/Coordinator.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Velmora/core/hotkeys/HotkeyAction.h"
#include "tests/Velmora/core/model/AppStateFixture.h"

namespace velmora {
namespace {

using namespace apptest;

using Case = RecordingEngine::State::Case;

// The model with fake services and its coordinator, on the virtual clock.
class CoordinatorTest : public AppStateTest {
protected:
    // A single 640 by 480 frame filled with one colour. An ASSERT failing inside this helper ends
    // only the helper, so the calling test goes on. The settle lets the frame reach the camera
    // source.
    void pushCameraFrame() {
        const auto frame = platform::PixelBuffer::create(640, 480, 0xFF808080u);
        ASSERT_TRUE(sourceCameras->session()->pushFrame(platform::ImageView::of(*frame)));
        settle();
    }
};
// The same, started, with a panel and a toast listener.
class CoordinatorKeysTest : public AppStateOperationsTest {};

// MARK: - The camera demand and the mirror rule

TEST_F(CoordinatorTest, CameraDemandFollowsThePanelAndARecordingWithoutAPublish) {
    make();
    state->bootstrap();
    settle();
    EXPECT_FALSE(cameraRunning());

    state->panel().setMenuOpen(true);
    state->publish();
    settle();
    EXPECT_TRUE(cameraRunning());
    EXPECT_EQ(sourceCameras->session()->input(), kDesk.uniqueID);
    pushCameraFrame();
    // The camera runs for the open panel, but with no preview and no recording the source keeps no
    // frame.
    EXPECT_EQ(state->cameraSource().latest(), nullptr) << "no preview, no recording: not kept";

    state->panel().setMenuOpen(false);
    state->publish();
    settle();
    EXPECT_FALSE(cameraRunning());

    // The recorder's state alone switches the camera: no publish, no file written.
    fs::remove(AppGroup::stateFile());
    state->recorder().start();
    settle();
    EXPECT_TRUE(cameraRunning());
    pushCameraFrame();
    EXPECT_NE(state->cameraSource().latest(), nullptr) << "the recorder reads the pictures";
    // After stop the camera stops as well. The check on stateBytes shows the recorder's state
    // alone drove it.
    state->recorder().stop(true);
    settle();
    EXPECT_FALSE(cameraRunning());
    EXPECT_FALSE(stateBytes().has_value());
}

TEST_F(CoordinatorTest, ViewersMirrorRunsOnlyWhenEveryConditionHolds) {
    // Each field defaults to the state where every condition holds. Each row changes one condition
    // and says whether the mirror must still run.
    struct Case {
        const char* name;
        bool menuOpen = true;
        MenuRoute route = MenuRoute::Home;
        bool pipHidden = false;
        bool installed = true;
        bool healthy = true;
        bool mirrors = true;
    };
    // The last row holds every condition again, so the mirror is checked to come back after each
    // kind of stop.
    const std::vector<Case> cases{
        {.name = "all hold"},
        {.name = "panel closed", .menuOpen = false, .mirrors = false},
        {.name = "library route", .route = MenuRoute::Library, .mirrors = false},
        {.name = "onboarding route", .route = MenuRoute::Onboarding, .mirrors = false},
        {.name = "picture in picture hidden", .pipHidden = true, .mirrors = false},
        {.name = "not installed", .installed = false, .mirrors = false},
        {.name = "restart needed", .healthy = false, .mirrors = false},
        {.name = "all hold again"},
    };
    make();
    state->bootstrap();
    // Every condition is set on every row, so one row's change does not leak into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state->panel().setMenuOpen(c.menuOpen);
        state->panel().setRoute(c.route);
        state->panel().setPipHidden(c.pipHidden);
        extension->isInstalled = c.installed;
        extension->isHealthy = c.healthy;
        state->publish();
        settle();
        EXPECT_EQ(mirrorRunning(), c.mirrors);
    }
}

TEST_F(CoordinatorTest, MirrorFollowsRoutePictureInPictureAndLifecycleWithoutAPublish) {
    make();
    state->bootstrap();
    state->panel().setMenuOpen(true);
    state->publish();
    settle();
    ASSERT_TRUE(mirrorRunning());
    // From here no publish may happen; the final stateBytes check proves it.
    fs::remove(AppGroup::stateFile());

    state->panel().setRoute(MenuRoute::Settings);
    settle();
    EXPECT_FALSE(mirrorRunning());
    state->panel().setRoute(MenuRoute::Home);
    settle();
    EXPECT_TRUE(mirrorRunning());

    // Applied at once, not on a later turn.
    state->panel().setPipHidden(true);
    // The mirror's own settle, not the fixture's, so the change must apply without waiting for the
    // queue.
    state->viewerMirror().settle();
    EXPECT_FALSE(mirrorRunning());
    EXPECT_TRUE(userDefaults->boolValue(PanelState::kPipHiddenKey));
    state->panel().setPipHidden(false);
    state->viewerMirror().settle();
    EXPECT_TRUE(mirrorRunning());
    // Showing picture in picture again writes false to the key rather than removing it.
    EXPECT_TRUE(userDefaults->contains(PanelState::kPipHiddenKey));
    EXPECT_FALSE(userDefaults->boolValue(PanelState::kPipHiddenKey));

    extension->setHealthy(false);
    settle();
    EXPECT_FALSE(mirrorRunning());
    extension->setHealthy(true);
    settle();
    EXPECT_TRUE(mirrorRunning());
    EXPECT_FALSE(stateBytes().has_value());
}

// MARK: - Hot keys

TEST_F(CoordinatorKeysTest, RecordHotKeyStopsAndTheSavedClipBecomesNew) {
    start();
    openWithCleanCamera();
    state->panel().setRoute(MenuRoute::Record);
    state->recording().arm();
    ASSERT_TRUE(state->recorder().state().kind == Case::Recording);
    recordASecond();

    coordinator->handleHotkey(hotkeyId(HotkeyAction::Record));
    settle();
    // The stop and the save are both allowed to run before the shelf is read.
    settle();

    ASSERT_EQ(state->clipShelf().clips().size(), 1U);
    const std::string id = state->clipShelf().clips().front().id;
    // The one saved clip is marked new and is no longer processing, and the panel goes back to
    // Home.
    EXPECT_EQ(state->clipShelf().newClipIds(), std::set<std::string>{id});
    EXPECT_TRUE(state->clipShelf().processingClipIds().empty());
    EXPECT_EQ(state->panel().route(), MenuRoute::Home);
    EXPECT_EQ(telemetry->events.back(),
              std::pair(QStringLiteral("clip_recorded"), props({{"style", "pingpong"}})));

    // Not recording: an armed start is dropped; otherwise the record screen opens.
    menu->close();
    // Not recording and not arming, the key opens the panel on the record screen.
    coordinator->handleHotkey(hotkeyId(HotkeyAction::Record));
    EXPECT_TRUE(state->panel().menuOpen());
    EXPECT_EQ(state->panel().route(), MenuRoute::Record);
    menu->close();
    settle();
    menu->open();
    settle();
    state->recording().arm();
    ASSERT_TRUE(state->recording().arming());
    // While a start is armed, the same key cancels the arming and returns to Home.
    coordinator->handleHotkey(hotkeyId(HotkeyAction::Record));
    EXPECT_FALSE(state->recording().arming());
    EXPECT_EQ(state->panel().route(), MenuRoute::Home);
}

TEST_F(CoordinatorKeysTest, EffectHotKeysToggleOnlyWithAnEngineThatHasThem) {
    struct Engine {
        std::optional<std::string> activated;
        bool restartNeeded;
        bool supported;
    };
    // Engines by activated version, whether a restart is needed, and whether effects are expected.
    // "29" is not supported, "30" and "120" are, no engine is not, and an engine that needs a
    // restart is not even on "120".
    const std::vector<Engine> engines{
        {"29", false, false},         {"30", false, true},  {"120", false, true},
        {std::nullopt, false, false}, {"120", true, false},
    };
    for (const auto& e : engines) {
        SCOPED_TRACE(e.activated.value_or("none") + (e.restartNeeded ? " restart" : ""));
        start();
        extension->activated = e.activated;
        extension->needsRestart = e.restartNeeded;
        EXPECT_EQ(state->liveFXSettings().liveFXSupported(), e.supported);
        // The effect key toggles Lag and shows FxOn only on a supported engine; otherwise it
        // leaves no effect and no toast.
        coordinator->handleHotkey(hotkeyId(HotkeyAction::LagFX));
        EXPECT_EQ(state->liveFXSettings().liveFX().effect,
                  e.supported ? std::optional(LiveFXEffect::Lag) : std::nullopt);
        EXPECT_EQ(toasts, e.supported ? std::vector{ToastEvent::FxOn} : std::vector<ToastEvent>{});
        // Each row is torn down: the effect is cleared, the coordinator is dropped before the
        // model, and the queue runs, so the next start() builds everything anew.
        state->liveFXSettings().setEffect(std::nullopt);
        coordinator.reset();
        state.reset();
        mainQueue.runDue();
    }

    start();
    // Freeze replaces lag, and a second freeze unfreezes. Bitrate turns on, and pressing it again
    // shows FxUnfrozen. The sequence ends with no effect.
    const std::vector<std::pair<HotkeyAction, ToastEvent>> presses{
        {HotkeyAction::LagFX, ToastEvent::FxOn},
        {HotkeyAction::FreezeFX, ToastEvent::FxFrozen},  // freeze replaces lag
        {HotkeyAction::FreezeFX, ToastEvent::FxUnfrozen},
        {HotkeyAction::BitrateFX, ToastEvent::FxOn},
        {HotkeyAction::BitrateFX, ToastEvent::FxUnfrozen},
    };
    for (const auto& [action, toast] : presses) {
        coordinator->handleHotkey(hotkeyId(action));
        EXPECT_EQ(toasts.back(), toast);
    }
    // Exactly one toast per press.
    EXPECT_EQ(toasts.size(), presses.size());
    EXPECT_EQ(state->liveFXSettings().liveFX().effect, std::nullopt);
}

TEST_F(CoordinatorKeysTest, OtherHotKeysDispatchToTheirOperations) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    start();
    // Ids 9 and 0 match no action: nothing opens, closes or toasts.
    coordinator->handleHotkey(9);
    coordinator->handleHotkey(0);
    EXPECT_EQ(menu->opens + menu->closes, 0);
    EXPECT_TRUE(toasts.empty());

    // The menu key toggles the panel.
    coordinator->handleHotkey(hotkeyId(HotkeyAction::Menu));
    EXPECT_TRUE(state->panel().menuOpen());
    coordinator->handleHotkey(hotkeyId(HotkeyAction::Menu));
    EXPECT_FALSE(state->panel().menuOpen());

    // With a clip stored, Align opens the studio and asks to switch to the loop.
    coordinator->handleHotkey(hotkeyId(HotkeyAction::Align));
    EXPECT_EQ(state->panel().route(), MenuRoute::Studio);
    EXPECT_EQ(state->cameraSwitch().transitionTarget(), TransitionTarget::loop(clip));

    // Instant switches at once, with no screen to confirm.
    coordinator->handleHotkey(hotkeyId(HotkeyAction::Instant));
    EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Loop);
    EXPECT_EQ(state->cameraSwitch().activeClipId(), "CLIP-A");
}

TEST_F(CoordinatorKeysTest, AlignHotkeyOpensThePanelAndAsksForTheOppositeSwitch) {
    start();
    // With no clips Align still opens the panel but leaves the route alone.
    coordinator->alignHotkeyPressed();
    EXPECT_EQ(menu->opens, 1);
    EXPECT_EQ(state->panel().route(), MenuRoute::Home) << "no clips: the panel stays on its route";
    menu->close();

    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    // Bootstrap again so the model sees the clip stored after the start.
    state->bootstrap();
    coordinator->alignHotkeyPressed();
    EXPECT_EQ(state->cameraSwitch().transitionTarget(), TransitionTarget::loop(clip));
    EXPECT_EQ(state->panel().route(), MenuRoute::Studio);
    menu->close();

    state->cameraSwitch().activateLoop(clip);
    // In the loop, Align asks for Live, and the mode stays Loop until the switch is confirmed.
    coordinator->alignHotkeyPressed();
    EXPECT_EQ(state->cameraSwitch().transitionTarget(), TransitionTarget::live());
    EXPECT_EQ(state->panel().route(), MenuRoute::Studio);
    EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Loop);
}

}  // namespace
}  // namespace velmora
