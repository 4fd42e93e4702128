/*
 * Checks the toast look of each ToastEvent: its title, its symbol name and its chip style. The
 * chip style must equal the style of one AppMode, so toasts reuse the Loop and Live colours. A
 * last test installs a QTranslator that upper-cases every text in the velmora::ToastEvent context.
 * It shows that title() follows that translator and goes back to English once the translator is
 * removed.
 */
#include "Velmora/ui/look/ToastLook.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>

#include "Velmora/ui/look/StateStyle.h"

namespace velmora {
namespace {

TEST(ToastEvent, EachEventHasItsTitleSymbolAndChipStyle) {
    struct Case {
        ToastEvent event;
        const char* title;
        const char* symbol;
        AppMode chip;
    };
    // The titles are written out as the user reads them (em dash, ellipsis, straight apostrophe).
    const Case cases[] = {
        {ToastEvent::Looping, "Looping — viewers see your clip", "repeat", AppMode::Loop},
        {ToastEvent::Live, "You're live", "dot.radiowaves.left.and.right", AppMode::Live},
        {ToastEvent::DeferredLive, "Going live when the loop ends", "timer", AppMode::Live},
        {ToastEvent::Warming, "Getting a clean camera image…", "camera.aperture", AppMode::Live},
        {ToastEvent::FxFrozen, "Viewers see a frozen frame", "snowflake", AppMode::Loop},
        {ToastEvent::FxOn, "Viewers see the effect", "wifi.exclamationmark", AppMode::Loop},
        {ToastEvent::FxUnfrozen, "Viewers see you live again", "dot.radiowaves.left.and.right",
         AppMode::Live},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(title(c.event), QString::fromUtf8(c.title));
        EXPECT_EQ(symbol(c.event), QString::fromUtf8(c.symbol));
        // Whole StateStyle values are compared, so FxFrozen must look exactly like Loop and
        // Warming exactly like Live.
        EXPECT_EQ(style(c.event), style(c.chip));
    }
}

TEST(ToastEvent, ChipStylesAreTheLoopAndLiveModeColours) {
    EXPECT_EQ(style(ToastEvent::FxOn).color, PaletteColor::Coral);
    EXPECT_EQ(style(ToastEvent::FxOn).textColor, PaletteColor::CoralInk);
    EXPECT_EQ(style(ToastEvent::Warming).color, PaletteColor::Mint);
    EXPECT_EQ(style(ToastEvent::Warming).textColor, PaletteColor::MintInk);
}

// A language whose texts are the English ones in capitals.
class ShoutingTranslator : public QTranslator {
public:
    // Answers only in the ToastEvent context; an empty QString for any other context tells Qt the
    // text has no translation.
    QString translate(const char* context, const char* sourceText, const char*,
                      int) const override {
        return QString::fromUtf8(context) == QStringLiteral("velmora::ToastEvent")
                   ? QString::fromUtf8(sourceText).toUpper()
                   : QString();
    }
    // Reports itself as non-empty so that installTranslator accepts it and the assertion below
    // holds.
    bool isEmpty() const override { return false; }
};

TEST(ToastEvent, TitlesFollowTheInstalledLanguage) {
    ShoutingTranslator translator;
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    EXPECT_EQ(title(ToastEvent::Live), QStringLiteral("YOU'RE LIVE"));
    // toUpper leaves the ellipsis unchanged, so the expected text keeps it and is built from
    // UTF-8.
    EXPECT_EQ(title(ToastEvent::Warming), QString::fromUtf8("GETTING A CLEAN CAMERA IMAGE…"));
    QCoreApplication::removeTranslator(&translator);
    // Once removed, no translator answers, so the English source title comes back.
    EXPECT_EQ(title(ToastEvent::Live), QStringLiteral("You're live"));
}

}  // namespace
}  // namespace velmora
