/*
 * Checks AppState's life cycle: creation, bootstrap from the stored state file, publishing the
 * shared state, and shutting down during a camera warm-up. Each test builds the state through the
 * fixture's make or start and reads back what was written and posted. Bootstrap is expected to
 * fall back to Live whenever the stored file is missing, unreadable or points to no usable clip,
 * and to rewrite the file in a normalized form. Publishing is expected to rewrite the whole file
 * every time and to apply the camera demand even when the write fails.
 */
#include "Velmora/core/model/AppState.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <functional>
#include <utility>

#include "tests/Velmora/core/model/AppStateFixture.h"

namespace velmora {
namespace {

using namespace apptest;
using namespace std::chrono_literals;

TEST_F(AppStateTest, BootstrapRestoresFromTheStateFileAndPublishesTheExactState) {
    // Each case gives the stored file, or none for no file, together with the mode, clip, revision
    // and exact bytes expected after bootstrap.
    struct Case {
        const char* name;
        std::optional<std::string> stored;  // none: no file
        AppMode mode;
        std::optional<std::string> activeClipId;
        std::int64_t revision;
        std::string written;
    };
    // Every case that does not restore a loop writes this same text, with no clip and no revision.
    const std::string passthrough = R"({"mode":"passthrough","appWantsLiveMonitor":false})";
    // Anything short of a loop on an existing clip ends Live. A readable revision is kept, so the
    // deleted clip keeps 3 and passthrough keeps 4, while the wrongly typed file reads 0. The
    // restored loop drops sourceCameraUID and the unknown key, and it writes appWantsLiveMonitor
    // as false.
    const std::vector<Case> cases{
        {"missing file", std::nullopt, AppMode::Live, std::nullopt, 0, passthrough},
        {"corrupt file", "{\"mode\":\"loop\",", AppMode::Live, std::nullopt, 0, passthrough},
        {"wrong type", R"({"mode":"loop","activeClipId":7,"activeClipRevision":5})", AppMode::Live,
         std::nullopt, 0, passthrough},
        {"deleted clip",
         R"({"mode":"loop","activeClipId":"GONE","appWantsLiveMonitor":true,"activeClipRevision":3})",
         AppMode::Live, std::nullopt, 3, passthrough},
        {"clip id that leaves the clips folder",
         R"({"mode":"loop","activeClipId":"../clips/CLIP-A"})", AppMode::Live, std::nullopt, 0,
         passthrough},
        {"loop without clip", R"({"mode":"loop","appWantsLiveMonitor":false})", AppMode::Live,
         std::nullopt, 0, passthrough},
        {"passthrough keeps its revision",
         R"({"mode":"passthrough","activeClipId":"CLIP-A","activeClipRevision":4})", AppMode::Live,
         std::nullopt, 4, passthrough},
        {"loop on an existing clip",
         R"({"mode":"loop","activeClipId":"CLIP-A","sourceCameraUID":"old","appWantsLiveMonitor":true,"activeClipRevision":7,"extra":1})",
         AppMode::Loop, "CLIP-A", 7,
         R"({"mode":"loop","activeClipId":"CLIP-A","appWantsLiveMonitor":false,"activeClipRevision":7})"},
    };
    // One clip is stored for all cases, so the shelf always lists exactly CLIP-A.
    storeClip("CLIP-A");
    clock->advance(std::chrono::seconds(42));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(AppGroup::stateFile());
        forgetPosts();
        if (c.stored) {
            writeFile(AppGroup::stateFile(), *c.stored);
        }
        // make only constructs the state; the mode stays Idle until bootstrap runs.
        make();
        EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Idle);

        state->bootstrap();

        EXPECT_EQ(state->cameraSwitch().mode(), c.mode);
        EXPECT_EQ(state->cameraSwitch().activeClipId(), c.activeClipId);
        EXPECT_EQ(state->cameraSwitch().activeClipRevision(), c.revision);
        // Only a restored loop gets a start time, and that time is the bootstrap moment.
        EXPECT_EQ(state->cameraSwitch().loopStartTime(),
                  c.mode == AppMode::Loop ? std::optional(clock->now()) : std::nullopt);
        EXPECT_EQ(stateBytes(), c.written);
        EXPECT_TRUE(statePosted());
        ASSERT_EQ(state->clipShelf().clips().size(), 1U);
        EXPECT_EQ(state->clipShelf().clips()[0].id, "CLIP-A");
        // Bootstrap refreshes the extension once and evaluates it once with false, and the state
        // is already published by then.
        EXPECT_EQ(extension->refreshes, 1);
        EXPECT_EQ(extension->evaluations, std::vector<bool>{false});
        EXPECT_EQ(extension->publishedBeforeEvaluation, std::vector<bool>{true});
        settle();
        state.reset();
    }
}

TEST_F(AppStateTest, CreationLoadsStoredSettingsTakesTheAliveLockAndWritesNothing) {
    // These settings are seeded before make, so creation has to load them.
    userDefaults->set(PanelState::kPipHiddenKey, true);
    userDefaults->set(ClipShelf::kPinnedClipIdKey, "PINNED");
    AppGroup::defaults()->set(LiveFXConfig::Key::effect, "lag");
    AppGroup::defaults()->set(LiveFXConfig::Key::intensity, 0.8);
    const HotkeyBinding menuKeys{46, HotkeyBinding::kControl, QStringLiteral("⌃M")};
    userDefaults->set(HotkeyStore::key(HotkeyAction::Menu), *menuKeys.encoded());
    EXPECT_FALSE(AppAliveLock::appIsRunning());

    make();
    settle();

    EXPECT_TRUE(AppAliveLock::appIsRunning());
    EXPECT_TRUE(state->panel().pipHidden());
    EXPECT_EQ(state->clipShelf().pinnedClipId(), "PINNED");
    EXPECT_EQ(state->liveFXSettings().liveFX().effect, LiveFXEffect::Lag);
    EXPECT_DOUBLE_EQ(state->liveFXSettings().liveFX().intensity, 0.8);
    EXPECT_EQ(state->hotkeys().binding(HotkeyAction::Menu), menuKeys);
    EXPECT_EQ(state->panel().route(), MenuRoute::Home);
    EXPECT_EQ(state->cameraSwitch().transitionTarget(), TransitionTarget::live());
    EXPECT_FALSE(state->panel().menuOpen());
    // Creation alone writes no state file, posts nothing, leaves the camera off and evaluates
    // nothing.
    EXPECT_FALSE(stateBytes().has_value());
    EXPECT_FALSE(statePosted());
    EXPECT_FALSE(liveFXPosted());
    EXPECT_FALSE(cameraRunning());
    EXPECT_TRUE(extension->evaluations.empty());
}

TEST_F(AppStateTest, AFailedWriteIsLoggedPostsNothingAndStillAppliesTheCameraDemand) {
    make();
    state->bootstrap();
    settle();
    // A folder that is not empty cannot be replaced by the new file.
    fs::remove(AppGroup::stateFile());
    // A non-empty directory at the state file's path makes the write fail.
    fs::create_directories(AppGroup::stateFile());
    writeFile(AppGroup::stateFile() / "keep", "x");
    forgetPosts();
    state->panel().setMenuOpen(true);

    // Stderr is captured around the publish to check that exactly one line is logged and that it
    // starts with the failure prefix.
    testing::internal::CaptureStderr();
    state->publish();
    const std::string log = testing::internal::GetCapturedStderr();
    settle();

    EXPECT_EQ(log.rfind("Velmora: failed to publish SharedState: ", 0), 0U) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_FALSE(statePosted());
    // The open panel's camera demand is still applied after the failed write.
    EXPECT_TRUE(cameraRunning());

    // The next publish writes the full state again.
    fs::remove_all(AppGroup::stateFile());
    // With the directory gone the next publish succeeds, and appWantsLiveMonitor is true because
    // the panel is open.
    state->publish();
    EXPECT_EQ(stateBytes(),
              R"({"mode":"passthrough","sourceCameraUID":"desk","appWantsLiveMonitor":true})");
    EXPECT_TRUE(statePosted());
}

TEST_F(AppStateTest, EveryPublishWritesTheWholeFileAndPostsAlsoWhenNothingChanged) {
    make();
    state->bootstrap();
    settle();
    // The second round publishes an unchanged state and must still write the file and post.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        fs::remove(AppGroup::stateFile());
        forgetPosts();
        state->publish();
        EXPECT_EQ(stateBytes(),
                  R"({"mode":"passthrough","sourceCameraUID":"desk","appWantsLiveMonitor":false})");
        EXPECT_TRUE(statePosted());
    }
}

TEST_F(AppStateTransitionTest, QuittingDuringAWarmUpDropsTheSwitchAndKeepsTheLoop) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    start();
    state->cameraSwitch().activateLoop(clip);
    menu->open();
    // Going live from the loop without a clean camera starts a warm-up, so the camera is wanted.
    state->cameraSwitch().goLive();
    settle();
    ASSERT_EQ(written(), loopWarm());

    // Terminating closes the panel, writes the loop without the camera demand, and keeps CLIP-A as
    // the active clip.
    state->willTerminate();

    EXPECT_FALSE(state->panel().menuOpen());
    EXPECT_EQ(written(), loopCold());
    EXPECT_EQ(SharedState::read().activeClipId, "CLIP-A");
    // Ten seconds is well past the warm-up fallback. Staying in Loop with a single Warming toast
    // and the camera off shows the pending switch was dropped.
    advance(10s);
    EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Loop);
    EXPECT_EQ(toasts, std::vector{ToastEvent::Warming});
    EXPECT_FALSE(cameraRunning());
}

}  // namespace
}  // namespace velmora
