/*
 * Checks the SettingsTexts functions that turn settings values into screen text. It covers
 * percentages, loop-style descriptions, the live-effects caption, the version line and the
 * camera-name draft. It also checks the test that decides whether a website address may open. Most
 * tests run a table of inputs, and longer texts are compared only by their leading part.
 */
#include "Velmora/core/settings/SettingsTexts.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmora {
namespace {

// The fraction is scaled by 100 and rounded half away from zero, so 0.125 becomes 12.5 and shows
// 13%, and 0.005 becomes 0.5 and shows 1%. NaN shows 0%.
TEST(SettingsTexts, PercentagesRoundHalvesAwayFromZero) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0%"},   {0.05, "5%"},
        {0.4, "40%"},  {0.125, "13%"},
        {0.005, "1%"}, {0.994, "99%"},
        {1.0, "100%"}, {std::numeric_limits<double>::quiet_NaN(), "0%"},
    };
    for (const auto& [fraction, text] : cases) {
        EXPECT_EQ(SettingsTexts::percentText(fraction), QString::fromUtf8(text)) << fraction;
    }
}

TEST(SettingsTexts, LoopStyleDescriptions) {
    EXPECT_TRUE(SettingsTexts::loopStyleDescription(LoopStyle::Pingpong)
                    .startsWith(QStringLiteral("Plays forward then reverse")));
    EXPECT_TRUE(SettingsTexts::loopStyleDescription(LoopStyle::SimulatedLag)
                    .startsWith(QStringLiteral("Plays your clip with random freezes")));
    EXPECT_TRUE(SettingsTexts::loopStyleDescription(LoopStyle::Smooth)
                    .startsWith(QStringLiteral("Synthesizes in-between frames")));
}

// With the first flag true the caption is the effects text. With it false, the second flag picks
// between the restart text and the update-needed text.
TEST(SettingsTexts, LiveEffectsCaptionFollowsSupportThenRestart) {
    const QString chips = SettingsTexts::liveEffectsCaption(true, true);
    EXPECT_TRUE(chips.startsWith(QStringLiteral("Effects apply to your live camera")));
    EXPECT_EQ(
        SettingsTexts::liveEffectsCaption(false, true),
        QStringLiteral(
            "Live effects arrive with the camera update. Restart your computer to finish it."));
    EXPECT_TRUE(SettingsTexts::liveEffectsCaption(false, false)
                    .startsWith(QStringLiteral("Live effects need the newest camera engine.")));
}

// Each part falls back on its own: a missing short version shows as 1.0 and a missing build as 0,
// whatever the other part holds.
TEST(SettingsTexts, VersionLineFallsBackPerPart) {
    using V = std::optional<std::string>;
    const struct {
        V shortVersion;
        V build;
        const char* line;
    } cases[] = {
        {"1.4", "27", "Version 1.4 (27)"},
        {"1.4", std::nullopt, "Version 1.4 (0)"},
        {std::nullopt, "27", "Version 1.0 (27)"},
        {std::nullopt, std::nullopt, "Version 1.0 (0)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SettingsTexts::versionLine(c.shortVersion, c.build), QString::fromUtf8(c.line));
    }
}

// Only the exact default name gives an empty draft. The match is case-sensitive, so the lower-case
// name is kept as typed.
TEST(SettingsTexts, CameraNameDraftHidesOnlyTheDefault) {
    EXPECT_EQ(SettingsTexts::cameraNameDraft(QStringLiteral("Velmora")), QString());
    EXPECT_EQ(SettingsTexts::cameraNameDraft(QStringLiteral("Desk cam")),
              QStringLiteral("Desk cam"));
    EXPECT_EQ(SettingsTexts::cameraNameDraft(QStringLiteral("velmora")), QStringLiteral("velmora"));
}

// Only https with a non-empty host gives a URL. Plain http, file and script schemes, an empty
// host, an empty string and a bare host name all give nothing.
TEST(SettingsTexts, OnlySecureWebAddressesWithAHostOpen) {
    const std::pair<const char*, bool> cases[] = {
        {"https://velmora.app", true},
        {"https://velmora.app/help", true},
        {"http://velmora.app", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"", false},
        {"velmora.app", false},
    };
    for (const auto& [address, usable] : cases) {
        const auto url = SettingsTexts::websiteUrl(QString::fromUtf8(address));
        EXPECT_EQ(url.has_value(), usable) << address;
    }
    // The parsed URL keeps its host, so the caller can open it as returned.
    EXPECT_EQ(SettingsTexts::websiteUrl(QStringLiteral("https://velmora.app"))->host(),
              QStringLiteral("velmora.app"));
}

}  // namespace
}  // namespace velmora
