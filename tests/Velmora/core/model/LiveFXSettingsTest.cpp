/*
 * Tests LiveFXSettings over the same app model fixture. Covered are the loop style read from the
 * program's defaults and handed to the recorder, the cleanup at creation of a stored effect that
 * is no known effect, and signals that fire only on real changes. Also covered are LiveFX values
 * written to the app group defaults with clamping, posts and telemetry, and the camera name stored
 * sanitized with a notification on every set. Loops that call make() reset state at the end of
 * each case, so every creation reads the values that case stored.
 */
#include "Velmora/core/model/LiveFXSettings.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VelmoraShared/CameraNameConfig.h"
#include "VelmoraShared/LiveFXConfig.h"
#include "tests/Velmora/core/model/AppStateFixture.h"

namespace velmora {
namespace {

using namespace apptest;

using LiveFXSettingsTest = AppStateOperationsTest;

TEST_F(LiveFXSettingsTest, CreationGivesTheRecorderTheStoredLoopStyle) {
    // A missing or unrecognised text falls back to Pingpong, and both "lag" and "freeze" read as
    // SimulatedLag.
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

TEST_F(LiveFXSettingsTest, CreationRemovesAStoredEffectThatIsNoEffectAndAnnouncesIt) {
    struct Case {
        const char* name;
        nlohmann::json stored;
        bool removed;
    };
    // "Lag" is removed because the match is case sensitive. A non-string value such as 5 is left
    // in place.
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
        // Only a removal posts the LiveFX notification, and it never posts the app state.
        EXPECT_EQ(liveFXPosted(), c.removed);
        // The model's LiveFX value equals what LiveFXConfig::load reads from the defaults after
        // the cleanup.
        EXPECT_EQ(state->liveFXSettings().liveFX(), LiveFXConfig::load(AppGroup::defaults().get()));
        EXPECT_FALSE(statePosted());
        state.reset();
    }
}

TEST_F(LiveFXSettingsTest, PropertiesSignalOnlyRealChanges) {
    start();
    LiveFXSettings& fx = state->liveFXSettings();
    QSignalSpy effect(&fx, &LiveFXSettings::effectChanged);
    QSignalSpy intensity(&fx, &LiveFXSettings::intensityChanged);
    QSignalSpy cover(&fx, &LiveFXSettings::transitionCoverChanged);

    // Changing the intensity signals only intensityChanged. Setting the same value again signals
    // nothing.
    fx.setIntensity(0.7);
    EXPECT_EQ(intensity.count(), 1);
    EXPECT_EQ(effect.count(), 0) << "another LiveFX field changed, not the effect";
    EXPECT_EQ(cover.count(), 0);
    fx.setIntensity(0.7);
    EXPECT_EQ(intensity.count(), 1);
    fx.setEffect(LiveFXChoice::Lag);
    EXPECT_EQ(effect.count(), 1);
    EXPECT_EQ(intensity.count(), 1);
}

TEST_F(LiveFXSettingsTest, LiveFXSettingsAreStoredAnnouncedAndCounted) {
    start();
    const auto suite = AppGroup::defaults();
    struct Step {
        const char* name;
        std::function<void()> act;
        LiveFXConfig expected;
        std::optional<TelemetryProperties> event;  // the last event, when one is sent
    };
    // The steps run in order, each on the config the step before left. The expected triple gives
    // the effect, the intensity and the cover switch as the third value.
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
        // Each step sends exactly one telemetry event, or none when step.event is empty.
        ASSERT_EQ(telemetry->events.size(), step.event ? 1U : 0U);
        if (step.event) {
            EXPECT_EQ(telemetry->events[0].second, *step.event);
        }
    }
    // With the effect off, no effect key is left in the app group defaults.
    EXPECT_FALSE(suite->contains(LiveFXConfig::Key::effect));
}

TEST_F(LiveFXSettingsTest, CameraNameIsStoredSanitizedAndAnnouncedEitherWay) {
    start();
    const auto suite = AppGroup::defaults();
    // The mark file appears when the camera name notification is posted, and it is removed before
    // each name so every set must post again.
    const fs::path mark = postMark(DarwinNotifier::cameraNameChangedNotification());
    // Surrounding white space is trimmed and the tab becomes a space. "Velmora" and a blank name
    // both leave no stored display name, yet all three post the notification.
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

TEST_F(LiveFXSettingsTest, LoopStyleForNewRecordingsIsStoredAndHandedToTheRecorder) {
    const std::vector<std::pair<std::optional<std::string>, LoopStyle>> stored{
        {"freeze", LoopStyle::SimulatedLag}, {"lag", LoopStyle::SimulatedLag},
        {"smooth", LoopStyle::Smooth},       {"pingpong", LoopStyle::Pingpong},
        {"bounce", LoopStyle::Pingpong},     {std::nullopt, LoopStyle::Pingpong},
    };
    start();
    // loopStyle() reads the key on each call, so changes made after start are seen without a
    // rebuild. A JSON null counts as missing and gives Pingpong.
    for (const auto& [text, style] : stored) {
        SCOPED_TRACE(text.value_or("none"));
        userDefaults->set(LiveFXSettings::kLoopStyleKey,
                          text ? nlohmann::json(*text) : nlohmann::json(nullptr));
        EXPECT_EQ(state->liveFXSettings().loopStyle(), style);
    }

    QSignalSpy changes(&state->liveFXSettings(), &LiveFXSettings::loopStyleChanged);
    // Setting stores the style's text, "lag" here, and hands the style to the recorder. A repeat
    // set signals nothing.
    state->liveFXSettings().setLoopStyle(LoopStyle::SimulatedLag);
    EXPECT_EQ(userDefaults->stringValue(LiveFXSettings::kLoopStyleKey), "lag");
    EXPECT_EQ(state->recorder().loopStyle(), LoopStyle::SimulatedLag);
    EXPECT_EQ(changes.count(), 1);
    state->liveFXSettings().setLoopStyle(LoopStyle::SimulatedLag);
    EXPECT_EQ(changes.count(), 1) << "announced only when it changed";
}

}  // namespace
}  // namespace velmora
