/*
 * Covers font lookup and the choice of font. FontAvailability wraps a lookup function and asks it
 * at most once per name, reusing the answer whether the face was found or not. A second test uses
 * the real system lookup and skips unless the packaged monospaced faces are installed or CI is
 * "true". typefaceFont() turns a face name, a pixel size and a flag into a QFont. With true it
 * uses the named face; with false it falls back to a system font whose weight and fixed pitch
 * follow the name.
 */
#include <gtest/gtest.h>

#include <QFontInfo>

#include "Velmora/ui/look/FontAvailability.h"
#include "Velmora/ui/look/TypefaceRule.h"

namespace velmora {
namespace {

TEST(FontAvailabilityTest, EachNameIsLookedUpOnceWhetherFoundOrNot) {
    QStringList asked;
    FontAvailability fonts([&](const QString& name) {
        asked << name;
        // Only this one name counts as found, so both the found path and the missing path are
        // exercised.
        return name == QLatin1String("JetBrainsMono-Bold");
    });
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(fonts.isAvailable(QStringLiteral("JetBrainsMono-Bold")));
        EXPECT_FALSE(fonts.isAvailable(QStringLiteral("CabinetGrotesk-Bold")));
    }
    // Three rounds of two queries each lead to just two lookups, in the order the names were first
    // asked.
    EXPECT_EQ(asked, QStringList({QStringLiteral("JetBrainsMono-Bold"),
                                  QStringLiteral("CabinetGrotesk-Bold")}));
}

TEST(FontAvailabilityTest, FontconfigFindsThePackagedMonospacedFaces) {
    // On CI a missing face makes the test fail instead of skipping, because CI must have the
    // faces.
    if (!FontAvailability::systemLookup()(QStringLiteral("JetBrainsMono-Regular")) &&
        qEnvironmentVariable("CI") != QLatin1String("true")) {
        GTEST_SKIP() << "fonts-jetbrains-mono is not installed";
    }
    for (const char* name :
         {"JetBrainsMono-Bold", "JetBrainsMono-Medium", "JetBrainsMono-Regular"}) {
        EXPECT_TRUE(isFontAvailable(QString::fromLatin1(name))) << name;
    }
    EXPECT_FALSE(isFontAvailable(QStringLiteral("CabinetGrotesk-Extrabold")));
    EXPECT_FALSE(isFontAvailable(QStringLiteral("NoSuchFace-Regular")));
}

TEST(TypefaceRuleTest, AnInstalledTypefaceIsUsedAtTheAskedSize) {
    const QFont font = typefaceFont(QStringLiteral("JetBrainsMono-Medium"), 20, true);
    EXPECT_EQ(font.families(), QStringList{QStringLiteral("JetBrains Mono")});
    EXPECT_EQ(font.weight(), QFont::Medium);
    EXPECT_EQ(font.pixelSize(), 20);
}

TEST(TypefaceRuleTest, AMissingTypefaceFallsBackToTheSystemFontOfItsRow) {
    struct Case {
        const char* name;
        int size;
        QFont::Weight weight;
        bool monospaced;
    };
    const Case cases[] = {
        {"CabinetGrotesk-Extrabold", 28, QFont::ExtraBold, false},
        {"CabinetGrotesk-Bold", 16, QFont::Bold, false},
        {"JetBrainsMono-Bold", 7, QFont::Bold, true},
        {"JetBrainsMono-Medium", 11, QFont::Medium, true},
        {"JetBrainsMono-Regular", 10, QFont::Normal, true},
        {"Unknown-Face", 13, QFont::Normal, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QFont font = typefaceFont(QString::fromLatin1(c.name), c.size, false);
        EXPECT_EQ(font.pixelSize(), c.size);
        EXPECT_EQ(font.weight(), c.weight);
        EXPECT_EQ(font.fixedPitch(), c.monospaced);
        // The fallback must never be the packaged face, even where it is installed. value(0,
        // family()) reads the first family, or the single family if the list is empty.
        EXPECT_NE(font.families().value(0, font.family()), QLatin1String("JetBrains Mono"));
    }
}

}  // namespace
}  // namespace velmora
