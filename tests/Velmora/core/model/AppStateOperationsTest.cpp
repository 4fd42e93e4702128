#include "Velmora/core/model/AppState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "VelmoraShared/CameraNameConfig.h"
#include "VelmoraShared/LiveFXConfig.h"
#include "tests/Velmora/core/model/AppStateFixture.h"

namespace velmora {
namespace {

using namespace apptest;
using namespace std::chrono_literals;

using Case = RecordingEngine::State::Case;

// MARK: - Clips

TEST_F(AppStateOperationsTest, PinRenameAndDeleteKeepStoresAndListInStep) {
    const ClipMetadata older = storeLoopClip("CLIP-A", 6.0, 1'700'000'000);
    const ClipMetadata newer = storeLoopClip("CLIP-B", 6.0, 1'700'000'100);
    start();

    state->clipShelf().togglePin(older);
    EXPECT_EQ(state->clipShelf().pinnedClipId(), "CLIP-A");
    EXPECT_EQ(userDefaults->stringValue(ClipShelf::kPinnedClipIdKey), "CLIP-A");
    state->clipShelf().togglePin(newer);
    EXPECT_EQ(userDefaults->stringValue(ClipShelf::kPinnedClipIdKey), "CLIP-B");
    state->clipShelf().togglePin(newer);
    EXPECT_EQ(state->clipShelf().pinnedClipId(), std::nullopt);
    EXPECT_FALSE(userDefaults->contains(ClipShelf::kPinnedClipIdKey))
        << "unpinning removes the key";

    state->clipShelf().rename(older, QStringLiteral("  Desk\n\t"));
    EXPECT_EQ(listed("CLIP-A")->name, "Desk");
    EXPECT_EQ(ClipLibrary::clip("CLIP-A")->name, "Desk");
    state->clipShelf().rename(older, QStringLiteral("   \n"));
    EXPECT_EQ(ClipLibrary::clip("CLIP-A")->name, std::nullopt) << "white space removes the name";

    // A clip deleted meanwhile stays deleted.
    ClipLibrary::deleteClip("CLIP-B");
    state->clipShelf().rename(newer, QStringLiteral("Ghost"));
    EXPECT_EQ(ClipLibrary::clip("CLIP-B"), std::nullopt) << "a rename brings no record back";

    state->clipShelf().togglePin(older);
    state->clipShelf().remove(older);
    EXPECT_FALSE(listed("CLIP-A"));
    EXPECT_FALSE(fs::exists(older.movURL()));
    EXPECT_EQ(state->clipShelf().pinnedClipId(), "CLIP-A") << "the pinned id is kept";
    EXPECT_EQ(state->mode(), AppMode::Live);
    EXPECT_TRUE(toasts.empty()) << "deleting a clip that is not looping switches nothing";
}

TEST_F(AppStateOperationsTest, DeletingTheLoopingClipGoesLive) {
    // Camera off: the reload starts the warm-up and the second go-live restarts it; the file
    // still names the clip until the switch completes.
    {
        const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
        start();
        state->activateLoop(clip);
        state->clipShelf().remove(clip);
        EXPECT_EQ(toasts, (std::vector{ToastEvent::Warming, ToastEvent::Warming}));
        EXPECT_EQ(written(), loopWarm());
        EXPECT_EQ(SharedState::read().activeClipId, "CLIP-A");
        advance(AppState::kWarmupFallback - 1ms);
        EXPECT_EQ(state->mode(), AppMode::Loop);
        advance(1ms);
        EXPECT_EQ(written(), liveCold());
        EXPECT_EQ(state->activeClipId(), std::nullopt);
        EXPECT_EQ(toasts.back(), ToastEvent::Live);
        state.reset();
        mainQueue.runDue();
    }
    // Camera clean: live at once, then live published and announced a second time.
    {
        const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
        start();
        openWithCleanCamera();
        state->activateLoop(clip);
        toasts.clear();
        forgetPosts();
        state->clipShelf().remove(clip);
        EXPECT_EQ(toasts, (std::vector{ToastEvent::Live, ToastEvent::Live}));
        EXPECT_EQ(SharedState::read().mode, SharedState::Mode::Passthrough);
        EXPECT_TRUE(statePosted());
    }
}

TEST_F(AppStateOperationsTest, RestyleIsSkippedWhenItWouldChangeNothingOrCollide) {
    struct Skip {
        const char* name;
        std::optional<std::string> storedStyle;
        LoopStyle requested;
    };
    const std::vector<Skip> skips{
        {"same style", "smooth", LoopStyle::Smooth},
        {"stored freeze is simulated lag", "freeze", LoopStyle::SimulatedLag},
    };
    for (const auto& c : skips) {
        SCOPED_TRACE(c.name);
        ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
        clip.loopStyle = c.storedStyle;
        ClipLibrary::save(clip);
        start();
        state->clipShelf().restyle(clip, c.requested);
        EXPECT_TRUE(restyle->calls.empty());
        EXPECT_TRUE(state->clipShelf().processingClipIds().empty());
        state.reset();
        mainQueue.runDue();
    }

    // An unknown stored text matches no style, so the restyle runs; a second one while it does
    // not.
    ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    clip.loopStyle = "bounce";
    ClipLibrary::save(clip);
    start();
    state->clipShelf().restyle(clip, LoopStyle::Pingpong);
    state->clipShelf().restyle(clip, LoopStyle::Smooth);
    ASSERT_EQ(restyle->calls.size(), 1U);
    EXPECT_EQ(restyle->calls[0].second, LoopStyle::Pingpong);
    EXPECT_EQ(state->clipShelf().restyleStageLabel("CLIP-A"),
              QStringLiteral("Finishing the loop…"));
}

TEST_F(AppStateOperationsTest, RestylingTheLoopingClipReloadsItInTheCameraWhenDone) {
    ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    clip.loopStyle = "pingpong";
    ClipLibrary::save(clip);
    writeFile(*ThumbnailProvider::thumbnailURL("CLIP-A"), "jpeg");
    start();
    state->activateLoop(clip);
    const std::int64_t revision = state->activeClipRevision();
    advance(2s);

    state->clipShelf().restyle(clip, LoopStyle::Smooth);
    EXPECT_EQ(state->clipShelf().processingClipIds(), std::set<std::string>{"CLIP-A"});
    EXPECT_EQ(state->clipShelf().restyleStageLabel("CLIP-A"),
              QStringLiteral("Smoothing the loop with AI…"));
    ASSERT_EQ(restyle->calls.size(), 1U);
    forgetPosts();

    ClipMetadata restyled = clip;
    restyled.loopStyle = "smooth";
    restyled.hasLoopVariant = true;
    ClipLibrary::save(restyled);
    restyle->answer(mainQueue, restyled);
    settle();

    EXPECT_TRUE(state->clipShelf().processingClipIds().empty());
    EXPECT_TRUE(state->clipShelf().restyleStages().empty());
    EXPECT_EQ(listed("CLIP-A")->loopStyle, "smooth");
    EXPECT_FALSE(fs::exists(*ThumbnailProvider::thumbnailURL("CLIP-A")));
    EXPECT_EQ(state->activeClipRevision(), revision + 1);
    EXPECT_EQ(state->loopStartTime(), clock->now());
    EXPECT_EQ(SharedState::read().activeClipRevision, revision + 1);
    EXPECT_TRUE(statePosted());
    EXPECT_EQ(telemetry->events.back(), std::pair(QStringLiteral("clip_restyled"),
                                                  props({{"from", "pingpong"}, {"to", "smooth"}})));
}

TEST_F(AppStateOperationsTest, AFailedRestyleOnlyEndsTheProcessingMark) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    start();
    state->activateLoop(clip);
    state->clipShelf().restyle(clip, LoopStyle::SimulatedLag);
    EXPECT_EQ(state->clipShelf().restyleStageLabel("CLIP-A"),
              QStringLiteral("Finishing the loop…"));
    forgetPosts();
    telemetry->events.clear();

    restyle->answer(mainQueue, std::nullopt);
    settle();

    EXPECT_TRUE(state->clipShelf().processingClipIds().empty());
    EXPECT_TRUE(state->clipShelf().restyleStages().empty());
    EXPECT_EQ(state->activeClipRevision(), 0);
    EXPECT_FALSE(statePosted());
    EXPECT_TRUE(telemetry->events.empty());

    // The model gone before the answer: nothing runs.
    state->clipShelf().restyle(clip, LoopStyle::Smooth);
    state.reset();
    restyle->answer(mainQueue, std::nullopt);
    mainQueue.runDue();
}

// MARK: - Recording

TEST_F(AppStateOperationsTest, ArmedRecordingStartsOnTheFirstCleanImageUnlessDisarmed) {
    start();
    menu->open();
    settle();
    state->setRoute(MenuRoute::Record);

    state->armRecording();
    EXPECT_TRUE(state->armingRecording());
    EXPECT_TRUE(state->recorder().state().kind == Case::Ready);
    state->cancelRecording();
    EXPECT_FALSE(state->armingRecording());
    EXPECT_EQ(state->route(), MenuRoute::Home);
    becomeClean();
    EXPECT_TRUE(state->recorder().state().kind == Case::Ready) << "a disarmed start stays off";

    // Armed while not clean, then clean: the recording starts.
    state->setRoute(MenuRoute::Record);
    menu->close();
    menu->open();
    settle();
    ASSERT_FALSE(state->cameraSource().feedIsClean());
    state->armRecording();
    state->armRecording();  // armed already: nothing more
    becomeClean();
    EXPECT_FALSE(state->armingRecording());
    EXPECT_TRUE(state->recorder().state().kind == Case::Recording);

    state->cancelRecording();
    settle();
    EXPECT_TRUE(state->recorder().state().kind == Case::Ready);
    EXPECT_TRUE(ClipLibrary::all().empty()) << "a cancelled recording is discarded";
}

TEST_F(AppStateOperationsTest, LeavingTheRecordScreenDropsAnArmedStartButNotARecording) {
    struct Leave {
        const char* name;
        std::function<void(AppState&, test::FakeMenu&)> leave;
    };
    const Leave cases[] = {
        {"another route", [](AppState& s, test::FakeMenu&) { s.setRoute(MenuRoute::Library); }},
        {"the panel closes", [](AppState& s, test::FakeMenu&) { s.setMenuOpen(false); }},
        {"the panel closes through the menu", [](AppState&, test::FakeMenu& m) { m.close(); }},
    };
    start();
    for (const Leave& c : cases) {
        SCOPED_TRACE(c.name);
        menu->open();
        settle();
        state->setRoute(MenuRoute::Record);
        ASSERT_FALSE(state->cameraSource().feedIsClean());
        state->armRecording();
        ASSERT_TRUE(state->armingRecording());
        state->setRoute(MenuRoute::Record);  // staying on the screen keeps it
        EXPECT_TRUE(state->armingRecording());
        c.leave(*state, *menu);
        EXPECT_FALSE(state->armingRecording());
        menu->close();
        settle();
    }

    // A recording already running goes on when the screen goes.
    openWithCleanCamera();
    state->setRoute(MenuRoute::Record);
    state->armRecording();
    ASSERT_TRUE(state->recorder().state().kind == Case::Recording);
    state->setRoute(MenuRoute::Home);
    state->setMenuOpen(false);
    settle();
    EXPECT_TRUE(state->recorder().state().kind == Case::Recording);
    state->cancelRecording();
    settle();
    EXPECT_TRUE(state->recorder().state().kind == Case::Ready);
}

TEST_F(AppStateOperationsTest, ProcessingAndRecordedClipsAreMarkedByTheHandlers) {
    const ClipMetadata clip = storeLoopClip("CLIP-A", 6.0);
    start();
    state->setRoute(MenuRoute::Library);
    state->clipShelf().handleClipProcessing(clip);
    EXPECT_EQ(state->clipShelf().processingClipIds(), std::set<std::string>{"CLIP-A"});
    EXPECT_EQ(state->clipShelf().restyleStageLabel("CLIP-A"),
              QStringLiteral("Finishing the loop…"));
    state->clipShelf().restyle(clip, LoopStyle::Smooth);
    EXPECT_TRUE(restyle->calls.empty()) << "a processing clip is not restyled";

    ClipMetadata smooth = clip;
    smooth.loopStyle = "smooth";
    state->clipShelf().handleClipRecorded(smooth);
    EXPECT_TRUE(state->clipShelf().processingClipIds().empty());
    EXPECT_EQ(state->clipShelf().newClipIds(), std::set<std::string>{"CLIP-A"});
    EXPECT_EQ(state->route(), MenuRoute::Home);
    EXPECT_EQ(telemetry->events.back(),
              std::pair(QStringLiteral("clip_recorded"), props({{"style", "smooth"}})));

    state->activateLoop(clip);
    EXPECT_TRUE(state->clipShelf().newClipIds().empty()) << "a clip is new until it first loops";
}

// MARK: - LiveFX and settings

TEST_F(AppStateOperationsTest, LiveFXSettingsAreStoredAnnouncedAndCounted) {
    start();
    const auto suite = AppGroup::defaults();
    struct Step {
        const char* name;
        std::function<void()> act;
        LiveFXConfig expected;
        std::optional<TelemetryProperties> event;  // the last event, when one is sent
    };
    const std::vector<Step> steps{
        {"lag",
         [&] { state->liveFXSettings().setEffect(LiveFXEffect::Lag); },
         {LiveFXEffect::Lag, 0.5, false},
         props({{"effect", "lag"}})},
        {"intensity above 1",
         [&] { state->liveFXSettings().setIntensity(1.7); },
         {LiveFXEffect::Lag, 1.0, false},
         std::nullopt},
        {"intensity below 0",
         [&] { state->liveFXSettings().setIntensity(-0.2); },
         {LiveFXEffect::Lag, 0.0, false},
         std::nullopt},
        {"intensity NaN",
         [&] { state->liveFXSettings().setIntensity(std::nan("")); },
         {LiveFXEffect::Lag, 0.0, false},
         std::nullopt},
        {"cover on",
         [&] { state->liveFXSettings().setTransitionCover(true); },
         {LiveFXEffect::Lag, 0.0, true},
         props({{"on", "true"}})},
        {"off",
         [&] { state->liveFXSettings().setEffect(std::nullopt); },
         {std::nullopt, 0.0, true},
         props({{"effect", "off"}})},
        {"off again is written and announced again",
         [&] { state->liveFXSettings().setEffect(std::nullopt); },
         {std::nullopt, 0.0, true},
         props({{"effect", "off"}})},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        forgetPosts();
        telemetry->events.clear();
        step.act();
        EXPECT_EQ(state->liveFXSettings().liveFX(), step.expected);
        EXPECT_EQ(LiveFXConfig::load(suite.get()), step.expected);
        EXPECT_TRUE(liveFXPosted());
        ASSERT_EQ(telemetry->events.size(), step.event ? 1U : 0U);
        if (step.event) {
            EXPECT_EQ(telemetry->events[0].second, *step.event);
        }
    }
    EXPECT_FALSE(suite->contains(LiveFXConfig::Key::effect));
}

TEST_F(AppStateOperationsTest, CameraNameIsStoredSanitizedAndAnnouncedEitherWay) {
    start();
    const auto suite = AppGroup::defaults();
    const fs::path mark = postMark(DarwinNotifier::cameraNameChangedNotification());
    const std::vector<std::pair<QString, std::optional<std::string>>> names{
        {QStringLiteral("  Studio\tCam "), "Studio Cam"},
        {QStringLiteral("Velmora"), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
    };
    for (const auto& [typed, stored] : names) {
        SCOPED_TRACE(typed.toStdString());
        fs::remove(mark);
        state->liveFXSettings().setCameraName(typed);
        EXPECT_EQ(suite->stringValue(CameraNameConfig::Key::displayName), stored);
        EXPECT_TRUE(fs::exists(mark));
    }
}

TEST_F(AppStateOperationsTest, LoopStyleForNewRecordingsIsStoredAndHandedToTheRecorder) {
    const std::vector<std::pair<std::optional<std::string>, LoopStyle>> stored{
        {"freeze", LoopStyle::SimulatedLag}, {"lag", LoopStyle::SimulatedLag},
        {"smooth", LoopStyle::Smooth},       {"pingpong", LoopStyle::Pingpong},
        {"bounce", LoopStyle::Pingpong},     {std::nullopt, LoopStyle::Pingpong},
    };
    start();
    for (const auto& [text, style] : stored) {
        SCOPED_TRACE(text.value_or("none"));
        userDefaults->set(LiveFXSettings::kLoopStyleKey,
                          text ? nlohmann::json(*text) : nlohmann::json(nullptr));
        EXPECT_EQ(state->liveFXSettings().loopStyle(), style);
    }

    QSignalSpy changes(&state->liveFXSettings(), &LiveFXSettings::loopStyleChanged);
    state->liveFXSettings().setLoopStyle(LoopStyle::SimulatedLag);
    EXPECT_EQ(userDefaults->stringValue(LiveFXSettings::kLoopStyleKey), "lag");
    EXPECT_EQ(state->recorder().loopStyle(), LoopStyle::SimulatedLag);
    EXPECT_EQ(changes.count(), 1);
    state->liveFXSettings().setLoopStyle(LoopStyle::SimulatedLag);
    EXPECT_EQ(changes.count(), 1) << "announced only when it changed";
}

}  // namespace
}  // namespace velmora
