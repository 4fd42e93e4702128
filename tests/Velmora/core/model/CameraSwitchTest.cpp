/*
 * Tests CameraSwitch on its own, built over a panel state, a clip shelf, the camera source and the
 * recorder, all running on fake cameras and a virtual clock through one main queue. Each test
 * calls start, which tears down earlier objects, rebuilds them in dependency order, restores a
 * live state and clears the logs. The test then drives the switch and advances the clock. Results
 * are read from the mode, the active clip, the toasts, the telemetry events and the written state,
 * which is the mode paired with whether the camera is wanted.
 */
#include "Velmora/core/model/CameraSwitch.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "Velmora/core/capture/CameraSource.h"
#include "Velmora/core/capture/RecordingEngine.h"
#include "Velmora/core/model/ClipShelf.h"
#include "Velmora/core/model/ClipStore.h"
#include "Velmora/core/model/PanelState.h"
#include "Velmora/runtime/MainQueue.h"
#include "tests/Velmora/core/model/AppStateFixture.h"
#include "tests/Velmora/support/PanelWatch.h"

namespace velmora {
namespace {

using namespace apptest;
using namespace std::chrono_literals;

// The switch on its own: a panel state, a clip shelf over the sandbox's clips, the camera source
// and the recorder over fake cameras, on the virtual clock. Nothing of the program around it: the
// camera runs when the test says so, as the coordinator's camera demand would.
class CameraSwitchTest : public testing::Test {
protected:
    // Wipes the app-group container so that clips and state left by other tests are gone, and
    // offers a single fake desk camera as the preferred one.
    CameraSwitchTest() {
        std::error_code ec;
        fs::remove_all(AppGroup::containerURL(), ec);
        cameras->setDevices({kDesk});
        cameras->setPreferred(kDesk);
    }
    // Goes through stop so that work queued during teardown runs while the queue and cameras still
    // exist.
    ~CameraSwitchTest() override { stop(); }

    // A switch, live, over the clips stored so far, with the panel closed on the home screen.
    void start() {
        // Stopping first lets a test call start once per case. Removing the state file makes
        // restore begin from no stored state, so the switch comes up live.
        stop();
        fs::remove(AppGroup::stateFile());
        userDefaults->set(PanelState::kDidCompleteOnboardingKey, true);
        // The recorder and camera source are built before the shelf and the switch, which take
        // references to them.
        recorder = std::make_unique<RecordingEngine>(mainQueue, cameras);
        cameraSource = std::make_shared<CameraSource>(cameras, mainQueue);
        panel = std::make_unique<PanelState>(userDefaults);
        shelf =
            std::make_unique<ClipShelf>(mainQueue, *clipStore, *recorder, userDefaults, nullptr,
                                        nullptr, [](const QString&, const TelemetryProperties&) {});
        // The telemetry callback fills events and the transitions signal fills toasts, the two
        // logs most tests compare against.
        cameraSwitch = std::make_unique<CameraSwitch>(
            mainQueue, statePublisher, *recorder, *cameraSource, *shelf, *clipStore, *panel,
            [this](const QString& event, const TelemetryProperties& properties) {
                events.emplace_back(event, properties);
            });
        QObject::connect(cameraSwitch.get(), &CameraSwitch::transitions,
                         [this](ToastEvent event) { toasts.push_back(event); });
        menu = std::make_unique<PanelWatch>(*panel);
        // The shelf is reloaded before restore so that stored clips are known. The state is then
        // published once, and the logs are cleared so each test sees only its own effects.
        shelf->reload();
        cameraSwitch->restore(statePublisher.read(), false);
        cameraSwitch->publish();
        settle();
        toasts.clear();
        events.clear();
    }
    void stop() {
        menu.reset();
        cameraSwitch.reset();
        shelf.reset();
        panel.reset();
        cameraSource.reset();
        recorder.reset();
        // Runs whatever work the destroyed objects left queued.
        mainQueue.runDue();
    }
    // Runs due work, lets the camera source settle, then runs again for any work that settling
    // queued.
    void settle() {
        mainQueue.runDue();
        if (cameraSource) {
            cameraSource->settle();
        }
        mainQueue.runDue();
    }
    // Advances the virtual clock and settles, so that timers due at the new time fire before the
    // test checks.
    void advance(platform::Nanos by) {
        clock->advance(by);
        settle();
    }
    // Runs the camera, as the open panel's demand does, and lets it give a clean image.
    void becomeClean() {
        // Activates the recorder's selected camera and pushes up to 12 frames of 640 by 480,
        // settling after each, until the feed reports clean. The test fails if the feed never
        // becomes clean.
        cameraSource->setActive(true, recorder->selectedCameraUID());
        settle();
        const auto frame = platform::PixelBuffer::create(640, 480, 0xFF808080u);
        for (int i = 0; i < 12 && !cameraSource->feedIsClean(); ++i) {
            const auto session = cameras->session();
            ASSERT_TRUE(session && session->pushFrame(platform::ImageView::of(*frame)));
            settle();
        }
        ASSERT_TRUE(cameraSource->feedIsClean());
    }

    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    MainQueue mainQueue{clock};
    std::shared_ptr<test::FakeCameraSystem> cameras = std::make_shared<test::FakeCameraSystem>();
    // Each test gets its own defaults file, named after the test, so stored settings never carry
    // over.
    std::shared_ptr<platform::Defaults> userDefaults = std::make_shared<platform::Defaults>(
        test::sandbox() /
        (std::string("CameraSwitchTest.") +
         testing::UnitTest::GetInstance()->current_test_info()->name() + ".defaults.json"));
    std::shared_ptr<ClipStore> clipStore = ClipStore::library();
    // Counts state writes in its writes field, which tests reset just before the action they
    // measure.
    CountingStatePublisher statePublisher;
    std::unique_ptr<RecordingEngine> recorder;
    std::shared_ptr<CameraSource> cameraSource;
    std::unique_ptr<PanelState> panel;
    std::unique_ptr<ClipShelf> shelf;
    std::unique_ptr<CameraSwitch> cameraSwitch;
    std::unique_ptr<PanelWatch> menu;
    std::vector<ToastEvent> toasts;
    std::vector<std::pair<QString, TelemetryProperties>> events;
};

TEST_F(CameraSwitchTest, GoLiveSwitchesAtOnceUnlessALoopMustWaitForACleanCamera) {
    struct Case {
        const char* name;
        bool looping;
        bool panelOpenAndClean;
        std::vector<ToastEvent> toasts;
        AppMode mode;
        std::pair<SharedState::Mode, bool> written;
    };
    // Already live: goLive gives only a Live toast. Looping with an open panel and a clean camera:
    // it switches at once to passthrough, with the camera wanted because the panel is open.
    // Looping with the camera off: it gives a Warming toast, stays in Loop and wants the camera
    // for the warm-up.
    const std::vector<Case> cases{
        {"while live", false, false, {ToastEvent::Live}, AppMode::Live, liveCold()},
        {"looping, camera clean",
         true,
         true,
         {ToastEvent::Live},
         AppMode::Live,
         {SharedState::Mode::Passthrough, true}},
        {"looping, camera off", true, false, {ToastEvent::Warming}, AppMode::Loop, loopWarm()},
    };
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        if (c.looping) {
            cameraSwitch->activateLoop(clip);
        }
        if (c.panelOpenAndClean) {
            menu->open();
            settle();
            becomeClean();
        }
        toasts.clear();

        cameraSwitch->goLive();

        EXPECT_EQ(toasts, c.toasts);
        EXPECT_EQ(cameraSwitch->mode(), c.mode);
        EXPECT_EQ(written(), c.written);
        // The camera is forced warm exactly while a go-live waits in Loop.
        EXPECT_EQ(cameraSwitch->forceCameraWarm(), c.mode == AppMode::Loop);
    }
}

TEST_F(CameraSwitchTest, AWarmUpEndsOnTheFirstCleanImageOrAfterExactlyThreeSeconds) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    // The warm-up ends either on the first clean image or through the fallback.
    for (const bool clean : {true, false}) {
        SCOPED_TRACE(clean ? "clean image first" : "fallback");
        start();
        cameraSwitch->activateLoop(clip);
        cameraSwitch->goLive();
        settle();
        ASSERT_EQ(written(), loopWarm()) << "the camera is wanted for the warm-up";

        if (clean) {
            becomeClean();
        } else {
            // At 2999 ms nothing has happened yet; the last millisecond reaches the three-second
            // fallback exactly.
            advance(2999ms);
            EXPECT_EQ(cameraSwitch->mode(), AppMode::Loop);
            EXPECT_EQ(written(), loopWarm());
            advance(1ms);
        }

        // Either path ends Live with no clip and nothing pending. The camera is no longer wanted
        // because the panel is closed.
        EXPECT_EQ(cameraSwitch->mode(), AppMode::Live);
        EXPECT_EQ(cameraSwitch->activeClipId(), std::nullopt);
        EXPECT_EQ(written(), liveCold());
        EXPECT_FALSE(cameraSwitch->goLivePending());
        // Ten more seconds show that the path that lost fires no second Live toast.
        advance(10s);
        EXPECT_EQ(toasts, (std::vector{ToastEvent::Warming, ToastEvent::Live}));
    }
}

TEST_F(CameraSwitchTest, ASecondGoLiveRestartsTheWarmUpWithAFreshFallback) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    start();
    cameraSwitch->activateLoop(clip);
    cameraSwitch->goLive();
    // The second goLive comes 1 s after the first. Waiting 2999 ms after it passes the first
    // fallback's 3 s mark, so still looping proves that timer was cancelled. The switch then lands
    // 3 s after the second call.
    advance(1s);
    cameraSwitch->goLive();

    advance(2999ms);
    EXPECT_EQ(cameraSwitch->mode(), AppMode::Loop) << "the first fallback is gone";
    advance(1ms);
    EXPECT_EQ(cameraSwitch->mode(), AppMode::Live);
    advance(10s);
    // Each goLive toasts Warming, and the switch itself toasts Live once.
    EXPECT_EQ(toasts, (std::vector{ToastEvent::Warming, ToastEvent::Warming, ToastEvent::Live}));
}

TEST_F(CameraSwitchTest, ALoopChosenWhileGoingLiveCancelsEveryPendingSwitch) {
    struct Case {
        const char* name;
        bool warming;
        bool aligned;
    };
    // A pending warm-up, a pending aligned wait, or both at once must all be cancelled by
    // activating another loop.
    const std::vector<Case> cases{
        {"during a warm-up", true, false},
        {"during an aligned wait", false, true},
        {"during an aligned wait that replaced a warm-up", true, true},
    };
    const ClipMetadata first = storeLoopClip("CLIP-A", 6.0, 1'700'000'000);
    const ClipMetadata second = storeLoopClip("CLIP-B", 6.0, 1'700'000'100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        cameraSwitch->activateLoop(first);
        advance(1s);
        if (c.warming) {
            cameraSwitch->goLive();
        }
        if (c.aligned) {
            cameraSwitch->alignedTransition();
        }
        advance(500ms);

        // Activating the second clip cancels every pending switch and drops the camera demand.
        // Twenty seconds later it still loops CLIP-B, its start time is the activation moment, and
        // no Live toast ever came.
        cameraSwitch->activateLoop(second);

        EXPECT_FALSE(cameraSwitch->goLivePending());
        EXPECT_FALSE(cameraSwitch->forceCameraWarm());
        EXPECT_EQ(written(), loopCold());
        advance(20s);
        EXPECT_EQ(cameraSwitch->mode(), AppMode::Loop);
        EXPECT_EQ(cameraSwitch->activeClipId(), "CLIP-B");
        EXPECT_EQ(cameraSwitch->loopStartTime(), clock->now() - 20s);
        EXPECT_EQ(std::ranges::count(toasts, ToastEvent::Live), 0);
    }
}

TEST_F(CameraSwitchTest, AlignedSwitchWaitsForTheEndOfTheLoopCycle) {
    struct Case {
        const char* name;
        platform::Nanos elapsed;
        platform::Nanos remaining;
    };
    // The wait is the rest of the current cycle. A 6 s loop 14.5 s in is 2.5 s into its third
    // cycle, which leaves 3.5 s. A loop exactly on a boundary waits a whole 6 s rather than
    // switching at once, as does a loop that has just started.
    const std::vector<Case> cases{
        {"6 s loop started 14.5 s ago", 14500ms, 3500ms},
        {"exactly on a cycle boundary", 12s, 6s},
        {"right after the start", 0s, 6s},
    };
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        cameraSwitch->activateLoop(clip);
        menu->open();
        // The panel is left open on the studio screen so the test can see the aligned switch close
        // it and reset its route.
        panel->setRoute(MenuRoute::Studio);
        advance(c.elapsed);
        toasts.clear();

        cameraSwitch->alignedTransition();

        EXPECT_EQ(toasts, std::vector{ToastEvent::DeferredLive});
        EXPECT_EQ(menu->closes, 1);
        EXPECT_FALSE(panel->menuOpen());
        EXPECT_EQ(panel->route(), MenuRoute::Home) << "the closed panel opens on home again";
        EXPECT_EQ(written(), loopWarm()) << "the camera stays warm for the coming switch";

        // One millisecond short of the cycle end it still loops. At the end it goes live and drops
        // the camera demand.
        advance(c.remaining - 1ms);
        EXPECT_EQ(cameraSwitch->mode(), AppMode::Loop);
        advance(1ms);
        EXPECT_EQ(cameraSwitch->mode(), AppMode::Live);
        EXPECT_EQ(written(), liveCold());
        EXPECT_EQ(toasts, (std::vector{ToastEvent::DeferredLive, ToastEvent::Live}));
        // The deferred switch sends no telemetry event here.
        EXPECT_TRUE(events.empty());
    }
}

// A clip's length comes from its movie's header: one far beyond what the clock can count still
// means a cycle that has not ended, never a switch at once.
TEST_F(CameraSwitchTest, AlignedOnAnEndlessLoopKeepsLooping) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 1e300);
    start();
    cameraSwitch->activateLoop(clip);
    advance(1s);

    cameraSwitch->alignedTransition();
    // A full day later it still loops and still wants the camera.
    advance(24h);

    EXPECT_EQ(cameraSwitch->mode(), AppMode::Loop);
    EXPECT_EQ(written(), loopWarm());
}

TEST_F(CameraSwitchTest, AlignedWithTheClosedPanelPublishesTheWarmUpItself) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    start();
    cameraSwitch->activateLoop(clip);
    // Writes made by start and activateLoop are not counted.
    statePublisher.writes = 0;

    // With the panel closed there is nothing to close, so the switch writes the warm-up state
    // itself. It writes exactly once and neither opens nor closes the panel.
    cameraSwitch->alignedTransition();

    EXPECT_EQ(written(), loopWarm());
    EXPECT_EQ(statePublisher.writes, 1);
    EXPECT_EQ(menu->opens + menu->closes, 0);
    // The aligned call came right at the loop's start, so the switch falls due a full 6 s later.
    advance(6s);
    EXPECT_EQ(cameraSwitch->mode(), AppMode::Live);
}

TEST_F(CameraSwitchTest, AlignedThatCannotDeferCarriesTheTargetOutAtOnce) {
    struct Case {
        const char* name;
        std::optional<double> loopSeconds;
        bool looping;
        bool targetLoops;
        AppMode mode;
        std::vector<ToastEvent> toasts;
        const char* to;
    };
    // A zero-length loop has no cycle to wait for, so it goes live at once. While live, a loop
    // target is started at once. Either way one transition event marked aligned is sent and the
    // panel closes once.
    const std::vector<Case> cases{
        {"loop duration 0", 0.0, true, false, AppMode::Live, {ToastEvent::Live}, "live"},
        {"live with a loop target", 6.0, false, true, AppMode::Loop, {ToastEvent::Looping}, "loop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ClipMetadata clip = storeLoopClip("CLIP-A", c.loopSeconds);
        start();
        menu->open();
        settle();
        if (c.looping) {
            cameraSwitch->activateLoop(clip);
            becomeClean();
        }
        if (c.targetLoops) {
            cameraSwitch->setTransitionTarget(TransitionTarget::loop(clip));
        }
        toasts.clear();
        events.clear();

        cameraSwitch->alignedTransition();
        // Three seconds let any delayed work run, so the single toast and event also show that
        // nothing followed.
        advance(3s);

        EXPECT_EQ(cameraSwitch->mode(), c.mode);
        EXPECT_EQ(toasts, c.toasts);
        ASSERT_EQ(events.size(), 1U);
        EXPECT_EQ(events[0].first, QStringLiteral("transition"));
        EXPECT_EQ(events[0].second, via(c.to, "aligned"));
        EXPECT_EQ(menu->closes, 1);
    }
}

TEST_F(CameraSwitchTest, AlignedDuringAWarmUpLetsTheFirstPathFinishAndCancelsTheOther) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    start();
    cameraSwitch->activateLoop(clip);
    advance(1s);
    cameraSwitch->goLive();
    cameraSwitch->alignedTransition();  // due 5 s from now; the fallback is due in 3 s
    settle();

    // The clean image finishes the warm-up first, and the aligned wait, due later, is cancelled.
    // Ten seconds on there is still only one Live toast and nothing pending.
    becomeClean();
    EXPECT_EQ(cameraSwitch->mode(), AppMode::Live);
    advance(10s);
    EXPECT_EQ(toasts,
              (std::vector{ToastEvent::Warming, ToastEvent::DeferredLive, ToastEvent::Live}));
    EXPECT_FALSE(cameraSwitch->goLivePending());
}

TEST_F(CameraSwitchTest, PerformTransitionSwitchesSendsTheEventAndClosesThePanel) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    start();
    // Both clips are marked new so the test can see that looping CLIP-A clears only its own mark.
    shelf->setNewClipIds({"CLIP-A", "CLIP-B"});
    menu->open();

    // The switch happens at once: Loop on CLIP-A starting now, a Looping toast, one event, the
    // panel closed, and the state written without the camera demand.
    cameraSwitch->performTransition(TransitionTarget::loop(clip), QStringLiteral("aligned"));

    EXPECT_EQ(cameraSwitch->mode(), AppMode::Loop);
    EXPECT_EQ(cameraSwitch->activeClipId(), "CLIP-A");
    EXPECT_EQ(shelf->newClipIds(), std::set<std::string>{"CLIP-B"});
    EXPECT_EQ(cameraSwitch->loopStartTime(), clock->now());
    EXPECT_EQ(toasts, std::vector{ToastEvent::Looping});
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].second, via("loop", "aligned"));
    EXPECT_EQ(menu->closes, 1);
    EXPECT_EQ(written(), loopCold());
}

TEST_F(CameraSwitchTest, OneSwitchWritesTheStateFileOnce) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    struct Case {
        const char* name;
        bool looping;  // before the click
        std::function<void()> click;
        AppMode mode;  // after it
    };
    const std::vector<Case> cases{
        {"start loop on the studio screen", false,
         [&] {
             cameraSwitch->performTransition(TransitionTarget::loop(clip),
                                             QStringLiteral("button"));
         },
         AppMode::Loop},
        {"instant toggle to the loop", false, [&] { cameraSwitch->instantToggle(); },
         AppMode::Loop},
        {"switch back to live with a clean camera", true,
         [&] {
             becomeClean();
             // The counter is reset after becomeClean so that only the switch's own writes count.
             statePublisher.writes = 0;
             cameraSwitch->performTransition(TransitionTarget::live(), QStringLiteral("button"));
         },
         AppMode::Live},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        menu->open();
        if (c.looping) {
            cameraSwitch->activateLoop(clip);
            settle();
        }
        statePublisher.writes = 0;

        c.click();

        EXPECT_EQ(cameraSwitch->mode(), c.mode);
        // Each click, whatever path it takes, writes the state file exactly once.
        EXPECT_EQ(statePublisher.writes, 1);
    }
}

TEST_F(CameraSwitchTest, PerformTransitionLoopsTheClipAsItIsNowAndNeverADeletedOne) {
    const ClipMetadata kept = storeLoopClip("CLIP-A", 6.0);
    const ClipMetadata gone = storeLoopClip("CLIP-B", 6.0);
    start();
    menu->open();

    // Requested, then deleted while the studio screen waits: nothing reaches the camera.
    cameraSwitch->requestTransition(TransitionTarget::loop(gone));
    // The clip is deleted after it was requested, so the stored target now names a clip the shelf
    // no longer lists.
    shelf->remove(gone);
    settle();
    events.clear();
    const auto before = stateBytes();
    // Performing that target leaves the switch as it was: live, no toast, no event, the panel
    // still open and the state file unchanged. Only the route goes home and a notice is shown.
    cameraSwitch->performTransition(cameraSwitch->transitionTarget(), QStringLiteral("aligned"));
    EXPECT_EQ(cameraSwitch->mode(), AppMode::Live);
    EXPECT_EQ(cameraSwitch->activeClipId(), std::nullopt);
    EXPECT_TRUE(toasts.empty());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(menu->closes, 0);
    EXPECT_EQ(stateBytes(), before);
    EXPECT_EQ(panel->route(), MenuRoute::Home);
    EXPECT_EQ(panel->notice(), QStringLiteral("This clip was deleted."));

    // Renamed while it waits: the loop plays the clip as listed now.
    cameraSwitch->requestTransition(TransitionTarget::loop(kept));
    // The rename comes after the request, and the loop still plays the clip under its current
    // name.
    shelf->rename(kept, QStringLiteral("Desk"));
    settle();
    cameraSwitch->performTransition(cameraSwitch->transitionTarget(), QStringLiteral("aligned"));
    EXPECT_EQ(cameraSwitch->mode(), AppMode::Loop);
    EXPECT_EQ(cameraSwitch->activeClipId(), "CLIP-A");
    EXPECT_EQ(cameraSwitch->activeClip()->name, "Desk");
    EXPECT_EQ(toasts, std::vector{ToastEvent::Looping});
}

TEST_F(CameraSwitchTest, RequestTransitionOnlyShowsTheStudioScreen) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    start();
    const auto before = stateBytes();
    forgetPosts();

    // A request only records the target and shows the studio screen; nothing is switched, written
    // or posted.
    cameraSwitch->requestTransition(TransitionTarget::loop(clip));

    EXPECT_EQ(cameraSwitch->transitionTarget(), TransitionTarget::loop(clip));
    EXPECT_EQ(panel->route(), MenuRoute::Studio);
    EXPECT_EQ(cameraSwitch->mode(), AppMode::Live);
    EXPECT_FALSE(statePosted());
    EXPECT_EQ(stateBytes(), before);
}

TEST_F(CameraSwitchTest, InstantToggleLoopsTheActiveOrCandidateClipOrGoesLive) {
    struct Case {
        const char* name;
        std::vector<std::string> clips;  // oldest first
        std::optional<std::string> pinned;
        bool looping;
        std::optional<std::string> loops;  // none: live afterwards
        std::vector<ToastEvent> toasts;
        std::optional<TelemetryProperties> event;
    };
    // With no clips nothing happens. Otherwise a pinned clip wins if it still exists, and the
    // newest clip is used if it does not. While looping, the toggle goes live, which here starts a
    // warm-up because the camera is off.
    const std::vector<Case> cases{
        {"no clips while live", {}, std::nullopt, false, std::nullopt, {}, std::nullopt},
        {"newest clip",
         {"OLD", "NEW"},
         std::nullopt,
         false,
         "NEW",
         {ToastEvent::Looping},
         via("loop", "instant")},
        {"pinned clip",
         {"OLD", "NEW"},
         "OLD",
         false,
         "OLD",
         {ToastEvent::Looping},
         via("loop", "instant")},
        {"pinned clip was deleted",
         {"OLD", "NEW"},
         "GONE",
         false,
         "NEW",
         {ToastEvent::Looping},
         via("loop", "instant")},
        {"looping",
         {"OLD", "NEW"},
         std::nullopt,
         true,
         std::nullopt,
         {ToastEvent::Warming},
         via("live", "instant")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The clips folder is emptied for each case. The clips are stored with a growing third
        // argument, so later entries count as newer.
        fs::remove_all(AppGroup::clipsDirectory());
        for (std::size_t i = 0; i < c.clips.size(); ++i) {
            storeLoopClip(c.clips[i], 6.0, 1'700'000'000 + static_cast<std::int64_t>(i));
        }
        // The pinned id is set or removed before start, which builds the shelf.
        if (c.pinned) {
            userDefaults->set(ClipShelf::kPinnedClipIdKey, *c.pinned);
        } else {
            userDefaults->remove(ClipShelf::kPinnedClipIdKey);
        }
        start();
        if (c.looping) {
            cameraSwitch->activateLoop(*shelf->loopCandidate());
        }
        toasts.clear();
        events.clear();

        cameraSwitch->instantToggle();

        // A loop still waiting on a go-live warm-up counts as live here, so a clip id is compared
        // only when the loop has settled.
        EXPECT_EQ(cameraSwitch->mode() == AppMode::Loop && !cameraSwitch->goLivePending()
                      ? cameraSwitch->activeClipId()
                      : std::nullopt,
                  c.loops);
        EXPECT_EQ(toasts, c.toasts);
        ASSERT_EQ(events.size(), c.event ? 1U : 0U);
        if (c.event) {
            EXPECT_EQ(events[0].second, *c.event);
        }
        // The toggle never opens or closes the panel.
        EXPECT_EQ(menu->opens + menu->closes, 0);
    }
}

}  // namespace
}  // namespace velmora
