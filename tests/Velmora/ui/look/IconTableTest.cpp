/*
 * Checks iconGlyph's lookup from symbol name to code point. Known names map to exact code points,
 * while unknown, empty and differently cased names give nothing. When the icon font is installed,
 * it must have a glyph for every listed name, its badge if any, and the placeholder.
 */
#include <gtest/gtest.h>

#include <QRawFont>

#include "Velmora/ui/look/IconTable.h"

namespace velmora {
namespace {

TEST(IconTableTest, SymbolNamesMapToTheirGlyphs) {
    const std::pair<const char*, char32_t> rows[] = {
        {"circle", 0xE836},
        {"circle.fill", 0xEF4A},
        {"moon.zzz.fill", 0xEF44},
        {"dot.radiowaves.left.and.right", 0xE51E},
        {"repeat", 0xE040},
        {"timer", 0xE425},
        {"camera.aperture", 0xE3AF},
        {"snowflake", 0xEB3B},
        {"arrow.uturn.backward", 0xE166},
        {"chevron.left", 0xE5CB},
    };
    for (const auto& [name, codePoint] : rows) {
        // IconGlyph{codePoint} leaves the other members at their defaults, so these names must
        // also carry no badge.
        EXPECT_EQ(iconGlyph(QString::fromLatin1(name)), IconGlyph{codePoint}) << name;
    }
}

TEST(IconTableTest, UnknownNamesHaveNoGlyph) {
    EXPECT_EQ(iconGlyph(QStringLiteral("no.such.symbol")), std::nullopt);
    EXPECT_EQ(iconGlyph(QString()), std::nullopt);
    // Lookup is case-sensitive: a known name with a capital letter misses.
    EXPECT_EQ(iconGlyph(QStringLiteral("Repeat")), std::nullopt);
}

TEST(IconTableTest, TheIconFontDrawsEveryGlyphAndThePlaceholder) {
    const QString path = QStringLiteral(
        "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
    QRawFont font(path, 16);
    // Skipped when the font file is missing on a developer machine, but fails under CI, where it
    // must be installed.
    if (!font.isValid()) {
        if (qEnvironmentVariable("CI") == QLatin1String("true")) {
            FAIL() << "the icon font is missing";
        }
        GTEST_SKIP() << "fonts-material-design-icons-iconfont is not installed";
    }
    for (const char* name :
         {"circle", "circle.fill", "moon.zzz.fill", "dot.radiowaves.left.and.right", "repeat",
          "timer", "camera.aperture", "snowflake", "wifi.exclamationmark", "arrow.uturn.backward",
          "chevron.left", "repeat.circle.fill", "arrow.clockwise.circle.fill"}) {
        // The optional is dereferenced without a check, so every name in this list has to be in
        // the table.
        const IconGlyph glyph = *iconGlyph(QString::fromLatin1(name));
        EXPECT_TRUE(font.supportsCharacter(glyph.codePoint)) << name;
        // A badge of 0 means none; any other badge needs a glyph of its own.
        EXPECT_TRUE(glyph.badge == 0 || font.supportsCharacter(glyph.badge)) << name;
    }
    EXPECT_TRUE(font.supportsCharacter(kMissingIconCodePoint));
}

}  // namespace
}  // namespace velmora
