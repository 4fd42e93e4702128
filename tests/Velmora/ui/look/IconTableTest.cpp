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
        {"wifi.exclamationmark", 0xF066},
        {"arrow.uturn.backward", 0xE166},
        {"chevron.left", 0xE5CB},
    };
    for (const auto& [name, codePoint] : rows) {
        EXPECT_EQ(iconCodePoint(QString::fromLatin1(name)), codePoint) << name;
    }
}

TEST(IconTableTest, UnknownNamesHaveNoGlyph) {
    EXPECT_EQ(iconCodePoint(QStringLiteral("no.such.symbol")), std::nullopt);
    EXPECT_EQ(iconCodePoint(QString()), std::nullopt);
    EXPECT_EQ(iconCodePoint(QStringLiteral("Repeat")), std::nullopt);
}

TEST(IconTableTest, TheIconFontDrawsEveryGlyphAndThePlaceholder) {
    const QString path = QStringLiteral(
        "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
    QRawFont font(path, 16);
    if (!font.isValid()) {
        if (qEnvironmentVariable("CI") == QLatin1String("true")) {
            FAIL() << "the icon font is missing";
        }
        GTEST_SKIP() << "fonts-material-design-icons-iconfont is not installed";
    }
    for (const char* name :
         {"circle", "circle.fill", "moon.zzz.fill", "dot.radiowaves.left.and.right", "repeat",
          "timer", "camera.aperture", "snowflake", "wifi.exclamationmark", "arrow.uturn.backward",
          "chevron.left"}) {
        EXPECT_TRUE(font.supportsCharacter(*iconCodePoint(QString::fromLatin1(name)))) << name;
    }
    EXPECT_TRUE(font.supportsCharacter(kMissingIconCodePoint));
}

}  // namespace
}  // namespace velmora
