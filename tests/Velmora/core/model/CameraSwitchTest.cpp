#include "Velmora/core/model/CameraSwitch.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/Velmora/core/model/AppStateFixture.h"

namespace velmora {
namespace {

using namespace apptest;
using namespace std::chrono_literals;

// The switch in the model it serves: its panel is the model's, with the fake panel, the clip shelf
// and the telemetry of the fixture.
class CameraSwitchTest : public AppStateTransitionTest {};

TEST_F(CameraSwitchTest, GoLiveSwitchesAtOnceUnlessALoopMustWaitForACleanCamera) {
    struct Case {
        const char* name;
        bool looping;
        bool panelOpenAndClean;
        std::vector<ToastEvent> toasts;
        AppMode mode;
        std::pair<SharedState::Mode, bool> written;
    };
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
            state->cameraSwitch().activateLoop(clip);
        }
        if (c.panelOpenAndClean) {
            menu->open();
            settle();
            becomeClean();
        }
        toasts.clear();

        state->cameraSwitch().goLive();

        EXPECT_EQ(toasts, c.toasts);
        EXPECT_EQ(state->cameraSwitch().mode(), c.mode);
        EXPECT_EQ(written(), c.written);
        EXPECT_EQ(state->cameraSwitch().forceCameraWarm(), c.mode == AppMode::Loop);
        settle();
        EXPECT_EQ(cameraRunning(), c.mode == AppMode::Loop || c.panelOpenAndClean);
        settle();
        state.reset();
        mainQueue.runDue();
    }
}

TEST_F(CameraSwitchTest, AWarmUpEndsOnTheFirstCleanImageOrAfterExactlyThreeSeconds) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    for (const bool clean : {true, false}) {
        SCOPED_TRACE(clean ? "clean image first" : "fallback");
        start();
        state->cameraSwitch().activateLoop(clip);
        state->cameraSwitch().goLive();
        settle();
        ASSERT_TRUE(cameraRunning());

        if (clean) {
            becomeClean();
        } else {
            advance(2999ms);
            EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Loop);
            EXPECT_EQ(written(), loopWarm());
            advance(1ms);
        }

        EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Live);
        EXPECT_EQ(state->cameraSwitch().activeClipId(), std::nullopt);
        EXPECT_EQ(written(), liveCold());
        EXPECT_FALSE(state->cameraSwitch().goLivePending());
        advance(10s);
        EXPECT_EQ(toasts, (std::vector{ToastEvent::Warming, ToastEvent::Live}));
        EXPECT_FALSE(cameraRunning());
        settle();
        state.reset();
        mainQueue.runDue();
    }
}

TEST_F(CameraSwitchTest, ASecondGoLiveRestartsTheWarmUpWithAFreshFallback) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    start();
    state->cameraSwitch().activateLoop(clip);
    state->cameraSwitch().goLive();
    advance(1s);
    state->cameraSwitch().goLive();

    advance(2999ms);
    EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Loop) << "the first fallback is gone";
    advance(1ms);
    EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Live);
    advance(10s);
    EXPECT_EQ(toasts, (std::vector{ToastEvent::Warming, ToastEvent::Warming, ToastEvent::Live}));
}

TEST_F(CameraSwitchTest, ALoopChosenWhileGoingLiveCancelsEveryPendingSwitch) {
    struct Case {
        const char* name;
        bool warming;
        bool aligned;
    };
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
        state->cameraSwitch().activateLoop(first);
        advance(1s);
        if (c.warming) {
            state->cameraSwitch().goLive();
        }
        if (c.aligned) {
            state->cameraSwitch().alignedTransition();
        }
        advance(500ms);

        state->cameraSwitch().activateLoop(second);

        EXPECT_FALSE(state->cameraSwitch().goLivePending());
        EXPECT_FALSE(state->cameraSwitch().forceCameraWarm());
        EXPECT_EQ(written(), loopCold());
        advance(20s);
        EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Loop);
        EXPECT_EQ(state->cameraSwitch().activeClipId(), "CLIP-B");
        EXPECT_EQ(state->cameraSwitch().loopStartTime(), clock->now() - 20s);
        EXPECT_EQ(std::ranges::count(toasts, ToastEvent::Live), 0);
        EXPECT_FALSE(cameraRunning());
        settle();
        state.reset();
        mainQueue.runDue();
    }
}

TEST_F(CameraSwitchTest, AlignedSwitchWaitsForTheEndOfTheLoopCycle) {
    struct Case {
        const char* name;
        platform::Nanos elapsed;
        platform::Nanos remaining;
    };
    const std::vector<Case> cases{
        {"6 s loop started 14.5 s ago", 14500ms, 3500ms},
        {"exactly on a cycle boundary", 12s, 6s},
        {"right after the start", 0s, 6s},
    };
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        state->cameraSwitch().activateLoop(clip);
        menu->open();
        state->panel().setRoute(MenuRoute::Studio);
        advance(c.elapsed);
        toasts.clear();

        state->cameraSwitch().alignedTransition();

        EXPECT_EQ(toasts, std::vector{ToastEvent::DeferredLive});
        EXPECT_EQ(menu->closes, 1);
        EXPECT_FALSE(state->panel().menuOpen());
        EXPECT_EQ(written(), loopWarm());
        settle();
        EXPECT_TRUE(cameraRunning()) << "the camera stays warm for the coming switch";

        advance(c.remaining - 1ms);
        EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Loop);
        advance(1ms);
        EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Live);
        EXPECT_EQ(written(), liveCold());
        EXPECT_EQ(toasts, (std::vector{ToastEvent::DeferredLive, ToastEvent::Live}));
        EXPECT_TRUE(telemetry->events.empty());
        settle();
        state.reset();
        mainQueue.runDue();
    }
}

// A clip's length comes from its movie's header: one far beyond what the clock can count still
// means a cycle that has not ended, never a switch at once.
TEST_F(CameraSwitchTest, AlignedOnAnEndlessLoopKeepsLooping) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 1e300);
    start();
    state->cameraSwitch().activateLoop(clip);
    advance(1s);

    state->cameraSwitch().alignedTransition();
    advance(24h);

    EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Loop);
    EXPECT_EQ(written(), loopWarm());
}

TEST_F(CameraSwitchTest, AlignedWithoutAPanelPublishesTheWarmUpItself) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    start();
    state->cameraSwitch().activateLoop(clip);
    menu.reset();

    state->cameraSwitch().alignedTransition();

    EXPECT_EQ(written(), loopWarm());
    settle();
    EXPECT_TRUE(cameraRunning());
    advance(6s);
    EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Live);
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
            state->cameraSwitch().activateLoop(clip);
            becomeClean();
        }
        if (c.targetLoops) {
            state->cameraSwitch().setTransitionTarget(TransitionTarget::loop(clip));
        }
        toasts.clear();
        telemetry->events.clear();

        state->cameraSwitch().alignedTransition();
        advance(3s);

        EXPECT_EQ(state->cameraSwitch().mode(), c.mode);
        EXPECT_EQ(toasts, c.toasts);
        ASSERT_EQ(telemetry->events.size(), 1U);
        EXPECT_EQ(telemetry->events[0].first, QStringLiteral("transition"));
        EXPECT_EQ(telemetry->events[0].second, via(c.to, "aligned"));
        EXPECT_EQ(menu->closes, 1);
        settle();
        state.reset();
        mainQueue.runDue();
    }
}

TEST_F(CameraSwitchTest, AlignedDuringAWarmUpLetsTheFirstPathFinishAndCancelsTheOther) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    start();
    state->cameraSwitch().activateLoop(clip);
    advance(1s);
    state->cameraSwitch().goLive();
    state->cameraSwitch().alignedTransition();  // due 5 s from now; the fallback is due in 3 s
    settle();

    becomeClean();
    EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Live);
    advance(10s);
    EXPECT_EQ(toasts,
              (std::vector{ToastEvent::Warming, ToastEvent::DeferredLive, ToastEvent::Live}));
    EXPECT_FALSE(state->cameraSwitch().goLivePending());
}

TEST_F(CameraSwitchTest, PerformTransitionSwitchesSendsTheEventAndClosesThePanel) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    start();
    state->clipShelf().setNewClipIds({"CLIP-A", "CLIP-B"});
    menu->open();

    state->cameraSwitch().performTransition(TransitionTarget::loop(clip),
                                            QStringLiteral("aligned"));

    EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Loop);
    EXPECT_EQ(state->cameraSwitch().activeClipId(), "CLIP-A");
    EXPECT_EQ(state->clipShelf().newClipIds(), std::set<std::string>{"CLIP-B"});
    EXPECT_EQ(state->cameraSwitch().loopStartTime(), clock->now());
    EXPECT_EQ(toasts, std::vector{ToastEvent::Looping});
    ASSERT_EQ(telemetry->events.size(), 1U);
    EXPECT_EQ(telemetry->events[0].second, via("loop", "aligned"));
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
             state->cameraSwitch().performTransition(TransitionTarget::loop(clip),
                                                     QStringLiteral("button"));
         },
         AppMode::Loop},
        {"instant toggle to the loop", false, [&] { state->cameraSwitch().instantToggle(); },
         AppMode::Loop},
        {"switch back to live with a clean camera", true,
         [&] {
             becomeClean();
             statePublisher->writes = 0;
             state->cameraSwitch().performTransition(TransitionTarget::live(),
                                                     QStringLiteral("button"));
         },
         AppMode::Live},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        menu->open();
        if (c.looping) {
            state->cameraSwitch().activateLoop(clip);
            settle();
        }
        statePublisher->writes = 0;

        c.click();

        EXPECT_EQ(state->cameraSwitch().mode(), c.mode);
        EXPECT_EQ(statePublisher->writes, 1);
    }
}

TEST_F(CameraSwitchTest, PerformTransitionLoopsTheClipAsItIsNowAndNeverADeletedOne) {
    const ClipMetadata kept = storeLoopClip("CLIP-A", 6.0);
    const ClipMetadata gone = storeLoopClip("CLIP-B", 6.0);
    start();
    menu->open();

    // Requested, then deleted while the studio screen waits: nothing reaches the camera.
    state->cameraSwitch().requestTransition(TransitionTarget::loop(gone));
    state->clipShelf().remove(gone);
    settle();
    telemetry->events.clear();
    const auto before = stateBytes();
    state->cameraSwitch().performTransition(state->cameraSwitch().transitionTarget(),
                                            QStringLiteral("aligned"));
    EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Live);
    EXPECT_EQ(state->cameraSwitch().activeClipId(), std::nullopt);
    EXPECT_TRUE(toasts.empty());
    EXPECT_TRUE(telemetry->events.empty());
    EXPECT_EQ(menu->closes, 0);
    EXPECT_EQ(stateBytes(), before);
    EXPECT_EQ(state->panel().route(), MenuRoute::Home);
    EXPECT_EQ(state->panel().notice(), QStringLiteral("This clip was deleted."));

    // Renamed while it waits: the loop plays the clip as listed now.
    state->cameraSwitch().requestTransition(TransitionTarget::loop(kept));
    state->clipShelf().rename(kept, QStringLiteral("Desk"));
    settle();
    state->cameraSwitch().performTransition(state->cameraSwitch().transitionTarget(),
                                            QStringLiteral("aligned"));
    EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Loop);
    EXPECT_EQ(state->cameraSwitch().activeClipId(), "CLIP-A");
    EXPECT_EQ(state->cameraSwitch().activeClip()->name, "Desk");
    EXPECT_EQ(toasts, std::vector{ToastEvent::Looping});
}

TEST_F(CameraSwitchTest, RequestTransitionOnlyShowsTheStudioScreen) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    start();
    const auto before = stateBytes();
    forgetPosts();

    state->cameraSwitch().requestTransition(TransitionTarget::loop(clip));

    EXPECT_EQ(state->cameraSwitch().transitionTarget(), TransitionTarget::loop(clip));
    EXPECT_EQ(state->panel().route(), MenuRoute::Studio);
    EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Live);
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
        fs::remove_all(AppGroup::clipsDirectory());
        for (std::size_t i = 0; i < c.clips.size(); ++i) {
            storeLoopClip(c.clips[i], 6.0, 1'700'000'000 + static_cast<std::int64_t>(i));
        }
        if (c.pinned) {
            userDefaults->set(ClipShelf::kPinnedClipIdKey, *c.pinned);
        } else {
            userDefaults->remove(ClipShelf::kPinnedClipIdKey);
        }
        start();
        if (c.looping) {
            state->cameraSwitch().activateLoop(*state->clipShelf().loopCandidate());
        }
        toasts.clear();
        telemetry->events.clear();

        state->cameraSwitch().instantToggle();

        EXPECT_EQ(
            state->cameraSwitch().mode() == AppMode::Loop && !state->cameraSwitch().goLivePending()
                ? state->cameraSwitch().activeClipId()
                : std::nullopt,
            c.loops);
        EXPECT_EQ(toasts, c.toasts);
        ASSERT_EQ(telemetry->events.size(), c.event ? 1U : 0U);
        if (c.event) {
            EXPECT_EQ(telemetry->events[0].second, *c.event);
        }
        EXPECT_EQ(menu->opens + menu->closes, 0);
        settle();
        state.reset();
        mainQueue.runDue();
    }
}

}  // namespace
}  // namespace velmora
