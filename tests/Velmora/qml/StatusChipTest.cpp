/*
 * Tests StatusChip when it is built from QML with Styles.mode(...). For each AppMode it checks the
 * symbol glyph, the label, the ink and tint colours, the font, the accessible name and the height,
 * in both appearances. A second test checks that a chip already shown recolours when the
 * appearance switches. PulseTest installs a ManualAnimationDriver, so animation time moves only
 * through advanceBy and the symbol's opacity can be sampled at exact milliseconds.
 */
#include "Velmora/ui/look/PaletteValues.h"
#include "tests/Velmora/qml/QmlHarness.h"

namespace velmora::test {
namespace {

class StatusChipTest : public QmlTest {};

// fromUcs4 takes a full code point, so glyphs above the range a single QChar can hold still come
// out as one character.
QString glyph(char32_t codePoint) {
    return QString::fromUcs4(&codePoint, 1);
}

TEST_F(StatusChipTest, EachModeDrawsItsSymbolLabelAndColoursInBothAppearances) {
    // One row per mode: the palette roles for the capsule tint and the text ink, the expected
    // symbol code point and the label text.
    struct Case {
        const char* mode;
        PaletteColor tint;
        PaletteColor ink;
        char32_t symbol;
        const char* label;
    };
    const Case cases[] = {
        {"AppMode.Idle", PaletteColor::TextSecondary, PaletteColor::TextSecondary, 0xEF44, "Idle"},
        {"AppMode.Live", PaletteColor::Mint, PaletteColor::MintInk, 0xE51E, "Live"},
        {"AppMode.Loop", PaletteColor::Coral, PaletteColor::CoralInk, 0xE040, "Looping"},
    };
    for (const bool dark : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.mode) + (dark ? " dark" : " light"));
            // The appearance is set before each load, so every chip is built under the appearance
            // being checked.
            palette()->setAppearance(dark ? Palette::Appearance::Dark : Palette::Appearance::Light);
            QQuickItem* chip = load(
                QStringLiteral("StatusChip { style: Styles.mode(%1) }").arg(QLatin1String(c.mode)));
            ASSERT_NE(chip, nullptr);
            const QColor tint = paletteColor(c.tint, dark);
            const QColor ink = paletteColor(c.ink, dark);
            auto* symbol = child(chip, "chipSymbol");
            auto* label = child(chip, "chipLabel");
            EXPECT_EQ(symbol->property("text").toString(), glyph(c.symbol));
            EXPECT_EQ(label->property("text").toString(), QLatin1String(c.label));
            EXPECT_EQ(symbol->property("color").value<QColor>(), ink);
            EXPECT_EQ(label->property("color").value<QColor>(), ink);
            const QColor capsule = chip->property("color").value<QColor>();
            // The capsule uses the tint's RGB at about 14 % alpha; rgb() drops the alpha, so
            // colour and alpha are compared separately.
            EXPECT_EQ(capsule.rgb(), tint.rgb());
            EXPECT_NEAR(capsule.alphaF(), 0.14, 0.005);
            EXPECT_EQ(symbol->opacity(), 1.0);
            EXPECT_EQ(label->property("font").value<QFont>().pixelSize(), 12);
            EXPECT_EQ(label->property("font").value<QFont>().weight(), QFont::DemiBold);
            EXPECT_EQ(accessibleName(chip), QLatin1String(c.label));
            // The height is the taller of label and symbol plus 10 px of padding in total.
            EXPECT_EQ(chip->implicitHeight(),
                      std::max(label->implicitHeight(), symbol->implicitHeight()) + 10);
        }
    }
}

TEST_F(StatusChipTest, AShownChipFollowsAnAppearanceSwitch) {
    palette()->setAppearance(Palette::Appearance::Light);
    QQuickItem* chip = load(QStringLiteral("StatusChip { style: Styles.mode(AppMode.Loop) }"));
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(child(chip, "chipLabel")->property("color").value<QColor>(), QColor(0xC22F2C));
    // The chip is not reloaded after the switch, so the new colours can only come from bindings
    // that follow the palette.
    palette()->setAppearance(Palette::Appearance::Dark);
    EXPECT_EQ(child(chip, "chipLabel")->property("color").value<QColor>(), QColor(0xFF7A78));
    // In the dark appearance, the capsule's RGB equals the label's ink colour.
    EXPECT_EQ(chip->property("color").value<QColor>().rgb(), QColor(0xFF7A78).rgb());
}

class PulseTest : public QmlTest {
protected:
    // The driver is installed after the base setup and removed before the base teardown, so
    // animations stand still except when advanceBy moves them.
    void SetUp() override {
        QmlTest::SetUp();
        driver_.install();
    }
    void TearDown() override {
        driver_.uninstall();
        QmlTest::TearDown();
    }
    ManualAnimationDriver driver_;
};

TEST_F(PulseTest, APulsingChipFadesItsSymbolTo35PercentAndBackEvery1700Ms) {
    QQuickItem* chip =
        load(QStringLiteral("StatusChip { style: Styles.mode(AppMode.Live); pulsing: true }"));
    ASSERT_NE(chip, nullptr);
    auto* symbol = child(chip, "chipSymbol");
    auto* label = child(chip, "chipLabel");
    // One full 1700 ms cycle plus half of the next. The opacity falls from 1.0 to 0.35 at 850 ms
    // and climbs back to 1.0. The quarter points read 0.675, midway between 1.0 and 0.35, and 2550
    // ms is the low point of the second cycle.
    const std::pair<int, double> samples[] = {{0, 1.0},      {425, 0.675}, {850, 0.35},
                                              {1275, 0.675}, {1700, 1.0},  {2550, 0.35}};
    int at = 0;
    for (const auto& [ms, opacity] : samples) {
        // Time moves in 5 ms steps up to each sample, and every sample time is a multiple of 5, so
        // each one is hit exactly.
        while (at < ms) {
            driver_.advanceBy(5);
            at += 5;
        }
        EXPECT_NEAR(symbol->opacity(), opacity, 0.03) << "at " << ms << " ms";
        EXPECT_EQ(label->opacity(), 1.0);
    }
    // Pulsing switched off: the symbol is fully opaque at once.
    chip->setProperty("pulsing", false);
    // No time is advanced here, so the return to full opacity must follow from the property change
    // alone.
    EXPECT_EQ(symbol->opacity(), 1.0);
}

TEST_F(PulseTest, APulseAskedForAfterTheChipAppearedDoesNotStart) {
    QQuickItem* chip = load(QStringLiteral("StatusChip { style: Styles.mode(AppMode.Live) }"));
    ASSERT_NE(chip, nullptr);
    // pulsing is set only after the chip loaded; the symbol must stay fully opaque through 900 ms,
    // past the 850 ms low point that a running pulse would reach.
    chip->setProperty("pulsing", true);
    auto* symbol = child(chip, "chipSymbol");
    for (int ms = 0; ms < 900; ms += 10) {
        driver_.advanceBy(10);
        EXPECT_EQ(symbol->opacity(), 1.0);
    }
}

}  // namespace
}  // namespace velmora::test
