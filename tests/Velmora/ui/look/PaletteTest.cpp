/*
 * Checks the palette's fixed colour table in light and dark and its contrast-ratio function. Every
 * declared text-on-fill pair and every engine banner must reach 4.5:1 in both appearances. It also
 * checks how a portal preference and the window colour decide the scheme, the Palette object's
 * pinned and palette-following appearances, and its QML helpers.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>

#include "Velmora/core/screens/EngineBanner.h"
#include "Velmora/ui/look/ColorScheme.h"
#include "Velmora/ui/look/Palette.h"
#include "Velmora/ui/look/PaletteValues.h"

namespace velmora {
namespace {

struct Row {
    PaletteColor name;
    QRgb light;
    QRgb dark;
};

TEST(PaletteValuesTest, EveryNameHasItsLightAndDarkValue) {
    const Row rows[] = {
        {PaletteColor::Coral, 0xFF6B6B, 0xFF7A78},
        {PaletteColor::CoralWash, 0xFFF0EF, 0x3A2A2B},
        {PaletteColor::Mint, 0x2ED3A0, 0x3EE3B0},
        {PaletteColor::MintWash, 0xE4FAF3, 0x1E332C},
        {PaletteColor::TextPrimary, 0x1B1A1F, 0xF4F2F7},
        {PaletteColor::TextSecondary, 0x6E6C78, 0xA7A4B0},
        {PaletteColor::TextTertiary, 0x9C99A6, 0x817E8A},
        {PaletteColor::Fill, 0xE7E5EC, 0x34323B},
        {PaletteColor::PanelBackground, 0xF7F5F2, 0x201F25},
        {PaletteColor::Canvas, 0xF7F5F2, 0x201F25},
        {PaletteColor::Surface, 0xFFFFFF, 0x2A2930},
        {PaletteColor::Border, 0xE7E5EC, 0x34323B},
        {PaletteColor::Success, 0x30C46B, 0x42D67E},
        {PaletteColor::Warning, 0xFFB020, 0xFFC04D},
        {PaletteColor::Danger, 0xE5484D, 0xF26669},
        {PaletteColor::CoralInk, 0xC22F2C, 0xFF7A78},
        {PaletteColor::MintInk, 0x0B7D5D, 0x3EE3B0},
        {PaletteColor::SuccessInk, 0x15753A, 0x42D67E},
        {PaletteColor::WarningInk, 0x9A5B00, 0xFFC04D},
        {PaletteColor::DangerInk, 0xC5303A, 0xF26669},
        {PaletteColor::CoralFill, 0xD63A37, 0xFF7A78},
        {PaletteColor::CoralFillPressed, 0xC22F2C, 0xF0514E},
        {PaletteColor::OnCoral, 0xFFFFFF, 0x1B1A1F},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.name));
        // QColor::fromRgb of a QRgb ignores the top byte, so expected colours are opaque; the
        // alpha check confirms the dark values are opaque too.
        EXPECT_EQ(paletteColor(row.name, false), QColor::fromRgb(row.light));
        EXPECT_EQ(paletteColor(row.name, true), QColor::fromRgb(row.dark));
        EXPECT_EQ(paletteColor(row.name, true).alpha(), 255);
    }
}

TEST(PaletteValuesTest, ContrastRatiosOfKnownPairs) {
    struct Case {
        QRgb a;
        QRgb b;
        double ratio;
    };
    // The cases fit a luminance ratio in which white over black gives (1+0.05)/(0+0.05) = 21 and
    // equal colours give 1, with the lighter colour always on top, whichever order the arguments
    // come in.
    const Case cases[] = {
        {0x000000, 0xFFFFFF, 21.0},
        {0xFFFFFF, 0x000000, 21.0},  // either order
        {0x777777, 0x777777, 1.0},
        {0xFFFFFF, 0x767676, 4.54},  // the lightest grey that small text may use on white
        {0xFFFFFF, 0xFF7A78, 2.52},  // white on the dark appearance's coral
        {0xFFFFFF, 0xFF6B6B, 2.78},  // white on the light appearance's coral
    };
    for (const Case& c : cases) {
        // A tolerance of 0.01 matches the expected values given to two decimals.
        EXPECT_NEAR(contrastRatio(QColor::fromRgb(c.a), QColor::fromRgb(c.b)), c.ratio, 0.01)
            << std::hex << c.a << " on " << c.b;
    }
}

TEST(PaletteValuesTest, EveryTextOnFillPairReadsInBothAppearances) {
    bool textOnCoral = false;
    for (const TextOnFill& pair : textOnFillPairs()) {
        // Records whether the coral capsule pair is declared at all; without this check, dropping
        // that pair would still let the loop pass.
        textOnCoral |= pair.text == PaletteColor::OnCoral && pair.fill == PaletteColor::CoralFill;
        for (const bool dark : {false, true}) {
            EXPECT_GE(contrastRatio(paletteColor(pair.text, dark), paletteColor(pair.fill, dark)),
                      4.5)
                << static_cast<int>(pair.text) << " on " << static_cast<int>(pair.fill)
                << (dark ? " dark" : " light");
        }
    }
    EXPECT_TRUE(textOnCoral) << "the coral capsules' text has its pair";
}

// Home's engine banner draws its text on a wash of its colour (14 % over the panel).
TEST(PaletteValuesTest, EveryEngineBannerReadsOnItsWash) {
    constexpr double kWash = 0.14;
    // A plain per-channel blend. For example, with alpha 0.14, a channel of 1.0 over 0.0 becomes
    // 0.14.
    const auto blend = [](const QColor& top, const QColor& base, double alpha) {
        return QColor::fromRgbF(top.redF() * alpha + base.redF() * (1 - alpha),
                                top.greenF() * alpha + base.greenF() * (1 - alpha),
                                top.blueF() * alpha + base.blueF() * (1 - alpha));
    };
    for (const EngineState state : {EngineState::UpdatePending, EngineState::UpdatePendingUrgent,
                                    EngineState::RestartNeeded, EngineState::Updating}) {
        for (const bool occupied : {false, true}) {
            // Each of the four states, occupied or not, must produce a banner, so none is skipped
            // silently.
            const EngineBanner banner = EngineBanner::forState(state, occupied, true);
            ASSERT_NE(banner.kind, EngineBanner::Kind::None);
            for (const bool dark : {false, true}) {
                const QColor wash = blend(paletteColor(banner.color, dark),
                                          paletteColor(PaletteColor::PanelBackground, dark), kWash);
                // The banner's ink is measured against the wash, not against the banner colour
                // itself.
                EXPECT_GE(contrastRatio(paletteColor(banner.ink(), dark), wash), 4.5)
                    << banner.text.toStdString() << (dark ? " dark" : " light");
            }
        }
    }
}

TEST(ColorSchemeTest, PortalPreferenceFirstThenTheWindowColour) {
    const QColor lightWindow(0xEF, 0xEF, 0xEF);
    const QColor darkWindow(0x2A, 0x2A, 0x2E);
    struct Case {
        std::optional<quint32> portal;
        QColor window;
        ColorScheme expected;
    };
    // Portal values 1 and 2 win over the window colour. A value of 0, no portal, and unknown
    // values such as 7 all fall back to the window colour.
    const Case cases[] = {
        {1U, lightWindow, ColorScheme::Dark},  // prefers dark
        {2U, darkWindow, ColorScheme::Light},  // prefers light
        {0U, darkWindow, ColorScheme::Dark},   // no preference: the palette decides
        {0U, lightWindow, ColorScheme::Light},
        {std::nullopt, darkWindow, ColorScheme::Dark},  // no portal
        {std::nullopt, lightWindow, ColorScheme::Light},
        {7U, darkWindow, ColorScheme::Dark},  // unknown value: as no preference
    };
    for (const Case& c : cases) {
        EXPECT_EQ(colorSchemeFor(c.portal, c.window), c.expected);
    }
}

TEST(PaletteTest, PinnedAppearanceSwitchesEveryColourAndSignalsOnce) {
    Palette palette;
    // Pinned to Light before the spy starts, so only later switches are counted.
    palette.setAppearance(Palette::Appearance::Light);
    QSignalSpy changed(&palette, &Palette::schemeChanged);
    EXPECT_FALSE(palette.dark());
    EXPECT_EQ(palette.coral(), QColor::fromRgb(0xFF6B6B));

    palette.setAppearance(Palette::Appearance::Dark);
    EXPECT_TRUE(palette.dark());
    EXPECT_EQ(palette.coral(), QColor::fromRgb(0xFF7A78));
    EXPECT_EQ(palette.onCoral(), QColor::fromRgb(0x1B1A1F));
    // Setting Dark again emits nothing, leaving the one signal from the switch.
    palette.setAppearance(Palette::Appearance::Dark);
    EXPECT_EQ(changed.count(), 1);
}

TEST(PaletteTest, FollowsTheApplicationPaletteWithoutAPortal) {
    const QPalette original = QGuiApplication::palette();
    // With no portal, it follows the application palette's window colour.
    Palette palette(nullptr);
    QSignalSpy changed(&palette, &Palette::schemeChanged);
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x24));
    QGuiApplication::setPalette(dark);
    // Lets the palette change reach Palette before the checks.
    QCoreApplication::processEvents();
    EXPECT_TRUE(palette.dark());
    EXPECT_EQ(palette.textPrimary(), QColor::fromRgb(0xF4F2F7));
    // At least one; a single palette change may signal more than once.
    EXPECT_GE(changed.count(), 1);
    // Restores the global palette, so later tests in the process start with the light one.
    QGuiApplication::setPalette(original);
    QCoreApplication::processEvents();
    EXPECT_FALSE(palette.dark());
}

TEST(PaletteTest, ResolveAndAlphaForQml) {
    Palette palette;
    // resolve takes the enum as an int plus a dark flag and answers the same as paletteColor.
    EXPECT_EQ(palette.resolve(static_cast<int>(PaletteColor::MintInk), false),
              QColor::fromRgb(0x0B7D5D));
    EXPECT_EQ(palette.resolve(static_cast<int>(PaletteColor::MintInk), true),
              QColor::fromRgb(0x3EE3B0));
    // alpha changes only the opacity; the RGB stays the same, checked below.
    const QColor faded = palette.alpha(QColor::fromRgb(0xFF6B6B), 0.14);
    EXPECT_NEAR(faded.alphaF(), 0.14, 0.005);
    EXPECT_EQ(faded.rgb(), QColor::fromRgb(0xFF6B6B).rgb());
}

}  // namespace
}  // namespace velmora
