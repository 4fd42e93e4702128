/*
 * Drives AppState through its recording, LiveFX and camera-name operations on the
 * AppStateOperationsTest fixture. The fixture supplies a started app, a panel watcher and helpers
 * that settle queued work and make the camera feed clean. The recording tests check three things:
 * arming waits for the first clean image, cancelling or leaving the Record screen drops a pending
 * arm, and a recording already running survives the screen going away. The settings tests call
 * each setter and read the result back from the model, from the shared app-group defaults, and
 * from the posted notifications and telemetry events.
 */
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

// MARK: - Recording

TEST_F(AppStateOperationsTest, ArmedRecordingStartsOnTheFirstCleanImageUnlessDisarmed) {
    // Starts with the panel open but the camera feed not yet clean, so the arm below can only
    // wait.
    start();
    menu->open();
    settle();
    state->panel().setRoute(MenuRoute::Record);

    // Arming while the feed is not clean only sets the arming flag, and the recorder stays Ready.
    // Cancel then clears the flag and sends the panel back to Home, and a clean image arriving
    // afterwards starts nothing.
    state->recording().arm();
    EXPECT_TRUE(state->recording().arming());
    EXPECT_TRUE(state->recorder().state().kind == Case::Ready);
    state->recording().cancel();
    EXPECT_FALSE(state->recording().arming());
    EXPECT_EQ(state->panel().route(), MenuRoute::Home);
    becomeClean();
    EXPECT_TRUE(state->recorder().state().kind == Case::Ready) << "a disarmed start stays off";

    // Armed while not clean, then clean: the recording starts.
    state->panel().setRoute(MenuRoute::Record);
    // Closing and reopening the panel leaves the feed not clean again, which the assert checks, so
    // the next arm has to wait for becomeClean.
    menu->close();
    settle();
    menu->open();
    settle();
    ASSERT_FALSE(state->cameraSource().feedIsClean());
    state->recording().arm();
    state->recording().arm();  // armed already: nothing more
    // The first clean image both starts the recording and clears the arming flag.
    becomeClean();
    EXPECT_FALSE(state->recording().arming());
    EXPECT_TRUE(state->recorder().state().kind == Case::Recording);

    // Cancelling a running recording returns the recorder to Ready after settling and leaves no
    // clip in the library.
    state->recording().cancel();
    settle();
    EXPECT_TRUE(state->recorder().state().kind == Case::Ready);
    EXPECT_TRUE(ClipLibrary::all().empty()) << "a cancelled recording is discarded";
}

TEST_F(AppStateOperationsTest, LeavingTheRecordScreenDropsAnArmedStartButNotARecording) {
    // Each case is one way of leaving the Record screen while a start is armed, and every one must
    // clear the arming flag.
    struct Leave {
        const char* name;
        std::function<void(AppState&, test::PanelWatch&)> leave;
    };
    const Leave cases[] = {
        {"another route",
         [](AppState& s, test::PanelWatch&) { s.panel().setRoute(MenuRoute::Library); }},
        {"the panel closes", [](AppState& s, test::PanelWatch&) { s.panel().setMenuOpen(false); }},
        {"the panel closes through the menu", [](AppState&, test::PanelWatch& m) { m.close(); }},
    };
    start();
    // Each pass reopens the panel and closes it again at the end, so every case begins on a feed
    // that is not clean.
    for (const Leave& c : cases) {
        SCOPED_TRACE(c.name);
        menu->open();
        settle();
        state->panel().setRoute(MenuRoute::Record);
        ASSERT_FALSE(state->cameraSource().feedIsClean());
        state->recording().arm();
        ASSERT_TRUE(state->recording().arming());
        state->panel().setRoute(MenuRoute::Record);  // staying on the screen keeps it
        EXPECT_TRUE(state->recording().arming());
        c.leave(*state, *menu);
        EXPECT_FALSE(state->recording().arming());
        menu->close();
        settle();
    }

    // A recording already running goes on when the screen goes.
    openWithCleanCamera();
    // With the camera already clean, arming starts the recording at once instead of waiting.
    state->panel().setRoute(MenuRoute::Record);
    state->recording().arm();
    ASSERT_TRUE(state->recorder().state().kind == Case::Recording);
    state->panel().setRoute(MenuRoute::Home);
    state->panel().setMenuOpen(false);
    settle();
    EXPECT_TRUE(state->recorder().state().kind == Case::Recording);
    state->recording().cancel();
    settle();
    EXPECT_TRUE(state->recorder().state().kind == Case::Ready);
}

// MARK: - LiveFX and settings

TEST_F(AppStateOperationsTest, LiveFXSettingsAreStoredAnnouncedAndCounted) {
    start();
    const auto suite = AppGroup::defaults();
    // Each step's expected config is checked both in the model and as reloaded from the shared
    // defaults; event holds the telemetry properties when the step must send exactly one event.
    struct Step {
        const char* name;
        std::function<void()> act;
        LiveFXConfig expected;
        std::optional<TelemetryProperties> event;  // the last event, when one is sent
    };
    // Intensity is clamped into 0 to 1: 1.7 gives 1.0, -0.2 gives 0.0, and NaN leaves 0.0.
    // Intensity changes send no telemetry, while each effect or cover change sends one event.
    // Choosing off a second time is still written and announced.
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
        // Clears posts and events first so each step is judged only by what its own action caused.
        forgetPosts();
        telemetry->events.clear();
        step.act();
        EXPECT_EQ(state->liveFXSettings().liveFX(), step.expected);
        EXPECT_EQ(LiveFXConfig::load(suite.get()), step.expected);
        // Every step posts the LiveFX notification, the clamped intensity steps included.
        EXPECT_TRUE(liveFXPosted());
        ASSERT_EQ(telemetry->events.size(), step.event ? 1U : 0U);
        if (step.event) {
            EXPECT_EQ(telemetry->events[0].second, *step.event);
        }
    }
    // With the effect off, the effect key is absent from the shared defaults rather than stored.
    EXPECT_FALSE(suite->contains(LiveFXConfig::Key::effect));
}

TEST_F(AppStateOperationsTest, CameraNameIsStoredSanitizedAndAnnouncedEitherWay) {
    start();
    const auto suite = AppGroup::defaults();
    // The marker file is removed before each name and must exist afterwards, so every call posts
    // the camera-name notification, even when nothing is stored.
    const fs::path mark = postMark(DarwinNotifier::cameraNameChangedNotification());
    // Surrounding blanks are trimmed and the inner tab becomes one space; the app's own name and
    // an all-blank name leave no display name stored.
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
    // Stored text maps to a style through aliases: freeze and lag both read as SimulatedLag,
    // bounce and pingpong both read as Pingpong, and no value falls back to Pingpong.
    const std::vector<std::pair<std::optional<std::string>, LoopStyle>> stored{
        {"freeze", LoopStyle::SimulatedLag}, {"lag", LoopStyle::SimulatedLag},
        {"smooth", LoopStyle::Smooth},       {"pingpong", LoopStyle::Pingpong},
        {"bounce", LoopStyle::Pingpong},     {std::nullopt, LoopStyle::Pingpong},
    };
    start();
    for (const auto& [text, style] : stored) {
        SCOPED_TRACE(text.value_or("none"));
        // The value goes straight into user defaults, as JSON null for the missing case, and
        // loopStyle reads it back without a restart.
        userDefaults->set(LiveFXSettings::kLoopStyleKey,
                          text ? nlohmann::json(*text) : nlohmann::json(nullptr));
        EXPECT_EQ(state->liveFXSettings().loopStyle(), style);
    }

    QSignalSpy changes(&state->liveFXSettings(), &LiveFXSettings::loopStyleChanged);
    // Setting a style stores its text form, lag for SimulatedLag, and hands the style to the
    // recorder at once.
    state->liveFXSettings().setLoopStyle(LoopStyle::SimulatedLag);
    EXPECT_EQ(userDefaults->stringValue(LiveFXSettings::kLoopStyleKey), "lag");
    EXPECT_EQ(state->recorder().loopStyle(), LoopStyle::SimulatedLag);
    EXPECT_EQ(changes.count(), 1);
    // Repeating the same style emits no change.
    state->liveFXSettings().setLoopStyle(LoopStyle::SimulatedLag);
    EXPECT_EQ(changes.count(), 1) << "announced only when it changed";
}

}  // namespace
}  // namespace velmora
