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
    struct Case {
        const char* name;
        std::optional<std::string> stored;  // none: no file
        AppMode mode;
        std::optional<std::string> activeClipId;
        std::int64_t revision;
        std::string written;
    };
    const std::string passthrough = R"({"mode":"passthrough","appWantsLiveMonitor":false})";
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
    storeClip("CLIP-A");
    clock->advance(std::chrono::seconds(42));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(AppGroup::stateFile());
        forgetPosts();
        if (c.stored) {
            writeFile(AppGroup::stateFile(), *c.stored);
        }
        make();
        EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Idle);

        state->bootstrap();

        EXPECT_EQ(state->cameraSwitch().mode(), c.mode);
        EXPECT_EQ(state->cameraSwitch().activeClipId(), c.activeClipId);
        EXPECT_EQ(state->cameraSwitch().activeClipRevision(), c.revision);
        EXPECT_EQ(state->cameraSwitch().loopStartTime(),
                  c.mode == AppMode::Loop ? std::optional(clock->now()) : std::nullopt);
        EXPECT_EQ(stateBytes(), c.written);
        EXPECT_TRUE(statePosted());
        ASSERT_EQ(state->clipShelf().clips().size(), 1U);
        EXPECT_EQ(state->clipShelf().clips()[0].id, "CLIP-A");
        EXPECT_EQ(extension->refreshes, 1);
        EXPECT_EQ(extension->evaluations, std::vector<bool>{false});
        EXPECT_EQ(extension->publishedBeforeEvaluation, std::vector<bool>{true});
        settle();
        state.reset();
    }
}

TEST_F(AppStateTest, CreationLoadsStoredSettingsTakesTheAliveLockAndWritesNothing) {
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
    EXPECT_EQ(state->transitionTarget(), TransitionTarget::live());
    EXPECT_FALSE(state->panel().menuOpen());
    EXPECT_FALSE(stateBytes().has_value());
    EXPECT_FALSE(statePosted());
    EXPECT_FALSE(liveFXPosted());
    EXPECT_FALSE(cameraRunning());
    EXPECT_TRUE(extension->evaluations.empty());
}

TEST_F(AppStateTest, CreationGivesTheRecorderTheStoredLoopStyle) {
    const std::vector<std::pair<std::optional<std::string>, LoopStyle>> cases{
        {std::nullopt, LoopStyle::Pingpong}, {"pingpong", LoopStyle::Pingpong},
        {"smooth", LoopStyle::Smooth},       {"lag", LoopStyle::SimulatedLag},
        {"freeze", LoopStyle::SimulatedLag}, {"bounce", LoopStyle::Pingpong},
    };
    for (const auto& [stored, style] : cases) {
        SCOPED_TRACE(stored.value_or("(none)"));
        if (stored) {
            userDefaults->set(LiveFXSettings::kLoopStyleKey, *stored);
        } else {
            userDefaults->remove(LiveFXSettings::kLoopStyleKey);
        }
        make();
        EXPECT_EQ(state->recorder().loopStyle(), style);
        EXPECT_EQ(state->liveFXSettings().loopStyle(), style);
        state.reset();
    }
}

TEST_F(AppStateTest, CreationRemovesAStoredEffectThatIsNoEffectAndAnnouncesIt) {
    struct Case {
        const char* name;
        nlohmann::json stored;
        bool removed;
    };
    const std::vector<Case> cases{
        {"unknown text", "sparkle", true},
        {"case differs", "Lag", true},
        {"known effect", "bitrate", false},
        {"not a string", 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forgetPosts();
        AppGroup::defaults()->set(LiveFXConfig::Key::effect, c.stored);
        make();
        EXPECT_EQ(AppGroup::defaults()->contains(LiveFXConfig::Key::effect), !c.removed);
        EXPECT_EQ(liveFXPosted(), c.removed);
        EXPECT_EQ(state->liveFXSettings().liveFX(), LiveFXConfig::load(AppGroup::defaults().get()));
        EXPECT_FALSE(statePosted());
        state.reset();
    }
}

TEST_F(AppStateTest, AFailedWriteIsLoggedPostsNothingAndStillAppliesTheCameraDemand) {
    make();
    state->bootstrap();
    settle();
    // A folder that is not empty cannot be replaced by the new file.
    fs::remove(AppGroup::stateFile());
    fs::create_directories(AppGroup::stateFile());
    writeFile(AppGroup::stateFile() / "keep", "x");
    forgetPosts();
    state->panel().setMenuOpen(true);

    testing::internal::CaptureStderr();
    state->publish();
    const std::string log = testing::internal::GetCapturedStderr();
    settle();

    EXPECT_EQ(log.rfind("Velmora: failed to publish SharedState: ", 0), 0U) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_FALSE(statePosted());
    EXPECT_TRUE(cameraRunning());

    // The next publish writes the full state again.
    fs::remove_all(AppGroup::stateFile());
    state->publish();
    EXPECT_EQ(stateBytes(),
              R"({"mode":"passthrough","sourceCameraUID":"desk","appWantsLiveMonitor":true})");
    EXPECT_TRUE(statePosted());
}

TEST_F(AppStateTest, EveryPublishWritesTheWholeFileAndPostsAlsoWhenNothingChanged) {
    make();
    state->bootstrap();
    settle();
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

TEST_F(AppStateTest, ServiceChangesAreAnnouncedAsModelChangesOnALaterTurn) {
    make();
    settle();
    QSignalSpy changes(state.get(), &AppState::changed);

    emit state->cameraSource().isReceivingChanged(true);
    EXPECT_EQ(changes.count(), 0);
    mainQueue.runDue();
    EXPECT_GE(changes.count(), 1);

    changes.clear();
    emit extension->announced();
    EXPECT_EQ(changes.count(), 0);
    mainQueue.runDue();
    EXPECT_EQ(changes.count(), 1);

    // A forwarded change still queued when the model goes never touches it (the sanitizers
    // would see that).
    emit extension->announced();
    state.reset();
    EXPECT_EQ(mainQueue.runDue(), 1);
}

TEST_F(AppStateTransitionTest, GoLiveSwitchesAtOnceUnlessALoopMustWaitForACleanCamera) {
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
            state->activateLoop(clip);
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

TEST_F(AppStateTransitionTest, AWarmUpEndsOnTheFirstCleanImageOrAfterExactlyThreeSeconds) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    for (const bool clean : {true, false}) {
        SCOPED_TRACE(clean ? "clean image first" : "fallback");
        start();
        state->activateLoop(clip);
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

TEST_F(AppStateTransitionTest, ASecondGoLiveRestartsTheWarmUpWithAFreshFallback) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    start();
    state->activateLoop(clip);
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

TEST_F(AppStateTransitionTest, ALoopChosenWhileGoingLiveCancelsEveryPendingSwitch) {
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
        state->activateLoop(first);
        advance(1s);
        if (c.warming) {
            state->cameraSwitch().goLive();
        }
        if (c.aligned) {
            state->alignedTransition();
        }
        advance(500ms);

        state->activateLoop(second);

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

TEST_F(AppStateTransitionTest, AlignedSwitchWaitsForTheEndOfTheLoopCycle) {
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
        state->activateLoop(clip);
        menu->open();
        state->panel().setRoute(MenuRoute::Studio);
        advance(c.elapsed);
        toasts.clear();

        state->alignedTransition();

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
TEST_F(AppStateTransitionTest, AlignedOnAnEndlessLoopKeepsLooping) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 1e300);
    start();
    state->activateLoop(clip);
    advance(1s);

    state->alignedTransition();
    advance(24h);

    EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Loop);
    EXPECT_EQ(written(), loopWarm());
}

TEST_F(AppStateTransitionTest, AlignedWithoutAPanelPublishesTheWarmUpItself) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    start();
    state->activateLoop(clip);
    menu.reset();

    state->alignedTransition();

    EXPECT_EQ(written(), loopWarm());
    settle();
    EXPECT_TRUE(cameraRunning());
    advance(6s);
    EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Live);
}

TEST_F(AppStateTransitionTest, AlignedThatCannotDeferCarriesTheTargetOutAtOnce) {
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
            state->activateLoop(clip);
            becomeClean();
        }
        if (c.targetLoops) {
            state->setTransitionTarget(TransitionTarget::loop(clip));
        }
        toasts.clear();
        telemetry->events.clear();

        state->alignedTransition();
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

TEST_F(AppStateTransitionTest, AlignedDuringAWarmUpLetsTheFirstPathFinishAndCancelsTheOther) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    start();
    state->activateLoop(clip);
    advance(1s);
    state->cameraSwitch().goLive();
    state->alignedTransition();  // due 5 s from now; the fallback is due in 3 s
    settle();

    becomeClean();
    EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Live);
    advance(10s);
    EXPECT_EQ(toasts,
              (std::vector{ToastEvent::Warming, ToastEvent::DeferredLive, ToastEvent::Live}));
    EXPECT_FALSE(state->cameraSwitch().goLivePending());
}

TEST_F(AppStateTransitionTest, PerformTransitionSwitchesSendsTheEventAndClosesThePanel) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    start();
    state->clipShelf().setNewClipIds({"CLIP-A", "CLIP-B"});
    menu->open();

    state->performTransition(TransitionTarget::loop(clip), QStringLiteral("aligned"));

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

TEST_F(AppStateTransitionTest, OneSwitchWritesTheStateFileOnce) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    struct Case {
        const char* name;
        bool looping;  // before the click
        std::function<void()> click;
        AppMode mode;  // after it
    };
    const std::vector<Case> cases{
        {"start loop on the studio screen", false,
         [&] { state->performTransition(TransitionTarget::loop(clip), QStringLiteral("button")); },
         AppMode::Loop},
        {"instant toggle to the loop", false, [&] { state->instantToggle(); }, AppMode::Loop},
        {"switch back to live with a clean camera", true,
         [&] {
             becomeClean();
             statePublisher->writes = 0;
             state->performTransition(TransitionTarget::live(), QStringLiteral("button"));
         },
         AppMode::Live},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        menu->open();
        if (c.looping) {
            state->activateLoop(clip);
            settle();
        }
        statePublisher->writes = 0;

        c.click();

        EXPECT_EQ(state->cameraSwitch().mode(), c.mode);
        EXPECT_EQ(statePublisher->writes, 1);
    }
}

TEST_F(AppStateTransitionTest, PerformTransitionLoopsTheClipAsItIsNowAndNeverADeletedOne) {
    const ClipMetadata kept = storeLoopClip("CLIP-A", 6.0);
    const ClipMetadata gone = storeLoopClip("CLIP-B", 6.0);
    start();
    menu->open();

    // Requested, then deleted while the studio screen waits: nothing reaches the camera.
    state->requestTransition(TransitionTarget::loop(gone));
    state->clipShelf().remove(gone);
    settle();
    telemetry->events.clear();
    const auto before = stateBytes();
    state->performTransition(state->transitionTarget(), QStringLiteral("aligned"));
    EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Live);
    EXPECT_EQ(state->cameraSwitch().activeClipId(), std::nullopt);
    EXPECT_TRUE(toasts.empty());
    EXPECT_TRUE(telemetry->events.empty());
    EXPECT_EQ(menu->closes, 0);
    EXPECT_EQ(stateBytes(), before);

    // Renamed while it waits: the loop plays the clip as listed now.
    state->requestTransition(TransitionTarget::loop(kept));
    state->clipShelf().rename(kept, QStringLiteral("Desk"));
    settle();
    state->performTransition(state->transitionTarget(), QStringLiteral("aligned"));
    EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Loop);
    EXPECT_EQ(state->cameraSwitch().activeClipId(), "CLIP-A");
    EXPECT_EQ(state->activeClip()->name, "Desk");
    EXPECT_EQ(toasts, std::vector{ToastEvent::Looping});
}

TEST_F(AppStateTransitionTest, RequestTransitionOnlyShowsTheStudioScreen) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    start();
    const auto before = stateBytes();
    forgetPosts();

    state->requestTransition(TransitionTarget::loop(clip));

    EXPECT_EQ(state->transitionTarget(), TransitionTarget::loop(clip));
    EXPECT_EQ(state->panel().route(), MenuRoute::Studio);
    EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Live);
    EXPECT_FALSE(statePosted());
    EXPECT_EQ(stateBytes(), before);
}

TEST_F(AppStateTransitionTest, InstantToggleLoopsTheActiveOrCandidateClipOrGoesLive) {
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
            state->activateLoop(*state->clipShelf().loopCandidate());
        }
        toasts.clear();
        telemetry->events.clear();

        state->instantToggle();

        EXPECT_EQ(state->cameraSwitch().mode() == AppMode::Loop && !state->cameraSwitch().goLivePending() ? state->cameraSwitch().activeClipId()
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

TEST_F(AppStateTransitionTest, QuittingDuringAWarmUpDropsTheSwitchAndKeepsTheLoop) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    start();
    state->activateLoop(clip);
    menu->open();
    state->cameraSwitch().goLive();
    settle();
    ASSERT_EQ(written(), loopWarm());

    state->willTerminate();

    EXPECT_FALSE(state->panel().menuOpen());
    EXPECT_EQ(written(), loopCold());
    EXPECT_EQ(SharedState::read().activeClipId, "CLIP-A");
    advance(10s);
    EXPECT_EQ(state->cameraSwitch().mode(), AppMode::Loop);
    EXPECT_EQ(toasts, std::vector{ToastEvent::Warming});
    EXPECT_FALSE(cameraRunning());
}

}  // namespace
}  // namespace velmora
